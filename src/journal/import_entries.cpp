/*
 * Imports journal entries in two stages: everything that can be judged beforehand is judged for
 * the whole batch, and only a batch without a single refusal is posted. The entries are first
 * tested on their own, without the database; the accounts and journals they name are then looked
 * up inside the database transaction that also posts them. While posting, a failing entry is
 * undone alone and reported beside the posted ones. The approvers' mail and the refresh of the
 * statistics wait until the commit is done.
 */
#include "journal/import_entries.h"

#include <set>

#include "core/decimal.h"
#include "core/types.h"
#include "core/unicode.h"
#include "core/validation.h"
#include "journal/booking.h"
#include "json/writer.h"
#include "storage/statistics.h"

namespace brevanto::journal {
namespace {

using core::Decimal;

// The accounts are bound as one JSON array, so a batch of any size is one statement.
constexpr std::string_view kExistingAccounts =
    "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND id IN (SELECT value FROM json_each(?2))";

// Takes the same two parameters and answers the same column as the accounts' query, which lets
// existing_ids run either.
constexpr std::string_view kExistingJournals =
    "SELECT id FROM journals WHERE company_id = ?1 AND id IN (SELECT value FROM json_each(?2))";

// An entry that passed its own tests, with its place in the request. Refused entries leave gaps:
// if entry 1 of three is refused, the indexes kept are 0 and 2, and later errors must name those.
struct Accepted {
  std::size_t entry_index = 0;
  core::Transaction tx;
};

// An amount member: absent counts as zero; else the amount, or why it cannot be one.
std::variant<Decimal, std::string> read_amount(const std::optional<std::string>& text) {
  // Absent is zero so that a line may state just its debit or just its credit.
  if (!text) return Decimal();
  const std::optional<Decimal> amount = Decimal::parse_wire(*text);
  if (!amount) return core::decimal_reason(*text);
  if (!core::has_book_decimals(*amount)) return core::book_decimals_reason();
  return *amount;
}

// Tests one entry after the other without touching the database. Refusals go straight into the
// caller's error list, which must outlive the tester.
class EntryTester {
 public:
  EntryTester(const std::string& company_id, std::vector<ImportError>& errors) : company_id_(company_id), errors_(errors) {}

  // The entry's booking, or nothing when a refusal was recorded for it.
  std::optional<core::Transaction> test(std::size_t entry_index, const ImportEntry& entry) {
    // refuse() stamps this index on the errors, so it must be set before the first test.
    entry_index_ = entry_index;
    const core::DateParse date = core::parse_date(entry.date);
    if (!date.date) return refuse("invalid date '" + entry.date + "': " + date.error);
    if (!core::is_book_date(*date.date)) {
      return refuse("invalid date '" + entry.date + "': " + core::book_years_reason());
    }
    if (entry.lines.empty()) return refuse("entry has no lines");

    core::Transaction tx;
    tx.company_id = company_id_;
    // The fallback journal gets no exemption: it is looked up with the others and must exist in
    // the company.
    tx.journal_id = entry.journal_id && !core::is_blank(*entry.journal_id) ? *entry.journal_id : "MEMO";
    tx.description = entry.description;
    tx.date = *date.date;
    // Calendar labels, such as 2024 and 3 for 2024-03-15. post_dated_booking fills the labels from
    // the date again when it posts.
    tx.fiscal_year = static_cast<std::int32_t>(tx.date.year());
    tx.period_number = static_cast<std::uint8_t>(tx.date.month());
    Decimal debit_total, credit_total;
    bool lines_refused = false, out_of_range = false;
    for (std::size_t i = 0; i < entry.lines.size(); ++i) {
      std::optional<core::TransactionLine> line = test_line(i, entry.lines[i], entry.description);
      if (!line) {
        // Goes on after a refused line, so that one answer names the faults of all the entry's
        // lines.
        lines_refused = true;
        continue;
      }
      line->effective_date = tx.date;
      Decimal& total = line->debit_credit == core::DebitCredit::Debit ? debit_total : credit_total;
      if (const auto sum = Decimal::checked_add(total, line->amount)) {
        total = *sum;
      } else {
        // The total keeps its old value here and is no longer the true sum; the flag makes sure it
        // is never compared.
        out_of_range = true;
      }
      tx.lines.push_back(std::move(*line));
    }
    // Must come before the totals are judged: they lack the refused lines, and a balance error
    // drawn from them would mislead.
    if (lines_refused) return std::nullopt;
    if (out_of_range) return refuse("entry totals are too large");
    if (debit_total != credit_total) {
      return refuse("entry does not balance: debit " + debit_total.to_string() + " \u2260 credit " +
                    credit_total.to_string());
    }
    return tx;
  }

