/*
 * Pairs plain structs with specializations in brevanto::json that bind each of them to its query
 * or JSON form. The functions in wire.cpp fill the close and checklist replies by position, so the
 * order of members in those structs matters, while the descriptors fix the names a client sees. A
 * checklist step is written as its key, the stored row, auto_status and auto_detail, whichever
 * alternative of the variant it is. A new step therefore needs a struct, a place in the variant, a
 * descriptor and a branch in step_reply.
 */
#pragma once
// The year-end request inputs (the close's query string and the checklist step's body) and the
// replies of the year-end routes: the close, the status of every year, and the checklist, whose
// steps each show the figures of their own live check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/decimal.h"
#include "json/query.h"
#include "json/record.h"
#include "yearend/checklist.h"
#include "yearend/close_year.h"
#include "yearend/status.h"
#include "yearend/store.h"

namespace brevanto::yearend {

// The ids are optional, so a parameter that was left out stays distinct from one given as an empty
// text.
struct CloseYearQuery {  // POST /yearend/:year/close
  std::optional<std::string> company_id;
  std::optional<std::string> result_account_id;
  std::optional<std::string> capital_account_id;
  bool skip_opening_balance = false;  // only "true" or "false"
};

// Each member is optional, so a field missing from the body can be told from false or an empty
// note.
struct ChecklistStepBody {  // PUT /yearend/:year/checklist/:step_key
  std::optional<std::string> company_id;
  std::optional<bool> completed;
  std::optional<bool> marked_na;
  std::optional<std::string> notes;
};

// The replies.

enum class CloseStatus { Closed, AlreadyClosed };  // already_closed: a rerun found its entries

// close_reply fills this by position. The two reuse flags stand next to each other with the same
// type, so swapping them would compile and silently exchange their meaning.
struct YearCloseReply {  // POST /yearend/:year/close
  CloseStatus status = CloseStatus::Closed;
  std::int32_t year = 0;
  bool reused_memo = false;
  bool reused_opening = false;
  core::Decimal net_result;
  std::optional<std::int64_t> result_booking_id;  // left out when none was booked or found
  // Wider than year, because it holds year + 1 computed in 64 bits.
  std::int64_t next_year = 0;
  bool opening_balance_generated = false;
};

// Wraps the list so that the reply is an object with a years member and not a bare array.
struct YearEndStatus {  // GET /yearend/status
  std::vector<YearStatus> years;
};

// The answer of a step without a live check, or whose check gives no verdict: null.
struct NoVerdict {};

// One setting or booking the close, or the road that reads the setting, would refuse: the
// error key and its parameters by name.
struct FindingParams {
  // A list of pairs and not a map: the parameters are written in the order they were found, and a
  // repeated name is not merged.
  std::vector<std::pair<std::string, std::string>> params;
};
// The parameters have a type of their own, so that they are written as an object keyed by name; as
// a bare vector of pairs they could not get that custom writer.
struct Finding {
  std::string error;
  FindingParams params;
};

// The live checks, one record per step; each step's key tells them apart.
struct BankImportedStep {
  StepRow stored;
  bool auto_status = false;
  // The figures are a separate struct because they are written as a nested object under
  // auto_detail, apart from the stored columns.
  struct Detail {
    std::int64_t pending = 0;
  } auto_detail;
};

// The verdict needs both counts at zero: nothing pending but 2 held bookings still gives false.
struct InvoicesBookedStep {
  StepRow stored;
  bool auto_status = false;
  struct Detail {
    std::int64_t pending = 0;
    std::int64_t held_bookings = 0;  // held bookings are invoices not in the books either
  } auto_detail;
};

// Shows a balance for a person to judge. There is no boolean here, since no value of the balance
// counts as passed or failed.
struct PrivateDrawingsStep {
  StepRow stored;
  NoVerdict no_verdict;
  struct Detail {
    core::Decimal account_balance;
  } auto_detail;
};

// auto_status and auto_detail must be set together: no verdict goes with NoAssets, and a boolean
// goes with Assets. The types do not enforce this; step_reply does, by choosing both in one
// branch.
struct DepreciationStep {
  struct Assets {
    std::int64_t assets_total = 0;
    std::int64_t assets_missing_depreciation = 0;
  };
  // Carries no data. Its descriptor writes a fixed flag, so a client can tell it from a count of
  // zero.
  struct NoAssets {};
  StepRow stored;
  std::optional<bool> auto_status;  // none without assets
  // Assets is the first alternative, so a default-constructed step holds zero counts and not
  // NoAssets.
  std::variant<Assets, NoAssets> auto_detail;
};

// Quarters and months are kept apart because the verdict asks for 4 of the one or 12 of the other,
// never for a sum.
struct VatReturnsFiledStep {
  StepRow stored;
  bool auto_status = false;
  struct Detail {
    std::int64_t quarters_filed = 0;
    std::int64_t months_filed = 0;
  } auto_detail;
};

// A year with no periods at all gets false, although closed equals total there.
struct PeriodsClosedStep {
  StepRow stored;
  bool auto_status = false;
  struct Detail {
    std::int64_t closed = 0;
    std::int64_t total = 0;
  } auto_detail;
};

// The verdict is true when findings is empty and unbalanced_transactions is absent or empty. One
// finding is enough to make it false.
struct YearCloseAccountsStep {
  struct Detail {
    std::string result_account;
    std::string capital_account;
    std::string memo_journal;
    std::vector<Finding> findings;
    // Informative: entries here leave auto_status as it is. Absent means there is no such list to
    // show, which differs from an empty one.
    std::optional<std::vector<Finding>> setup_findings;
    std::optional<std::vector<Finding>> unbalanced_transactions;
  };
  StepRow stored;
  // step_reply sets this and auto_detail in the same branch, so a client finds either both or
  // neither.
  std::optional<bool> auto_status;  // both none when the close's accounts cannot be read
  std::optional<Detail> auto_detail;
};

// The steps that only a person confirms.
enum class ManualStepKey { Inventory, Prepayments, AnnualReportApproved };
// One struct serves three steps, so the key is a data member here, where the live checks have
// theirs as a constant in the descriptor.
struct ManualStep {
  ManualStepKey key = ManualStepKey::Inventory;
  StepRow stored;
  NoVerdict no_verdict;  // neither verdict nor figures
};

using ChecklistStepReply = std::variant<BankImportedStep, InvoicesBookedStep, ManualStep, PrivateDrawingsStep,
                                        DepreciationStep, VatReturnsFiledStep, PeriodsClosedStep,
                                        YearCloseAccountsStep>;

// The steps keep the order in which checklist_reply received them.
struct ChecklistReply {  // GET /yearend/:year/checklist
  std::int32_t year = 0;
  std::vector<ChecklistStepReply> steps;
};

// The key is plain text here and is written as step_key, whereas the steps in the checklist reply
// call it key.
struct StepUpdated {  // PUT /yearend/:year/checklist/:step_key
  std::string step_key;
  StepRow stored;
};

YearCloseReply close_reply(std::int32_t year, const YearClose& close);
// Gives one reply step for each input step; none is skipped or merged, and an empty input yields
// an empty list.
ChecklistReply checklist_reply(std::int32_t year, const std::vector<ChecklistStep>& steps);

}  // namespace brevanto::yearend

