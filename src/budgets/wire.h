/*
 * Gives the budget routes their C++ shapes and, in the second half, the tables that tie the
 * members of those shapes to JSON or query keys. Request members are listed with field or
 * query_field and reply members with written, while constant supplies a status text that no struct
 * member holds. Amounts and the multiplier of a request stay text until the saving code judges
 * them, whereas the variance reply carries core::Decimal values. The builders declared here fill
 * the variance and alert replies from the model types. A new member needs its entry in the
 * matching table as well, since the tables name each member explicitly.
 */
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
  // The type also holds 0 and 13 to 255, so a value that fits here is not yet a calendar month.
  std::uint8_t month = 0;
  std::string amount;  // decimal text, stored in cents
  OptText note;

  // Compares member by member, with the amount as text: "10" and "10.00" are different items
  // although they are the same amount.
  friend bool operator==(const BulkItem&, const BulkItem&) = default;
};

struct BudgetBulkBody {  // POST /budgets/bulk
  OptText company_id;
  std::int32_t fiscal_year = 0;
  std::vector<BulkItem> items;

  // The items compare in order, so two bodies with the same cells in another sequence are unequal.
  friend bool operator==(const BudgetBulkBody&, const BudgetBulkBody&) = default;
};

// The fields of one BulkItem together with the company and year that a bulk body states once for
// all its items.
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
  // False unless set, so replacing cells in the target year has to be asked for.
  bool overwrite = false;
};

struct AlertParams {  // POST /budgets/send-alerts
  OptText company_id;
  std::int32_t year = 0;
  std::optional<std::uint8_t> through_month;  // absent: this month (UTC)
  OptText to;
  // Selects the reply: AlertsPreview for a dry run, AlertsRun otherwise.
  bool dry_run = false;
};

// Year, account, month and company together name one cell, so there is neither amount nor note.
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

// The replies.
struct BudgetList {  // GET /budgets
  // Stated once for the whole list, because the table for BudgetCell writes no year of its own.
  std::int32_t year = 0;
  std::vector<BudgetCell> items;
};

struct BudgetsSaved {  // POST /budgets/bulk: how many cells the body held
  std::size_t count = 0;
};

struct BudgetCopied {  // POST /budgets/copy-from
  std::int32_t source_year = 0;
  std::int32_t target_year = 0;
  CopyResult result;
};

// GET /budgets/variance: per account the twelve months and the year's totals, with the
// variance (budget - actual) of each; amounts keep their scale.
struct VarianceMonthReply {
  // Set by variance_reply from the month's position plus one, not read from the model.
  std::int64_t month = 0;  // 1 to 12
  core::Decimal budget;
  core::Decimal actual;
  core::Decimal variance;
};
struct VarianceAccount {
  std::string account_id;
  std::string description;
  std::vector<VarianceMonthReply> months;
  core::Decimal budget_total;
  core::Decimal actual_total;
  // Taken from the two totals above, which gives the same amount as adding up the monthly
  // variances: months of -30 and 10 come to -20.
  core::Decimal variance_total;
};
struct VarianceReply {
  std::int32_t year = 0;
  std::vector<VarianceAccount> items;
};
// Copies the texts and amounts it needs, so the caller's variance stays as it was.
VarianceReply variance_reply(const BudgetVariance& variance);

// POST /budgets/send-alerts: the overruns of a dry run, or of a run, which mailed them to `to`
// (sent) or had none to mail (nothing_to_alert, no recipient).
struct AlertsPreview {
  std::size_t count = 0;  // of the items
  std::vector<BudgetOverrun> items;
};
// The order is tied to the texts of JsonEnum<AlertOutcome> below: Sent is 0 and belongs to the
// first text. Reordering or inserting here needs the same change there.
enum class AlertOutcome { Sent, NothingToAlert };
struct AlertsRun {
  AlertOutcome status = AlertOutcome::Sent;
  std::size_t count = 0;  // of the items
  OptText to;
  std::vector<BudgetOverrun> items;
};
// Takes the list by value and moves it into the reply, so a caller that is done with its vector
// can move it in and avoid a copy.
AlertsPreview alerts_preview_reply(std::vector<BudgetOverrun> overruns);
// A filled `to` yields Sent and an empty one NothingToAlert, whatever the list holds. Pass a
// recipient only when the mail has gone out, because nothing here checks that.
AlertsRun alerts_run_reply(std::vector<BudgetOverrun> overruns, OptText to);

}  // namespace brevanto::budgets

namespace brevanto::json {

// The amount remains a string in the struct and is only documented as a decimal. That keeps a
// blank amount representable, which the bulk save needs to tell emptying a cell from setting it to
// zero.
template <>
struct JsonRecord<budgets::BulkItem> {
  using T = budgets::BulkItem;
  static constexpr std::string_view name = "BulkItem";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::month>("month"),
      // Judged by the bulk save: a blank amount empties the cell, and an item of a month
      // outside 1 to 12 is skipped whatever its amount.
      documented_as<core::Decimal>(field<&T::amount>("amount")),
      field<&T::note>("note"),
  };
};

template <>
struct JsonRecord<budgets::BudgetBulkBody> {
  using T = budgets::BudgetBulkBody;
  // The published name differs from the C++ type's name, so renaming the struct must not change
  // this text.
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
      field<&T::month>("month"),
      // Judged by the save after the month, which is refused first.
      documented_as<core::Decimal>(field<&T::amount>("amount")),
      field<&T::note>("note"),
  };
};

