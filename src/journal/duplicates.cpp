#include "journal/duplicates.h"

namespace brevanto::journal {
namespace {

constexpr std::size_t kMaxCandidates = 3;
constexpr std::int64_t kWindowDays = 3;

constexpr std::string_view kSimilarBookings =
    "SELECT DISTINCT t.id, t.date, t.description, t.journal_id FROM transactions t "
    "INNER JOIN transaction_lines l ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE t.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND l.account_id = ?4 AND l.amount = ?5 "
    "AND l.debit_credit = 'Debit' ORDER BY t.date DESC, t.id DESC LIMIT 10";

constexpr std::string_view kDebitAmounts =
    "SELECT amount FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 AND debit_credit = 'Debit'";

struct Similar {
  std::int64_t id;
  std::string date, description, journal_id;
};

}  // namespace

std::vector<DuplicateCandidate> find_duplicate_candidates(const storage::SqliteStorage& storage,
                                                          const core::Transaction& tx) {
  core::Decimal total;
  const core::TransactionLine* largest = nullptr;
  for (const core::TransactionLine& line : tx.lines) {
    if (line.debit_credit != core::DebitCredit::Debit) continue;
    total += line.amount;
    // The last of equally large lines counts.
    if (largest == nullptr || line.amount >= largest->amount) largest = &line;
  }
  if (largest == nullptr || total.is_zero()) return {};

  auto conn = storage.acquire();
  std::vector<Similar> rows;
  storage::query(
      *conn, kSimilarBookings,
      [&](const storage::Row& row) {
        rows.push_back({row.integer("id"), row.text("date"), row.text("description"), row.text("journal_id")});
      },
      tx.company_id, tx.date.add_days(-kWindowDays), tx.date.add_days(kWindowDays), largest->account_id,
      largest->amount.to_string());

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
    candidates.push_back({row.id, std::move(row.date), std::move(row.description), std::move(row.journal_id),
                          total.to_string()});
    if (candidates.size() == kMaxCandidates) break;
  }
  return candidates;
}

}  // namespace brevanto::journal
