#pragma once
// Request bodies, queries and replies of the budget routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budgets/model.h"
#include "json/query.h"
#include "json/record.h"

namespace brevanto::budgets {

using OptText = std::optional<std::string>;

struct BulkItem {  // one budget cell
  std::string account_id;
  std::uint8_t month = 0;
  std::string amount;  // decimal text, stored in cents
  OptText note;

  friend bool operator==(const BulkItem&, const BulkItem&) = default;
};

struct BudgetBulkBody {  // POST /budgets/bulk
  OptText company_id;
  std::int32_t fiscal_year = 0;
  std::vector<BulkItem> items;

  friend bool operator==(const BudgetBulkBody&, const BudgetBulkBody&) = default;
};

struct UpsertBody {  // POST /budgets
  OptText company_id;
  std::int32_t fiscal_year = 0;
  std::string account_id;
  std::uint8_t month = 0;
  std::string amount;
  OptText note;
};

struct CopyFromBody {  // POST /budgets/copy-from
  OptText company_id;
  std::int32_t source_year = 0;
  std::int32_t target_year = 0;
  OptText multiplier;  // decimal text; absent or blank: 1
  bool overwrite = false;
};

struct AlertParams {  // POST /budgets/send-alerts
  OptText company_id;
  std::int32_t year = 0;
  std::optional<std::uint8_t> through_month;  // absent: this month (UTC)
  OptText to;
  bool dry_run = false;
};

struct BudgetKeyQuery {  // DELETE /budgets/delete
  std::int32_t fiscal_year = 0;
  std::string account_id;
  std::uint8_t month = 0;
  OptText company_id;
};

struct BudgetVarianceQuery {  // GET /budgets/variance
  OptText company_id;
  std::int32_t year = 0;
  OptText account_id;  // present (even empty): only this account
};

// {"year", "items": [{account_id, month, amount, note}]}
std::string budget_list_json(std::int32_t year, const std::vector<BudgetCell>& cells);
// {"year", "items": [{account_id, description, months: [{month, budget, actual, variance}] x 12,
// budget_total, actual_total, variance_total}]}; amounts as decimal text keeping their scale.
std::string budget_variance_json(const BudgetVariance& variance);
// {"status":"copied", source_year, target_year, source_count, copied, multiplier}
std::string copy_reply_json(std::int32_t source_year, std::int32_t target_year, const CopyResult& result);
// Dry run: {"status":"preview", count, items}; else {"status":"sent"|"nothing_to_alert", count,
// to, items}; an item is {account_id, description, budget, actual, pct_used}.
std::string alerts_reply_json(const std::vector<BudgetOverrun>& overruns, bool dry_run,
                              const std::optional<std::string>& to);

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

template <>
struct JsonRecord<budgets::UpsertBody> {
  using T = budgets::UpsertBody;
  static constexpr std::string_view name = "UpsertBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"), field<&T::fiscal_year>("fiscal_year"), field<&T::account_id>("account_id"),
      field<&T::month>("month"),           field<&T::amount>("amount"),           field<&T::note>("note"),
  };
};

template <>
struct JsonRecord<budgets::CopyFromBody> {
  using T = budgets::CopyFromBody;
  static constexpr std::string_view name = "CopyFromBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::source_year>("source_year"),
      field<&T::target_year>("target_year"),
      field<&T::multiplier>("multiplier"),
      field<&T::overwrite>("overwrite", kDefaulted),
  };
};

template <>
struct JsonRecord<budgets::AlertParams> {
  using T = budgets::AlertParams;
  static constexpr std::string_view name = "AlertParams";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),       field<&T::year>("year"), field<&T::through_month>("through_month"),
      field<&T::to>("to"),                       field<&T::dry_run>("dry_run", kDefaulted),
  };
};

template <>
struct QueryRecord<budgets::BudgetKeyQuery> {
  using T = budgets::BudgetKeyQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::fiscal_year>("fiscal_year"),
      query_field<&T::account_id>("account_id"),
      query_field<&T::month>("month"),
      query_field<&T::company_id>("company_id"),
  };
};

template <>
struct QueryRecord<budgets::BudgetVarianceQuery> {
  using T = budgets::BudgetVarianceQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::year>("year"),
      query_field<&T::account_id>("account_id"),
  };
};

}  // namespace brevanto::json