namespace brevanto::json {

// Binds the query parameters by name. The flag is marked kDefaulted because it is a plain bool:
// when the parameter is missing, the false of its initializer stands.
template <>
struct QueryRecord<yearend::CloseYearQuery> {
  using T = yearend::CloseYearQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::result_account_id>("result_account_id"),
      query_field<&T::capital_account_id>("capital_account_id"),
      query_field<&T::skip_opening_balance>("skip_opening_balance", kDefaulted),
  };
};

// Uses field where the replies below use written, since this record is a request body and has to
// be read.
template <>
struct JsonRecord<yearend::ChecklistStepBody> {
  using T = yearend::ChecklistStepBody;
  static constexpr std::string_view name = "ChecklistStepBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::completed>("completed"),
      field<&T::marked_na>("marked_na"),
      field<&T::notes>("notes"),
  };
};

template <>
struct JsonEnum<yearend::CloseStatus> {
  // Matched to CloseStatus by position: index 0 is Closed, index 1 AlreadyClosed. A new enumerator
  // needs its text at the same index.
  static constexpr std::string_view texts[] = {"closed", "already_closed"};
};

template <>
struct JsonRecord<yearend::YearCloseReply> {
  using T = yearend::YearCloseReply;
  // The name differs from the C++ type, as it does for several records below, so renaming a struct
  // does not change it.
  static constexpr std::string_view name = "YearClosed";
  // Only result_booking_id is marked to be left out when absent; a client can count on the other
  // members.
  static constexpr MemberDesc members[] = {
      written<&T::status>("status"),
      written<&T::year>("year"),
      written<&T::reused_memo>("reused_memo"),
      written<&T::reused_opening>("reused_opening"),
      written<&T::net_result>("net_result"),
      written<&T::result_booking_id>("result_booking_id", kOmitWhenAbsent),
      written<&T::next_year>("next_year"),
      written<&T::opening_balance_generated>("opening_balance_generated"),
  };
};

