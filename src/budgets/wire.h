#pragma once
// Request bodies of the budget routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace brevanto::budgets {

using OptText = std::optional<std::string>;

struct BulkItem {  // one budget cell
  std::string account_id;
  std::uint8_t month = 0;
  std::string amount;  // decimal text, stored as given
  OptText note;

  friend bool operator==(const BulkItem&, const BulkItem&) = default;
};

struct BudgetBulkBody {  // POST /budgets/bulk
  OptText company_id;
  std::int32_t fiscal_year = 0;
  std::vector<BulkItem> items;

  friend bool operator==(const BudgetBulkBody&, const BudgetBulkBody&) = default;
};

}  // namespace brevanto::budgets

namespace brevanto::json {

template <>
struct JsonRecord<budgets::BulkItem> {
  using T = budgets::BulkItem;
  static constexpr std::string_view name = "BulkItem";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::month>("month"),
      field<&T::amount>("amount"),
      field<&T::note>("note"),
  };
};

template <>
struct JsonRecord<budgets::BudgetBulkBody> {
  using T = budgets::BudgetBulkBody;
  static constexpr std::string_view name = "BulkBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::items>("items"),
  };
};

}  // namespace brevanto::json
