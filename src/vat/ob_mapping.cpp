/*
 * Keeps the table that ties ledger accounts to return boxes, one row per account with the box's
 * label repeated on each. Reading folds the sorted rows back into one record per box; writing
 * clears a box and inserts its accounts anew, so a box exists only through its rows.
 */
#include "vat/ob_mapping.h"

namespace brevanto::vat {
namespace {

// The grouping in ob_mapping needs the rows of one box to be adjacent, so the box key must stay
// the first sort column.
constexpr std::string_view kListMapping =
    "SELECT rubriek, account_id, description FROM ob_rubriek_mapping WHERE company_id = ?1 "
    "ORDER BY rubriek, account_id";
constexpr std::string_view kClearRubriek = "DELETE FROM ob_rubriek_mapping WHERE company_id = ?1 AND rubriek = ?2";
constexpr std::string_view kInsertAccount =
    "INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, description) VALUES (?1, ?2, ?3, ?4)";

}  // namespace

std::vector<ObRubriek> ob_mapping(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<ObRubriek> boxes;
  storage::query(
      *storage.acquire(), kListMapping,
      [&](const storage::Row& row) {
        std::string rubriek = row.text("rubriek");
        // Rows come grouped by box, so a new key starts a new box with its first row's label.
        if (boxes.empty() || boxes.back().rubriek != rubriek) {
          boxes.push_back({std::move(rubriek), {}, row.text("description")});
        }
        boxes.back().account_ids.push_back(row.text("account_id"));
      },
      company_id);
  return boxes;
}

void replace_ob_rubriek(const storage::SqliteStorage& storage, const std::string& company_id,
                        const std::string& rubriek, const std::vector<std::string>& account_ids,
                        const std::string& description, storage::DbTransaction* db) {
  storage::with_transaction(storage, db, [&](storage::Connection& conn) {
    // The old rows must go first: an account kept from the old set would otherwise clash with its
    // own new row.
    storage::execute(conn, kClearRubriek, company_id, rubriek);
    for (const std::string& account_id : account_ids) {
      storage::execute(conn, kInsertAccount, company_id, rubriek, account_id, description);
    }
  });
}

}  // namespace brevanto::vat