template <>
struct JsonRecord<yearend::YearStatus> {
  using T = yearend::YearStatus;
  static constexpr std::string_view name = "YearStatus";
  static constexpr MemberDesc members[] = {
      written<&T::year>("year"),
      written<&T::open_periods>("open_periods"),
      written<&T::closed_periods>("closed_periods"),
      written<&T::is_closed>("is_closed"),
      written<&T::net_result>("net_result"),
  };
};

template <>
struct JsonRecord<yearend::YearEndStatus> {
  using T = yearend::YearEndStatus;
  static constexpr std::string_view name = "YearEndStatus";
  static constexpr MemberDesc members[] = {written<&T::years>("years")};
};

// A custom writer, because the struct has no members to describe. The schema is kept by hand and
// must agree with what write puts out.
template <>
struct JsonCustom<yearend::NoVerdict> {
  static constexpr std::string_view schema = R"({"type":"null"})";
  static void write(Writer& w, const yearend::NoVerdict&) { w.null(); }
};

// The parameter names are data and differ per finding, so a fixed member list cannot describe
// them. A pair of "account" and "1000" becomes {"account":"1000"}. Values are written as strings,
// numeric ones too, which is what the schema promises.
template <>
struct JsonCustom<yearend::FindingParams> {
  static constexpr std::string_view schema = R"({"type":"object","additionalProperties":{"type":"string"}})";
  static void write(Writer& w, const yearend::FindingParams& p) {
    w.begin_object();
    for (const auto& [name, value] : p.params) {
      w.key(name);
      w.string(value);
    }
    w.end_object();
  }
};

template <>
struct JsonRecord<yearend::Finding> {
  using T = yearend::Finding;
  static constexpr std::string_view name = "YearEndFinding";
  static constexpr MemberDesc members[] = {written<&T::error>("error"), written<&T::params>("params")};
};

// completed_at .. notes of a step, as stored.
template <>
struct JsonRecord<yearend::StepRow> {
  using T = yearend::StepRow;
  static constexpr std::string_view name = "ChecklistStepRow";
  // These members have no object of their own in a checklist step: the step descriptors spread the
  // row, so the names here must not clash with key, auto_status or auto_detail.
  static constexpr MemberDesc members[] = {
      written<&T::completed_at>("completed_at"),
      written<&T::completed_by>("completed_by"),
      written<&T::completed_by_name>("completed_by_name"),
      written<&T::marked_na>("marked_na"),
      written<&T::notes>("notes"),
  };
};

