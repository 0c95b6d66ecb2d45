#pragma once
// The JSON of the bulk-edit routes: the request (the action names its variant in "type",
// which may stand anywhere in the object; members the variant does not have are ignored), the
// preview and apply replies, and the details text of the apply's audit row.

#include <optional>
#include <string>
#include <string_view>

#include "bulk_edit/model.h"
#include "json/record.h"

namespace brevanto::bulk_edit {

// {transaction_count, line_count, closed_period_count, sample: [{transaction_id, date,
// journal_id, description, line_account_id, line_amount, debit_credit, fiscal_year,
// period_number, period_closed}], warnings}
std::string preview_reply_json(const BulkPreview& preview);
// {status, affected_transactions, affected_lines, audit_id: null, note}
std::string apply_reply_json(const BulkApplyResult& result);
// Compact {action, filter: {account_id, journal_id, date_from, date_to, fiscal_year,
// relation_id}, affected_transactions, affected_lines, user}; absent values as null.
std::string bulk_audit_details(std::string_view action, const std::optional<BulkFilter>& filter,
                               const BulkApplyResult& result, const std::optional<std::string>& user_id);

}  // namespace brevanto::bulk_edit

namespace brevanto::json {

template <>
struct JsonRecord<bulk_edit::BulkFilter> {
  using T = bulk_edit::BulkFilter;
  static constexpr std::string_view name = "BulkFilter";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"), field<&T::journal_id>("journal_id"),
      field<&T::date_from>("date_from"),   field<&T::date_to>("date_to"),
      field<&T::fiscal_year>("fiscal_year"), field<&T::relation_id>("relation_id"),
  };
};

template <>
struct JsonCustom<bulk_edit::BulkAction> {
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
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::filter>("filter"),
      field<&T::action>("action"),
  };
};

}  // namespace brevanto::json
