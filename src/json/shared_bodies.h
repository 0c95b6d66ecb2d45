#pragma once
// Request bodies whose shape recurs across API groups. Body types of the same shape
// share one member table (CompanyOnlyBody, IdPayload) but keep their own names in
// refusals ("struct RunBody"). Where two groups use one body name for different shapes,
// the C++ types carry the group ("GroupCreatePayload") and refusals the shared name
// ("struct CreatePayload"). Bodies that carry free JSON values or records of other
// groups are in json/free_value_bodies.h, so that this header stays light.
//
// A company_id member names the company the action is for; the route checks it with
// api::body_company before it reads or writes anything.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace brevanto::json {

using OptText = std::optional<std::string>;

// ---- member types of bodies -----------------------------------------------------

// A member of an update body whose absence and null differ: absent leaves the stored
// value as it is, null removes it, a value replaces it.
template <class T>
struct Patch {
  bool given = false;
  std::optional<T> value;  // empty when given as null

  friend bool operator==(const Patch&, const Patch&) = default;
};

template <class T>
struct JsonCustom<Patch<T>> {
  static void read(Reader& r, Patch<T>& out) {
    out.given = true;
    if (r.take_null()) {
      out.value.reset();
    } else {
      read_value(r, out.value.emplace());
    }
  }
  static void write(Writer& w, const Patch<T>& patch) { write_value(w, patch.value); }
};

// The member table entry of a Patch: may be absent, and is left out when not given.
template <auto Ptr>
constexpr MemberDesc patch_field(std::string_view name) {
  using C = typename detail::MemberOf<Ptr>::Class;
  MemberDesc desc = field<Ptr>(name, kDefaulted | kOmitWhenAbsent);
  desc.present = [](const void* o) { return (static_cast<const C*>(o)->*Ptr).given; };
  return desc;
}

// A member that callers may still send (optional text) but that the system decides
// itself; the value is read for the body's shape and then dropped.
struct IgnoredText {
  friend bool operator==(const IgnoredText&, const IgnoredText&) = default;
};

template <>
struct JsonCustom<IgnoredText> {
  static void read(Reader& r, IgnoredText& out);
  static void write(Writer& w, const IgnoredText& value);
};

// A file name of the backup folder: a bare name, never a path. Names with a folder
// separator ("/", "\", ":"), a NUL byte or ".." anywhere, and the empty name, are refused
// by the reader, so no body can point a file operation outside the backup folder.
struct BackupFileName {
  std::string value;

  friend bool operator==(const BackupFileName&, const BackupFileName&) = default;
};

bool is_bare_file_name(std::string_view name);

template <>
struct JsonCustom<BackupFileName> {
  static void read(Reader& r, BackupFileName& out);
  static void write(Writer& w, const BackupFileName& name);
};

// ---- company-only bodies ----------------------------------------------------------

template <class Name>
struct CompanyOnlyBody {
  OptText company_id;

  friend bool operator==(const CompanyOnlyBody&, const CompanyOnlyBody&) = default;
};

struct RunBodyName {
  static constexpr std::string_view value = "RunBody";
};
struct PollNowBodyName {
  static constexpr std::string_view value = "PollNowBody";
};
struct AutoAssignBodyName {
  static constexpr std::string_view value = "AutoAssignBody";
};

using RunBody = CompanyOnlyBody<RunBodyName>;                // POST /templates/run-recurring
using PollNowBody = CompanyOnlyBody<PollNowBodyName>;        // POST /mailbox/poll-now, /mailbox/test-connection
using AutoAssignBody = CompanyOnlyBody<AutoAssignBodyName>;  // POST /annual-report/auto-assign-mappings

template <class Name>
struct JsonRecord<CompanyOnlyBody<Name>> {
  using T = CompanyOnlyBody<Name>;
  static constexpr std::string_view name = Name::value;
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id")};
};

// ---- one record by its text id ----------------------------------------------------