template <>
struct JsonRecord<yearend::BankImportedStep::Detail> {
  using T = yearend::BankImportedStep::Detail;
  static constexpr std::string_view name = "BankImportedCheck";
  static constexpr MemberDesc members[] = {written<&T::pending>("pending")};
};
template <>
struct JsonRecord<yearend::BankImportedStep> {
  using T = yearend::BankImportedStep;
  static constexpr std::string_view name = "BankImportedStep";
  // The constant is the same text that step_reply compares with. The two are separate literals, so
  // a renamed key must be changed in both places.
  static constexpr MemberDesc members[] = {constant<"bank_imported">("key"), spread<&T::stored>(),
                                           written<&T::auto_status>("auto_status"),
                                           written<&T::auto_detail>("auto_detail")};
};

template <>
struct JsonRecord<yearend::InvoicesBookedStep::Detail> {
  using T = yearend::InvoicesBookedStep::Detail;
  static constexpr std::string_view name = "InvoicesBookedCheck";
  // pending comes from the mail count and held_bookings from the held bookings, in the order
  // step_reply fills them.
  static constexpr MemberDesc members[] = {written<&T::pending>("pending"),
                                           written<&T::held_bookings>("held_bookings")};
};
template <>
struct JsonRecord<yearend::InvoicesBookedStep> {
  using T = yearend::InvoicesBookedStep;
  static constexpr std::string_view name = "InvoicesBookedStep";
  static constexpr MemberDesc members[] = {constant<"invoices_booked">("key"), spread<&T::stored>(),
                                           written<&T::auto_status>("auto_status"),
                                           written<&T::auto_detail>("auto_detail")};
};

template <>
struct JsonEnum<yearend::ManualStepKey> {
  // In the order of ManualStepKey. The texts also equal the step keys that step_reply maps to
  // these enumerators, so a step goes out under the key it came in with.
  static constexpr std::string_view texts[] = {"inventory", "prepayments", "annual_report_approved"};
};
template <>
struct JsonRecord<yearend::ManualStep> {
  using T = yearend::ManualStep;
  static constexpr std::string_view name = "ManualChecklistStep";
  // The one no_verdict member is listed twice on purpose: it supplies the null for both
  // auto_status and auto_detail, which keeps the shape equal to that of the other steps.
  static constexpr MemberDesc members[] = {written<&T::key>("key"), spread<&T::stored>(),
                                           written<&T::no_verdict>("auto_status"),
                                           written<&T::no_verdict>("auto_detail")};
};

template <>
struct JsonRecord<yearend::PrivateDrawingsStep::Detail> {
  using T = yearend::PrivateDrawingsStep::Detail;
  static constexpr std::string_view name = "PrivateDrawingsCheck";
  static constexpr MemberDesc members[] = {written<&T::account_balance>("account_balance")};
};
template <>
struct JsonRecord<yearend::PrivateDrawingsStep> {
  using T = yearend::PrivateDrawingsStep;
  static constexpr std::string_view name = "PrivateDrawingsStep";
  // Only the verdict is null here; the balance still goes out as auto_detail.
  static constexpr MemberDesc members[] = {constant<"private_drawings">("key"), spread<&T::stored>(),
                                           written<&T::no_verdict>("auto_status"),
                                           written<&T::auto_detail>("auto_detail")};
};

template <>
struct JsonRecord<yearend::DepreciationStep::Assets> {
  using T = yearend::DepreciationStep::Assets;
  static constexpr std::string_view name = "DepreciationCheck";
  static constexpr MemberDesc members[] = {written<&T::assets_total>("assets_total"),
                                           written<&T::assets_missing_depreciation>("assets_missing_depreciation")};
};
template <>
struct JsonRecord<yearend::DepreciationStep::NoAssets> {
  static constexpr std::string_view name = "NoDepreciableAssets";
  // A constant, since the struct holds nothing to read: the object is {"no_assets":true}.
  static constexpr MemberDesc members[] = {constant_flag<true>("no_assets")};
};
template <>
struct JsonRecord<yearend::DepreciationStep> {
  using T = yearend::DepreciationStep;
  static constexpr std::string_view name = "DepreciationStep";
  // auto_status is not marked to be omitted, unlike the optional lists of the accounts check, so
  // the member keeps its place without assets.
  static constexpr MemberDesc members[] = {constant<"depreciation">("key"), spread<&T::stored>(),
                                           written<&T::auto_status>("auto_status"),
                                           written<&T::auto_detail>("auto_detail")};
};