 private:
  // Returns nullopt so that test and test_line can both record the error and leave in one return
  // statement, though their optionals differ in type. Without a line index the error concerns the
  // entry as a whole.
  std::nullopt_t refuse(std::string message, std::optional<std::size_t> line_index = std::nullopt) {
    errors_.push_back({entry_index_, line_index, std::move(message)});
    return std::nullopt;
  }

  std::optional<core::TransactionLine> test_line(std::size_t index, const ImportLine& in,
                                                 const std::string& entry_description) {
    // The trimmed id is the one looked up and booked, so spaces around an account do not make it
    // unknown.
    const std::string_view account = core::trim(in.account_id);
    if (account.empty()) return refuse("account_id required", index);
    const auto debit = read_amount(in.debit);
    if (const auto* reason = std::get_if<std::string>(&debit)) {
      return refuse("invalid debit '" + in.debit.value_or("") + "': " + *reason, index);
    }
    const auto credit = read_amount(in.credit);
    if (const auto* reason = std::get_if<std::string>(&credit)) {
      return refuse("invalid credit '" + in.credit.value_or("") + "': " + *reason, index);
    }
    const Decimal& debit_amount = std::get<Decimal>(debit);
    const Decimal& credit_amount = std::get<Decimal>(credit);
    // Equal answers mean both sides are positive or neither is. A debit of 100 with no credit
    // passes; 100 on both sides, or two absent amounts, is refused.
    if (debit_amount.is_positive() == credit_amount.is_positive()) {
      return refuse("exactly one of debit/credit must be positive", index);
    }
    core::TransactionLine line;
    line.line_nr = static_cast<std::int64_t>(index) + 1;
    line.account_id = std::string(account);
    line.description = in.description && !core::is_blank(*in.description) ? *in.description : entry_description;
    line.debit_credit = debit_amount.is_positive() ? core::DebitCredit::Debit : core::DebitCredit::Credit;
    line.amount = debit_amount.is_positive() ? debit_amount : credit_amount;
    line.relation_id = in.relation_id;
    line.invoice_ref = in.invoice_ref;
    return line;
  }

