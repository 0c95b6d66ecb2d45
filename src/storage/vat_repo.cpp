// VAT codes of a company.

#include "storage/row_readers.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

// VAT code ids are looked up within a company, so every statement here that picks a single code
// takes both keys.
constexpr std::string_view kSelectVatCode = "SELECT * FROM vat_codes WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kListVatCodes = "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id";
constexpr std::string_view kInsertVatCode =
    "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The id only selects the row and is not among the new values, so a code cannot be renamed this
// way.
constexpr std::string_view kUpdateVatCode =
    "UPDATE vat_codes SET description = ?3, rate = ?4, to_pay_account_id = ?5, to_claim_account_id = ?6 "
    "WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kDeleteVatCode = "DELETE FROM vat_codes WHERE company_id = ?1 AND id = ?2";

}  // namespace

std::optional<core::VatCode> SqliteStorage::get_vat_code(const std::string& company_id, const std::string& id) const {
  std::optional<core::VatCode> code;
  // The pooled connection is a temporary that lives until the end of this full expression, so it
  // is held for the whole query. The callback runs only for a row found; otherwise code stays
  // empty.
  query(*acquire(), kSelectVatCode, [&](const Row& row) { code = row_to_vat_code(row); }, company_id, id);
  return code;
}

std::vector<core::VatCode> SqliteStorage::list_vat_codes(const std::string& company_id) const {
  std::vector<core::VatCode> codes;
  query(*acquire(), kListVatCodes, [&](const Row& row) { codes.push_back(row_to_vat_code(row)); }, company_id);
  return codes;
}

void SqliteStorage::create_vat_code(const core::VatCode& code) const {
  execute(*acquire(), kInsertVatCode, code.company_id, code.id, code.description, code.rate, code.to_pay_account_id,
          code.to_claim_account_id);
}

// Passes its values in the same order as create_vat_code, since both statements number their
// parameters alike: company, id, then the four values. A change to one order must be made in both.
void SqliteStorage::update_vat_code(const core::VatCode& code) const {
  execute(*acquire(), kUpdateVatCode, code.company_id, code.id, code.description, code.rate, code.to_pay_account_id,
          code.to_claim_account_id);
}

void SqliteStorage::delete_vat_code(const std::string& company_id, const std::string& id) const {
  execute(*acquire(), kDeleteVatCode, company_id, id);
}

}  // namespace brevanto::storage