template <>
struct JsonRecord<budgets::CopyFromBody> {
  using T = budgets::CopyFromBody;
  static constexpr std::string_view name = "CopyFromBody";
  // The multiplier is listed as plain text, without the decimal documentation that the amounts of
  // the other bodies get. Only overwrite carries kDefaulted, and its initial value in the struct
  // is false.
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
  // dry_run starts as false in the struct, so a request that doesn't mention it counts as a real
  // run that may send mail.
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
  // The key here is "year", while the delete query and the saving bodies say "fiscal_year".
  // Clients depend on the spelling of each route, so the two cannot be unified on one side alone.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::year>("year"),
      query_field<&T::account_id>("account_id"),
  };
};

template <>
struct JsonRecord<budgets::BudgetCell> {
  using T = budgets::BudgetCell;
  static constexpr std::string_view name = "BudgetCell";
  // These four keys describe a cell within its year; the enclosing BudgetList supplies the year.
  static constexpr MemberDesc members[] = {
      written<&T::account_id>("account_id"),
      written<&T::month>("month"),
      written<&T::amount>("amount"),
      written<&T::note>("note"),
  };
};

template <>
struct JsonRecord<budgets::BudgetList> {
  using T = budgets::BudgetList;
  static constexpr std::string_view name = "BudgetList";
  static constexpr MemberDesc members[] = {written<&T::year>("year"), written<&T::items>("items")};
};

template <>
struct JsonRecord<budgets::BudgetsSaved> {
  using T = budgets::BudgetsSaved;
  static constexpr std::string_view name = "BudgetsSaved";
  // The status is a fixed text with no member behind it, so a body of three cells is answered with
  // status "saved" and count 3.
  static constexpr MemberDesc members[] = {constant<"saved">("status"), written<&T::count>("count")};
};

template <>
struct JsonRecord<budgets::CopyResult> {
  using T = budgets::CopyResult;
  static constexpr std::string_view name = "CopyResult";
  static constexpr MemberDesc members[] = {
      written<&T::source_count>("source_count"),
      written<&T::copied>("copied"),
      written<&T::multiplier>("multiplier"),
  };
};

template <>
struct JsonRecord<budgets::BudgetCopied> {
  using T = budgets::BudgetCopied;
  static constexpr std::string_view name = "BudgetCopied";
  // The nested result has no key of its own: spread puts source_count, copied and multiplier
  // beside the two years. A new member of CopyResult must therefore not reuse one of the keys
  // listed here.
  static constexpr MemberDesc members[] = {
      constant<"copied">("status"),
      written<&T::source_year>("source_year"),
      written<&T::target_year>("target_year"),
      spread<&T::result>(),
  };
};

template <>
struct JsonRecord<budgets::VarianceMonthReply> {
  using T = budgets::VarianceMonthReply;
  // Published without the "Reply" of the C++ type, which carries it to stay apart from the model's
  // own VarianceMonth.
  static constexpr std::string_view name = "VarianceMonth";
  static constexpr MemberDesc members[] = {
      written<&T::month>("month"),
      written<&T::budget>("budget"),
      written<&T::actual>("actual"),
      written<&T::variance>("variance"),
  };
};

template <>
struct JsonRecord<budgets::VarianceAccount> {
  using T = budgets::VarianceAccount;
  static constexpr std::string_view name = "VarianceAccount";
  static constexpr MemberDesc members[] = {
      written<&T::account_id>("account_id"),
      written<&T::description>("description"),
      written<&T::months>("months"),
      written<&T::budget_total>("budget_total"),
      written<&T::actual_total>("actual_total"),
      written<&T::variance_total>("variance_total"),
  };
};

template <>
struct JsonRecord<budgets::VarianceReply> {
  using T = budgets::VarianceReply;
  // Named after the model type it is built from, not after the struct that is written.
  static constexpr std::string_view name = "BudgetVariance";
  static constexpr MemberDesc members[] = {written<&T::year>("year"), written<&T::items>("items")};
};

template <>
struct JsonRecord<budgets::BudgetOverrun> {
  using T = budgets::BudgetOverrun;
  static constexpr std::string_view name = "BudgetOverrun";
  // pct goes out as "pct_used", the one key here that differs from its member's name.
  static constexpr MemberDesc members[] = {
      written<&T::account_id>("account_id"),
      written<&T::description>("description"),
      written<&T::budget>("budget"),
      written<&T::actual>("actual"),
      written<&T::pct>("pct_used"),
  };
};

template <>
struct JsonRecord<budgets::AlertsPreview> {
  using T = budgets::AlertsPreview;
  static constexpr std::string_view name = "BudgetAlertsPreview";
  // The status is fixed here, whereas AlertsRun writes its own member under the same key. A client
  // can thus tell "preview", "sent" and "nothing_to_alert" apart by reading one field.
  static constexpr MemberDesc members[] = {
      constant<"preview">("status"),
      written<&T::count>("count"),
      written<&T::items>("items"),
  };
};

template <>
struct JsonEnum<budgets::AlertOutcome> {
  // One text per enumerator, in the order in which AlertOutcome declares them.
  static constexpr std::string_view texts[] = {"sent", "nothing_to_alert"};
};

template <>
struct JsonRecord<budgets::AlertsRun> {
  using T = budgets::AlertsRun;
  static constexpr std::string_view name = "BudgetAlertsRun";
  static constexpr MemberDesc members[] = {
      written<&T::status>("status"),
      written<&T::count>("count"),
      written<&T::to>("to"),
      written<&T::items>("items"),
  };
};

}  // namespace brevanto::json