template <>
struct JsonRecord<yearend::VatReturnsFiledStep::Detail> {
  using T = yearend::VatReturnsFiledStep::Detail;
  static constexpr std::string_view name = "VatReturnsFiledCheck";
  // Both counts are sent, so a client can show progress for either filing rhythm.
  static constexpr MemberDesc members[] = {written<&T::quarters_filed>("quarters_filed"),
                                           written<&T::months_filed>("months_filed")};
};
template <>
struct JsonRecord<yearend::VatReturnsFiledStep> {
  using T = yearend::VatReturnsFiledStep;
  static constexpr std::string_view name = "VatReturnsFiledStep";
  static constexpr MemberDesc members[] = {constant<"vat_returns_filed">("key"), spread<&T::stored>(),
                                           written<&T::auto_status>("auto_status"),
                                           written<&T::auto_detail>("auto_detail")};
};

template <>
struct JsonRecord<yearend::PeriodsClosedStep::Detail> {
  using T = yearend::PeriodsClosedStep::Detail;
  static constexpr std::string_view name = "PeriodsClosedCheck";
  // Both are 64-bit counts filled by position, closed first; exchanging them in the struct alone
  // would report 3 of 12 periods as 12 of 3.
  static constexpr MemberDesc members[] = {written<&T::closed>("closed"), written<&T::total>("total")};
};
template <>
struct JsonRecord<yearend::PeriodsClosedStep> {
  using T = yearend::PeriodsClosedStep;
  static constexpr std::string_view name = "PeriodsClosedStep";
  static constexpr MemberDesc members[] = {constant<"periods_closed">("key"), spread<&T::stored>(),
                                           written<&T::auto_status>("auto_status"),
                                           written<&T::auto_detail>("auto_detail")};
};

template <>
struct JsonRecord<yearend::YearCloseAccountsStep::Detail> {
  using T = yearend::YearCloseAccountsStep::Detail;
  static constexpr std::string_view name = "YearCloseAccountsCheck";
  // The two optional lists disappear when absent, while findings is written even when empty, as
  // the proof that the check ran.
  static constexpr MemberDesc members[] = {
      written<&T::result_account>("result_account"),
      written<&T::capital_account>("capital_account"),
      written<&T::memo_journal>("memo_journal"),
      written<&T::findings>("findings"),
      written<&T::setup_findings>("setup_findings", kOmitWhenAbsent),
      written<&T::unbalanced_transactions>("unbalanced_transactions", kOmitWhenAbsent),
  };
};
template <>
struct JsonRecord<yearend::YearCloseAccountsStep> {
  using T = yearend::YearCloseAccountsStep;
  static constexpr std::string_view name = "YearCloseAccountsStep";
  static constexpr MemberDesc members[] = {constant<"year_close_accounts">("key"), spread<&T::stored>(),
                                           written<&T::auto_status>("auto_status"),
                                           written<&T::auto_detail>("auto_detail")};
};

template <>
struct JsonRecord<yearend::ChecklistReply> {
  using T = yearend::ChecklistReply;
  static constexpr std::string_view name = "YearEndChecklist";
  // Each element is written by the descriptor of the alternative it holds, and its key tells a
  // client which one that is.
  static constexpr MemberDesc members[] = {written<&T::year>("year"), written<&T::steps>("steps")};
};

template <>
struct JsonRecord<yearend::StepUpdated> {
  using T = yearend::StepUpdated;
  static constexpr std::string_view name = "ChecklistStepUpdated";
  static constexpr MemberDesc members[] = {written<&T::step_key>("step_key"), spread<&T::stored>()};
};

}  // namespace brevanto::json
