/*
 * Creates, reads, changes and removes a company's VAT codes with one SQL statement per call. Each
 * function acquires a connection for that statement alone, so several calls in a row do not form
 * one transaction. The insert and the update bind the same six values in the same order, and both
 * reads turn rows into records through the same row reader.
 */
#include "vat/store.h"

#include "storage/row_readers.h"

namespace brevanto::vat {
namespace {

constexpr std::string_view kSelectVatCode = "SELECT * FROM vat_codes WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kListVatCodes = "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id";
constexpr std::string_view kInsertVatCode =
    "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The parameter numbers follow the insert's. ?1 and ?2 only pick the row, so an update can change
// neither the company nor the id of a code.
constexpr std::string_view kUpdateVatCode =
    "UPDATE vat_codes SET description = ?3, rate = ?4, to_pay_account_id = ?5, to_claim_account_id = ?6 "
    "WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kDeleteVatCode = "DELETE FROM vat_codes WHERE company_id = ?1 AND id = ?2";

}  // namespace

std::optional<core::VatCode> get_code(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::string& id) {
  // Stays empty when no row matches. Company and id form the key, so the callback cannot overwrite
  // a first match with a second.
  std::optional<core::VatCode> code;
  storage::query(
      *storage.acquire(), kSelectVatCode, [&](const storage::Row& row) { code = storage::row_to_vat_code(row); },
      company_id, id);
  return code;
}

std::vector<core::VatCode> list_codes(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<core::VatCode> codes;
  storage::query(
      *storage.acquire(), kListVatCodes,
      [&](const storage::Row& row) { codes.push_back(storage::row_to_vat_code(row)); }, company_id);
  return codes;
}

void create_code(const storage::SqliteStorage& storage, const core::VatCode& code) {
  storage::execute(*storage.acquire(), kInsertVatCode, code.company_id, code.id, code.description, code.rate,
                   code.to_pay_account_id, code.to_claim_account_id);
}

void update_code(const storage::SqliteStorage& storage, const core::VatCode& code) {
  storage::execute(*storage.acquire(), kUpdateVatCode, code.company_id, code.id, code.description, code.rate,
                   code.to_pay_account_id, code.to_claim_account_id);
}

// The count of deleted rows is not read here, unlike in delete_rate_period, so a caller that must
// report a missing code has to look it up first.
void delete_code(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  storage::execute(*storage.acquire(), kDeleteVatCode, company_id, id);
}

}  // namespace brevanto::vat