// The delete bodies of the analysis, groups, approval-rule and custom-report routes.
struct IdPayload {
  std::string id;
  OptText company_id;

  friend bool operator==(const IdPayload&, const IdPayload&) = default;
};

template <>
struct JsonRecord<IdPayload> {
  using T = IdPayload;
  static constexpr std::string_view name = "IdPayload";
  static constexpr MemberDesc members[] = {field<&T::id>("id"), field<&T::company_id>("company_id")};
};

// ---- user groups ------------------------------------------------------------------

struct GroupCreatePayload {  // POST /groups/create
  OptText company_id;
  std::string name;
  OptText description;
  std::vector<std::string> permissions;

  friend bool operator==(const GroupCreatePayload&, const GroupCreatePayload&) = default;
};

struct GroupUpdatePayload {  // POST /groups/update: members left out stay unchanged
  std::string id;
  OptText company_id;
  OptText name;
  OptText description;

  friend bool operator==(const GroupUpdatePayload&, const GroupUpdatePayload&) = default;
};

template <>
struct JsonRecord<GroupCreatePayload> {
  using T = GroupCreatePayload;
  static constexpr std::string_view name = "CreatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::permissions>("permissions", kDefaulted),
  };
};

template <>
struct JsonRecord<GroupUpdatePayload> {
  using T = GroupUpdatePayload;
  static constexpr std::string_view name = "UpdatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
  };
};

// ---- bulk and dismiss bodies ------------------------------------------------------

struct TransactionBulkBody {  // POST /transactions/bulk: one review action on many transactions
  OptText company_id;
  std::vector<std::int64_t> ids;
  std::string action;
  OptText note;

  friend bool operator==(const TransactionBulkBody&, const TransactionBulkBody&) = default;
};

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

struct StagingDismissBody {  // POST /bank/staging/dismiss
  OptText company_id;
  std::vector<std::int64_t> ids;

  friend bool operator==(const StagingDismissBody&, const StagingDismissBody&) = default;
};

struct AnomalyDismissBody {  // POST /anomalies/dismiss
  OptText company_id;
  std::int64_t transaction_id = 0;
  std::string anomaly_type;

  friend bool operator==(const AnomalyDismissBody&, const AnomalyDismissBody&) = default;
};

template <>
struct JsonRecord<TransactionBulkBody> {
  using T = TransactionBulkBody;
  static constexpr std::string_view name = "BulkBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::ids>("ids"),
      field<&T::action>("action"),
      field<&T::note>("note"),
  };
};

template <>
struct JsonRecord<BulkItem> {
  using T = BulkItem;
  static constexpr std::string_view name = "BulkItem";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::month>("month"),
      field<&T::amount>("amount"),
      field<&T::note>("note"),
  };
};

template <>
struct JsonRecord<BudgetBulkBody> {
  using T = BudgetBulkBody;
  static constexpr std::string_view name = "BulkBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::items>("items"),
  };
};

template <>
struct JsonRecord<StagingDismissBody> {
  using T = StagingDismissBody;
  static constexpr std::string_view name = "DismissBody";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::ids>("ids")};
};

template <>
struct JsonRecord<AnomalyDismissBody> {
  using T = AnomalyDismissBody;
  static constexpr std::string_view name = "DismissBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::transaction_id>("transaction_id"),
      field<&T::anomaly_type>("anomaly_type"),
  };
};

// ---- two-factor setup -------------------------------------------------------------

// POST /auth/totp/setup reads this optionally: a body that fails to read, or none, is
// handled like {}; any object is accepted and its members skipped.
struct TotpSetupBody {
  friend bool operator==(const TotpSetupBody&, const TotpSetupBody&) = default;
};

template <>
struct JsonRecord<TotpSetupBody> {
  static constexpr std::string_view name = "TotpSetupBody";
  static constexpr std::array<MemberDesc, 0> members{};
};

// ---- annual report and analysis -----------------------------------------------------

