#include "journal/duplicates.h"

#include "core/validation.h"
#include "storage/row_readers.h"

namespace brevanto::journal {
namespace {

constexpr std::size_t kMaxCandidates = 3;
constexpr std::int64_t kWindowDays = 3;

// From the Debit lines of the account and amount dated in the window (a range of the account's
// index, through the lines' copy of their booking's date) to their bookings: the plan grows
// with those lines only, never with the bookings of the window or of the account, and it is
// fixed (INDEXED BY, and CROSS JOIN for the order) so that statistics gathered on small books
// cannot turn it around; the booking is found by its key, never through its date (the unary
// plus). The booking's own date decides, as it always did.
constexpr std::string_view kSimilarBookings =
    "SELECT DISTINCT t.id, t.date, t.description, t.journal_id "
    "FROM transaction_lines l INDEXED BY idx_tl_account "
    "CROSS JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.company_id = ?1 AND l.account_id = ?4 AND l.amount = ?5 AND l.debit_credit = 'Debit' "
    "AND l.tx_date BETWEEN ?2 AND ?3 AND +t.date BETWEEN ?2 AND ?3 ORDER BY t.date DESC, t.id DESC LIMIT 10";

constexpr std::string_view kDebitAmounts =
    "SELECT amount FROM transaction_lines INDEXED BY sqlite_autoindex_transaction_lines_1 "
    "WHERE company_id = ?1 AND transaction_id = ?2 AND debit_credit = 'Debit'";

struct Similar {
  std::int64_t id;
  core::Date date;
  std::string description, journal_id;
};

// The line's amount as it will be stored: in cents when it is in the books' own currency
// (core::in_book_decimals), so "250.5" finds the "250.50" stored, and the candidates answer the
// total in cents too. A line in another currency is in that currency's decimals already (the
// conversion put it there). An amount the books would refuse is taken as it is.
core::Decimal stored_amount(const core::TransactionLine& line) {
  if (!line.base_amount && core::has_book_decimals(line.amount)) {
    const core::Decimal no_cents = core::Decimal::from_parts(0, core::kBookDecimals);
    if (const auto cents = core::Decimal::checked_add(line.amount.normalized(), no_cents)) return *cents;
  }
  return line.amount;
}

}  // namespace

std::vector<DuplicateCandidate> find_duplicate_candidates(const storage::SqliteStorage& storage,
                                                          const core::Transaction& tx) {
  core::Decimal total;
  const core::TransactionLine* largest = nullptr;
  core::Decimal largest_amount;
  for (const core::TransactionLine& line : tx.lines) {
    if (line.debit_credit != core::DebitCredit::Debit) continue;
    const core::Decimal amount = stored_amount(line);
    total += amount;
    // The last of equally large lines counts.
    if (largest == nullptr || amount >= largest_amount) {
      largest = &line;
      largest_amount = amount;
    }
  }
  if (largest == nullptr || total.is_zero()) return {};

  auto conn = storage.acquire();
  std::vector<Similar> rows;
  storage::query(
      *conn, kSimilarBookings,
      [&](const storage::Row& row) {
        rows.push_back(
            {row.integer("id"), storage::stored_date(row, "date"), row.text("description"), row.text("journal_id")});
      },
      tx.company_id, tx.date.add_days(-kWindowDays), tx.date.add_days(kWindowDays), largest->account_id,
      largest_amount.to_string());

  std::vector<DuplicateCandidate> candidates;
  for (Similar& row : rows) {
    core::Decimal debits;
    storage::query(
        *conn, kDebitAmounts,
        [&](const storage::Row& line) {
          // A stored amount that does not read counts as zero.
          if (auto amount = core::Decimal::try_parse(line.opt_text("amount").value_or(""))) debits += *amount;
        },
        tx.company_id, row.id);
    if (debits != total) continue;
    candidates.push_back({row.id, row.date, std::move(row.description), std::move(row.journal_id), total});
    if (candidates.size() == kMaxCandidates) break;
  }
  return candidates;
}

std::array<std::string_view, 2> duplicate_search_statements() { return {kSimilarBookings, kDebitAmounts}; }

}  // namespace brevanto::journal
