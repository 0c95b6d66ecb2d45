/*
 * Ties the bulk-edit types to their JSON shapes through template specialisations that the JSON
 * layer picks by type. Plain structs get a JsonRecord, a table pairing each member with its wire
 * name; the action and the null audit id need JsonCustom, with a schema and code of their own. The
 * request side is described with field and date_field, the reply side with written. The wire names
 * are the contract with clients, and several differ from the C++ names, so a member can be renamed
 * here without changing the JSON.
 */
#pragma once
// The JSON of the bulk-edit routes: the request (the action names its variant in "type",
// which may stand anywhere in the object; members the variant does not have are ignored), the
// preview and apply replies, and the details text of the apply's audit row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bulk_edit/model.h"
#include "json/record.h"

namespace brevanto::bulk_edit {

// The reply of the apply: its result with audit_id, which is always null (the id of the audit
// row is not reported).
struct NoAuditId {};
// apply_reply fills this by position, so a member added or moved here has to be matched there.
struct BulkApplied {
  std::string status;
  std::int64_t affected_transactions = 0;
  std::int64_t affected_lines = 0;
  NoAuditId audit_id;
  OptText note;
};
BulkApplied apply_reply(const BulkApplyResult& result);
// Compact {action, filter: {account_id, journal_id, date_from, date_to, fiscal_year,
// relation_id}, affected_transactions, affected_lines, user}; absent values as null.
std::string bulk_audit_details(std::string_view action, const std::optional<BulkFilter>& filter,
                               const BulkApplyResult& result, const std::optional<std::string>& user_id);

}  // namespace brevanto::bulk_edit

namespace brevanto::json {

// Used in both directions: the filter is read as part of a request and written again into the
// audit details.
template <>
struct JsonRecord<bulk_edit::BulkFilter> {
  using T = bulk_edit::BulkFilter;
  static constexpr std::string_view name = "BulkFilter";
  // The two dates go through date_field, the other members through field.
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"), field<&T::journal_id>("journal_id"),
      date_field<&T::date_from>("date_from"), date_field<&T::date_to>("date_to"),
      field<&T::fiscal_year>("fiscal_year"), field<&T::relation_id>("relation_id"),
  };
};

template <>
struct JsonCustom<bulk_edit::BulkAction> {
  // Written out by hand and not derived from the reader: a new variant or member must be added
  // here as well as to kTags, kMembers, read and write. Each alternative fixes "type" to one
  // constant, and all its members are required, matching the reader, which refuses a missing one.
  static constexpr std::string_view schema = R"({"oneOf":[)"
      R"({"type":"object","properties":{"type":{"const":"move_account"},"new_account_id":{"type":"string"}},)"
      R"("required":["type","new_account_id"]},)"
      R"({"type":"object","properties":{"type":{"const":"change_vat_code"},"from_vat_code_id":{"type":"string"},)"
      R"("to_vat_code_id":{"type":"string"}},"required":["type","from_vat_code_id","to_vat_code_id"]},)"
      R"({"type":"object","properties":{"type":{"const":"add_attachment"},"filename":{"type":"string"},)"
      R"("mime_type":{"type":"string"},"data_base64":{"type":"string"}},)"
      R"("required":["type","filename","mime_type","data_base64"]},)"
      R"({"type":"object","properties":{"type":{"const":"recompute_margin"}},"required":["type"]}]})";
  static void read(Reader& r, bulk_edit::BulkAction& out);
  static void write(Writer& w, const bulk_edit::BulkAction& value);
};

template <>
struct JsonRecord<bulk_edit::BulkRequest> {
  using T = bulk_edit::BulkRequest;
  static constexpr std::string_view name = "BulkRequest";
  // The optional company_id and filter may be absent in the struct; the action has no such empty
  // state.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::filter>("filter"),
      field<&T::action>("action"),
  };
};

template <>
struct JsonRecord<bulk_edit::BulkSampleLine> {
  using T = bulk_edit::BulkSampleLine;
  static constexpr std::string_view name = "BulkSampleLine";
  // Three wire names differ from the struct: tx_id goes out as transaction_id, account_id as
  // line_account_id and amount as line_amount.
  static constexpr MemberDesc members[] = {
      written<&T::tx_id>("transaction_id"),
      written<&T::date>("date"),
      written<&T::journal_id>("journal_id"),
      written<&T::description>("description"),
      written<&T::account_id>("line_account_id"),
      written<&T::amount>("line_amount"),
      written<&T::debit_credit>("debit_credit"),
      written<&T::fiscal_year>("fiscal_year"),
      written<&T::period_number>("period_number"),
      written<&T::period_closed>("period_closed"),
  };
};

template <>
struct JsonRecord<bulk_edit::BulkSelectionSummary> {
  using T = bulk_edit::BulkSelectionSummary;
  // The wire name is shorter than the type's name, BulkSelectionSummary.
  static constexpr std::string_view name = "BulkSelection";
  static constexpr MemberDesc members[] = {
      written<&T::tx_count>("transaction_count"),
      written<&T::line_count>("line_count"),
      written<&T::closed_count>("closed_period_count"),
      written<&T::sample>("sample"),
  };
};

template <>
struct JsonRecord<bulk_edit::BulkPreview> {
  using T = bulk_edit::BulkPreview;
  static constexpr std::string_view name = "BulkPreview";
  // The selection is given no key of its own, unlike warnings: its counts and sample stand
  // directly in the preview object, so their names must not clash with "warnings".
  static constexpr MemberDesc members[] = {spread<&T::selection>(), written<&T::warnings>("warnings")};
};

// Has a write but no read, which is enough because BulkApplied lists audit_id as a written member.
template <>
struct JsonCustom<bulk_edit::NoAuditId> {
  static constexpr std::string_view schema = R"({"type":"null"})";
  // The value is ignored; the type alone decides the output.
  static void write(Writer& w, const bulk_edit::NoAuditId&) { w.null(); }
};

template <>
struct JsonRecord<bulk_edit::BulkApplied> {
  using T = bulk_edit::BulkApplied;
  static constexpr std::string_view name = "BulkApplied";
  // Status, the two counts and the note come from BulkApplyResult by way of apply_reply; audit_id
  // is added there.
  static constexpr MemberDesc members[] = {
      written<&T::status>("status"),
      written<&T::affected_transactions>("affected_transactions"),
      written<&T::affected_lines>("affected_lines"),
      written<&T::audit_id>("audit_id"),
      written<&T::note>("note"),
  };
};

}  // namespace brevanto::json
