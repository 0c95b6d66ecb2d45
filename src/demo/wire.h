#pragma once
// The wire forms of the demo seeding: its request body and its reply.

#include <optional>
#include <string>

#include "demo/seed.h"
#include "json/record.h"

namespace brevanto::demo {

struct SeedBody {
  std::optional<std::string> company_id;  // absent, null or blank: "default"
  bool wipe_existing = false;
};

struct DemoSeeded {  // the reply: the company and what was made in it
  std::string company_id;
  DemoSeedCounts counts;
};

}  // namespace brevanto::demo

namespace brevanto::json {

template <>
struct JsonRecord<demo::SeedBody> {
  using T = demo::SeedBody;
  static constexpr std::string_view name = "SeedBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::wipe_existing>("wipe_existing", kDefaulted),
  };
};

template <>
struct JsonRecord<demo::DemoSeedCounts> {
  using T = demo::DemoSeedCounts;
  static constexpr std::string_view name = "DemoSeedCounts";
  static constexpr MemberDesc members[] = {
      written<&T::accounts>("accounts"),
      written<&T::journals>("journals"),
      written<&T::relations>("relations"),
      written<&T::transactions>("transactions"),
      written<&T::templates>("templates"),
  };
};

template <>
struct JsonRecord<demo::DemoSeeded> {
  using T = demo::DemoSeeded;
  static constexpr std::string_view name = "DemoSeeded";
  static constexpr MemberDesc members[] = {constant<"seeded">("status"), written<&T::company_id>("company_id"),
                                           spread<&T::counts>()};
};

}  // namespace brevanto::json
