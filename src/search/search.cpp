#include "search/search.h"

#include <string>

#include "storage/text_search.h"

namespace brevanto::search {
namespace {

constexpr std::string_view kRelations =
    "SELECT id, name FROM relations WHERE company_id = ?1 AND (id LIKE ?2 OR name LIKE ?2) LIMIT 10";
constexpr std::string_view kAccounts =
    "SELECT id, description FROM ledger_accounts WHERE company_id = ?1 AND (id LIKE ?2 OR description LIKE ?2) "
    "LIMIT 10";
// The bookings and lines in the order of their numbers. A text that the text indexes narrow
// down reads them for its candidates, and the rows they have not taken in yet; any other reads
// the company's rows in the order of their numbers until it has its hits (storage/text_search.h).
// The same LIKE decides either way.
constexpr std::string_view kTransactions =
    "SELECT id, description, date, journal_id FROM transactions WHERE company_id = ?1 AND description LIKE ?2 "
    "ORDER BY id LIMIT 10";
const std::string kIndexedTransactions =
    "SELECT t.id, t.description, t.date, t.journal_id FROM "
    "(SELECT rowid FROM transaction_search WHERE description LIKE ?2 UNION ALL " +
    std::string(storage::kBookingsNotIndexed) +
    ") s CROSS JOIN transactions t ON t.rowid = s.rowid WHERE t.company_id = ?1 AND t.description LIKE ?2 "
    "ORDER BY t.id LIMIT 10";
// Each booking gives at least one hit, so the hits are those of the first ten bookings with a
// matching line, found in the order of their numbers without reading past them.
constexpr std::string_view kLines =
    "SELECT tl.transaction_id, tl.description, t.date, t.journal_id FROM transaction_lines tl "
    "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE tl.company_id = ?1 AND tl.transaction_id IN (SELECT DISTINCT transaction_id FROM transaction_lines "
    "WHERE company_id = ?1 AND (description LIKE ?2 OR doc_ref LIKE ?2) ORDER BY transaction_id LIMIT 10) "
    "AND (tl.description LIKE ?2 OR tl.doc_ref LIKE ?2) "
    "GROUP BY tl.transaction_id, tl.description ORDER BY tl.transaction_id, MIN(tl.line_nr) LIMIT 10";
const std::string kIndexedLines =
    "SELECT tl.transaction_id, tl.description, t.date, t.journal_id FROM "
    "(SELECT rowid FROM transaction_line_search WHERE description LIKE ?2 "
    "UNION SELECT rowid FROM transaction_line_search WHERE doc_ref LIKE ?2 UNION " +
    std::string(storage::kLinesNotIndexed) +
    ") s "
    "CROSS JOIN transaction_lines tl ON tl.rowid = s.rowid "
    "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE tl.company_id = ?1 AND (tl.description LIKE ?2 OR tl.doc_ref LIKE ?2) "
    "GROUP BY tl.transaction_id, tl.description ORDER BY tl.transaction_id, MIN(tl.line_nr) LIMIT 10";

// Column i of the row as text ("" for NULL); integers in decimal.
std::string column(const storage::Row& row, int i) { return row.text_at(i).value_or(""); }

}  // namespace

std::vector<SearchHit> global_search(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& text) {
  const std::string pattern = "%" + text + "%";
  storage::PooledConnection conn = storage.acquire();
  std::vector<SearchHit> hits;
  const auto find = [&](std::string_view sql, auto&& to_hit) {
    storage::query(*conn, sql, [&](const storage::Row& row) { hits.push_back(to_hit(row)); }, company_id, pattern);
  };
  find(kRelations, [&](const storage::Row& r) {
    return SearchHit{"relation", column(r, 0), column(r, 1), "/relaties.html?search=" + text};
  });
  find(kAccounts, [&](const storage::Row& r) {
    return SearchHit{"account", column(r, 0), column(r, 1), "/grootboek.html?search=" + text};
  });
  const bool narrowed_bookings = storage::index_narrows_bookings(*conn, text, pattern);
  find(narrowed_bookings ? kIndexedTransactions : kTransactions, [&](const storage::Row& r) {
    return SearchHit{"transaction", column(r, 0), column(r, 3) + " - " + column(r, 1) + " (" + column(r, 2) + ")",
                     "/boekingen.html?search=" + text};
  });
  const bool narrowed_lines = storage::index_narrows_lines(*conn, text, pattern);
  find(narrowed_lines ? kIndexedLines : kLines, [&](const storage::Row& r) {
    return SearchHit{"transaction_line", column(r, 0), "Line: " + column(r, 1) + " (" + column(r, 2) + ")",
                     "/boekingen.html?search=" + text};
  });
  return hits;
}

}  // namespace brevanto::search