  const std::string& company_id_;
  std::vector<ImportError>& errors_;
  std::size_t entry_index_ = 0;
};

// Which of the wanted ids the query finds among the company's rows (one statement, the ids as
// a JSON array).
std::set<std::string> existing_ids(storage::Connection& conn, std::string_view sql, const std::string& company_id,
                                   const std::set<std::string>& wanted) {
  // The writer quotes the ids, so one that holds a quote or a comma stays a single value of the
  // array.
  json::Writer ids;
  ids.begin_array();
  for (const std::string& id : wanted) ids.string(id);
  ids.end_array();
  std::set<std::string> found;
  storage::query(
      conn, sql, [&](const storage::Row& row) { found.insert(row.text("id")); }, company_id, ids.take());
  return found;
}

std::set<std::string> existing_accounts(storage::Connection& conn, const std::string& company_id,
                                        const std::vector<Accepted>& accepted) {
  std::set<std::string> wanted;
  for (const Accepted& entry : accepted) {
    for (const core::TransactionLine& line : entry.tx.lines) wanted.insert(line.account_id);
  }
  return existing_ids(conn, kExistingAccounts, company_id, wanted);
}

std::set<std::string> existing_journals(storage::Connection& conn, const std::string& company_id,
                                        const std::vector<Accepted>& accepted) {
  std::set<std::string> wanted;
  for (const Accepted& entry : accepted) wanted.insert(entry.tx.journal_id);
  return existing_ids(conn, kExistingJournals, company_id, wanted);
}

}  // namespace

// Returns either the refusals, with nothing stored, or the new ids together with the entries that
// failed while posting. An error other than a DomainError is not caught here and ends the whole
// import before its commit.
std::variant<ImportRefused, ImportPosted> import_journal_entries(const storage::SqliteStorage& storage,
                                                                 const std::string& company_id,
                                                                 const std::vector<ImportEntry>& entries,
                                                                 const std::optional<std::string>& maker) {
  if (entries.empty()) return ImportRefused{{{0, std::nullopt, "no entries provided"}}};

  std::vector<ImportError> errors;
  std::vector<Accepted> accepted;
  EntryTester tester(company_id, errors);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (auto tx = tester.test(i, entries[i])) accepted.push_back({i, std::move(*tx)});
  }
  // With no entry left to look up, the refusal is answered without taking the write lock.
  if (accepted.empty()) return ImportRefused{std::move(errors)};

  // The accounts and journals are judged under the write lock that the postings hold.
  ImportPosted posted;
  std::vector<approvals::BookingApproval> opened;  // mailed after the commit
  {
    // Reached even when some entries were refused already, so that the answer also lists the
    // unknown accounts and journals of the others.
    storage::DbTransaction db = storage.begin();
    const std::set<std::string> found = existing_accounts(db.conn(), company_id, accepted);
    for (const Accepted& entry : accepted) {
      // An accepted entry has lost no line, so i is also the line's index in the request. An
      // account missing on three lines gives three errors.
      for (std::size_t i = 0; i < entry.tx.lines.size(); ++i) {
        const std::string& account = entry.tx.lines[i].account_id;
        if (!found.contains(account)) errors.push_back({entry.entry_index, i, "account '" + account + "' does not exist"});
      }
    }
    // The journals likewise, so that an entry is never refused one by one at its posting.
    const std::set<std::string> journals = existing_journals(db.conn(), company_id, accepted);
    for (const Accepted& entry : accepted) {
      const std::string& journal = entry.tx.journal_id;
      if (!journals.contains(journal)) {
        errors.push_back({entry.entry_index, std::nullopt, "journal '" + journal + "' does not exist"});
      }
    }
    // Covers the refusals of the first tests as well: one bad entry keeps the whole batch from
    // being posted.
    if (!errors.empty()) return ImportRefused{std::move(errors)};  // rolls back unused

    for (Accepted& entry : accepted) {
      // A failed entry takes back only its own writes.
      storage::Savepoint unit(db.conn());
      // A DomainError leaves this block before the release, so the savepoint takes the entry's
      // writes back and the loop goes on with the next entry.
      try {
        opened.push_back(post_dated_booking(storage, entry.tx, db, maker));
        unit.release();
        // The id was set by post_dated_booking, which is why the loop needs the entries mutable.
        posted.ids.push_back(entry.tx.id);
      } catch (const core::DomainError& e) {
        posted.failures.emplace_back(entry.entry_index, e);
      }
    }
    // Commits the entries that succeeded, even when others failed.
    db.commit();
  }
  // Outside the block above, so the transaction has ended before mail goes out, and no approver
  // hears of a booking that was not committed.
  for (const approvals::BookingApproval& approval : opened) approvals::notify_booking_approvers(storage, approval);
  storage::refresh_statistics(storage);  // the books may have grown many times over
  return posted;
}

}  // namespace brevanto::journal
