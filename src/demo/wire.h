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

// {"status":"seeded","company_id":..,"accounts":..,"journals":..,"relations":..,
//  "transactions":..,"templates":..}
std::string seed_reply_json(const std::string& company_id, const DemoSeedCounts& counts);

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

}  // namespace brevanto::json
