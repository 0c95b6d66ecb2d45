/*
 * Recomputes the line count and balance of each open item from transaction_lines and describes
 * where open_item_balances disagrees. A first query gathers the lines in a map under a text key; a
 * second walks the kept items, compares each with its map entry and erases that entry. What
 * remains in the map has lines but no kept item. Both queries must build the key alike, or one
 * item would be reported as two.
 */
#include "support/open_item_check.h"

#include <map>
#include <optional>

#include "core/decimal.h"

namespace brevanto::testing {
namespace {

// The lines of one item (account, relation, invoice number); the balance leaves period 0 out.
struct ItemFromLines {
  std::int64_t lines = 0;
  core::Decimal balance;
  bool exact = true;  // every counted amount reads as a decimal of at most six places
};

// A null relation leaves the middle part empty while a present one starts with '=': account 1300,
// relation 7, invoice 55 gives "1300|=7|55", without a relation "1300||55". A null period counts
// as period 0.
constexpr std::string_view kItemLines =
    "SELECT account_id || '|' || CASE WHEN relation_id IS NULL THEN '' ELSE '=' || relation_id END || '|' || "
    "invoice_ref, IFNULL(tx_period_number <> 0, 0), debit_credit, COALESCE(base_amount, amount) "
    "FROM transaction_lines WHERE company_id = ?1 AND invoice_ref IS NOT NULL AND invoice_ref <> ''";

constexpr std::string_view kKeptItems =
    "SELECT account_id || '|' || relation_key || '|' || invoice_ref, lines, balance, typeof(balance), unkept "
    "FROM open_item_balances WHERE company_id = ?1";

}  // namespace

std::vector<std::string> open_item_differences(const storage::SqliteStorage& storage, const std::string& company) {
  std::map<std::string, ItemFromLines> from_lines;
  auto conn = storage.acquire();
  const storage::Savepoint snapshot(*conn);  // the lines and the kept items in one state of the books
  storage::query(
      *conn, kItemLines,
      [&](const storage::Row& row) {
        ItemFromLines& item = from_lines[row.text_at(0).value_or("")];
        // Counted before the period test, so period 0 lines add to the count but not to the
        // balance.
        ++item.lines;
        if (row.integer_at(1) == 0) return;
        const std::optional<core::Decimal> amount = core::Decimal::try_parse(row.view_at(3));
        if (!amount || amount->scale() > 6) {
          item.exact = false;
        } else if (row.view_at(2) == "Debit") {
          item.balance += *amount;
        } else if (row.view_at(2) == "Credit") {
          item.balance -= *amount;
        }
      },
      company);
  std::vector<std::string> described;
  storage::query(
      *conn, kKeptItems,
      [&](const storage::Row& row) {
        const std::string key = row.text_at(0).value_or("");
        const std::string kept = "kept lines " + std::to_string(row.integer_at(1)) + ", balance " +
                                 row.text_at(2).value_or("") + ", unkept " + std::to_string(row.integer_at(4));
        const auto found = from_lines.find(key);
        if (found == from_lines.end()) {
          described.push_back("item '" + key + "': " + kept + ", no lines");
          return;
        }
        const ItemFromLines& item = found->second;
        const bool held = row.text_at(3) == "integer" && row.integer_at(4) == 0;
        // The kept balance is a whole number of millionths, 12500000 for 12.5. It is compared only
        // when both sides are exact, since a sum that skipped an amount proves nothing.
        if (row.integer_at(1) != item.lines || held != item.exact ||
            (held && core::Decimal::from_parts(row.integer_at(2), 6) != item.balance)) {
          described.push_back("item '" + key + "': " + kept + "; lines " + std::to_string(item.lines) + ", balance " +
                              item.balance.to_string() + (item.exact ? "" : " (not exact)"));
        }
        from_lines.erase(found);
      },
      company);
  for (const auto& [key, item] : from_lines) {
    described.push_back("item '" + key + "': not kept; lines " + std::to_string(item.lines));
  }
  return described;
}

}  // namespace brevanto::testing