struct CreateSectionBody {  // POST /annual-report/sections
  OptText company_id;
  std::string parent;  // the fixed parent section key
  std::string label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  std::optional<bool> calculated;
  OptText calculated_formula;

  friend bool operator==(const CreateSectionBody&, const CreateSectionBody&) = default;
};

struct UpdateSectionBody {  // PUT /annual-report/sections/update
  std::int64_t id = 0;
  OptText company_id;
  OptText parent;
  OptText label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  std::optional<bool> calculated;
  OptText calculated_formula;

  friend bool operator==(const UpdateSectionBody&, const UpdateSectionBody&) = default;
};

struct ValuePayload {  // POST /analysis/values; dates and the amount are texts the route reads
  OptText company_id;
  std::string dimension_id;
  std::string code;
  std::string name;
  OptText description;
  OptText parent_id;
  OptText start_date;
  OptText end_date;
  OptText lead_user_id;
  OptText budget_amount;

  friend bool operator==(const ValuePayload&, const ValuePayload&) = default;
};

struct BookCorrectionBody {  // POST /annual-report/capital-mutations/book-correction
  OptText company_id;
  std::int32_t fiscal_year = 0;
  std::string stakeholder_id;
  std::string target_opening_balance;  // decimal text
  OptText target_account_id;
  std::string offset_account_id;
  OptText description;
  OptText journal_id;

  friend bool operator==(const BookCorrectionBody&, const BookCorrectionBody&) = default;
};

template <>
struct JsonRecord<CreateSectionBody> {
  using T = CreateSectionBody;
  static constexpr std::string_view name = "CreateSectionBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::parent>("parent"),
      field<&T::label>("label"),
      field<&T::sort_order>("sort_order"),
      field<&T::show_detail>("show_detail"),
      field<&T::calculated>("calculated"),
      field<&T::calculated_formula>("calculated_formula"),
  };
};

template <>
struct JsonRecord<UpdateSectionBody> {
  using T = UpdateSectionBody;
  static constexpr std::string_view name = "UpdateSectionBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::parent>("parent"),
      field<&T::label>("label"),
      field<&T::sort_order>("sort_order"),
      field<&T::show_detail>("show_detail"),
      field<&T::calculated>("calculated"),
      field<&T::calculated_formula>("calculated_formula"),
  };
};

template <>
struct JsonRecord<ValuePayload> {
  using T = ValuePayload;
  static constexpr std::string_view name = "ValuePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::dimension_id>("dimension_id"),
      field<&T::code>("code"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::parent_id>("parent_id"),
      field<&T::start_date>("start_date"),
      field<&T::end_date>("end_date"),
      field<&T::lead_user_id>("lead_user_id"),
      field<&T::budget_amount>("budget_amount"),
  };
};

template <>
struct JsonRecord<BookCorrectionBody> {
  using T = BookCorrectionBody;
  static constexpr std::string_view name = "BookCorrectionBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::stakeholder_id>("stakeholder_id"),
      field<&T::target_opening_balance>("target_opening_balance"),
      field<&T::target_account_id>("target_account_id"),
      field<&T::offset_account_id>("offset_account_id"),
      field<&T::description>("description"),
      field<&T::journal_id>("journal_id"),
  };
};

// ---- backups ----------------------------------------------------------------------

struct RestoreAsScenarioBody {  // POST /settings/backup/restore-as-scenario
  BackupFileName filename;
  OptText password;
  OptText source_company_id;

  friend bool operator==(const RestoreAsScenarioBody&, const RestoreAsScenarioBody&) = default;
};

template <>
struct JsonRecord<RestoreAsScenarioBody> {
  using T = RestoreAsScenarioBody;
  static constexpr std::string_view name = "RestoreAsScenarioBody";
  static constexpr MemberDesc members[] = {
      field<&T::filename>("filename"),
      field<&T::password>("password"),
      field<&T::source_company_id>("source_company_id"),
  };
};

}  // namespace brevanto::json
