#pragma once
// Request bodies of the bank routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace brevanto::bank {

using OptText = std::optional<std::string>;

struct StagingDismissBody {  // POST /bank/staging/dismiss
  OptText company_id;
  std::vector<std::int64_t> ids;

  friend bool operator==(const StagingDismissBody&, const StagingDismissBody&) = default;
};

}  // namespace brevanto::bank

namespace brevanto::json {

template <>
struct JsonRecord<bank::StagingDismissBody> {
  using T = bank::StagingDismissBody;
  static constexpr std::string_view name = "DismissBody";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::ids>("ids")};
};

}  // namespace brevanto::json
