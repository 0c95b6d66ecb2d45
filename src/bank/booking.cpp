#include "bank/booking.h"

#include <optional>
#include <string>
#include <vector>

#include "approvals/engine.h"
#include "bank/store.h"
#include "bank/upload.h"
#include "core/error.h"
#include "core/validation.h"
#include "currency/base_currency.h"
#include "journal/booking.h"
#include "journal/period_rule.h"

namespace brevanto::bank {
namespace {

// Repeats of one text looked at; far beyond what one account shows on a day.
constexpr int kMaxRepeats = 10'000;

// An entry's date and amounts, read from the texts as sent.
struct EntryValues {
  core::Date date;
  core::Decimal amount;
  std::vector<core::Decimal> splits;  // in the order of the entry's splits
};

// Why an amount as sent is no amount: a JSON number, or a text that the one reader of amounts
// does not take.
std::optional<std::string> unreadable(const SentAmount& sent) {
  if (sent.number) return sent.text + " is a JSON number; send the amount as text, such as \"125.50\"";
  if (!core::Decimal::parse_wire(sent.text)) return core::decimal_reason(sent.text);
  return std::nullopt;
}

// The amount as the books take it (core::read_book_amount, naming the member), but with the
// scale it is written with: a staged line's fingerprint may hold the places its file wrote.
core::Decimal read_amount(const SentAmount& sent, const std::string& field) {
  (void)core::read_book_amount(sent.text, field);
  return *core::Decimal::parse_wire(sent.text);
}

// The refusal of a member that does not read, naming it.
[[noreturn]] void refuse(core::DomainError error, std::string field) {
  error.add_param("field", std::move(field));
  throw error;
}

// Import "Invalid date: <reason>" or "Invalid amount: <reason>"; Validation
// "Invalid split[i].amount '<text>': <reason>"; then the books' own checks of a date and an
// amount, naming the member.
EntryValues read_values(const BookEntry& entry) {
  EntryValues values;
  const core::DateParse date = core::parse_date(entry.date);
  if (!date.date) refuse(core::DomainError::import_error("Invalid date: " + date.error), "date");
  values.date = core::book_date(entry.date, "date");
  if (auto reason = unreadable(entry.amount)) {
    refuse(core::DomainError::import_error("Invalid amount: " + *reason), "amount");
  }
  values.amount = read_amount(entry.amount, "amount");
  if (!entry.splits) return values;
  for (std::size_t i = 0; i < entry.splits->size(); ++i) {
    const SentAmount& sent = (*entry.splits)[i].amount;
    const std::string field = "splits[" + std::to_string(i) + "].amount";
    if (auto reason = unreadable(sent)) {
      refuse(core::DomainError::validation("Invalid split[" + std::to_string(i) + "].amount '" + sent.text + "': " +
                                           *reason),
             field);
    }
    values.splits.push_back(read_amount(sent, field));
  }
  return values;
}

// The staged lines that carry an entry's text: the lowest-id one that is booked (or put aside),
// and the lowest-id unbooked one with its fingerprint. Uploaded lines are found by their
// fingerprint, lines of a bank connection by their text.
struct StagedMatch {
  std::optional<std::int64_t> done;
  std::optional<StagedLine> unbooked;
  std::string unbooked_hash;
};

void take(StagedMatch& match, StagedLine line, std::string hash) {
  if (line.status != "unbooked") {
    if (!match.done || line.id < *match.done) match.done = line.id;
  } else if (!match.unbooked || line.id < match.unbooked->id) {
    match.unbooked = std::move(line);
    match.unbooked_hash = std::move(hash);
  }
}

// The k-th repeat of a text within one file was staged under the text with "|k"; the repeats
// of a text run 1, 2, 3, ... without a gap, so the search ends at the first k not staged.
StagedMatch find_staged(storage::Connection& conn, const std::string& company_id, const BookEntry& entry,
                        const EntryValues& values, CreditDebit direction) {
  StagedMatch match;
  const std::vector<std::string> accounts = staged_account_ibans(conn, company_id, values.date.to_string());
  for (const core::Decimal& amount : fingerprint_amounts(values.amount)) {
    for (const std::string& account : accounts) {
      for (int k = 1; k <= kMaxRepeats; ++k) {
        std::string hash =
            bank_line_fingerprint(company_id, account, values.date, amount, direction, entry.description, k);
        std::optional<StagedLine> line = find_staged_line(conn, company_id, hash);
        if (!line) break;
        // A line whose own description ends in "|k" has the text of a repeat: not this entry's.
        if (line->description != entry.description) continue;
        take(match, std::move(*line), std::move(hash));
      }
    }
    for (ConnectionLine& staged : find_connection_lines(conn, company_id, values.date.to_string(),
                                                        amount.to_string(), direction, entry.description)) {
      take(match, std::move(staged.line), std::move(staged.dedup_hash));
    }
  }
  return match;
}

// Validation "error.bank.already_booked" naming the staged line.
core::DomainError already_booked(std::int64_t staging_line_id) {
  core::DomainError error = core::DomainError::validation("error.bank.already_booked");
  error.add_param("staging_line_id", staging_line_id);
  return error;
}

core::TransactionLine line_of(const core::Date& date, std::string account_id, std::string description,
                              const core::Decimal& amount, core::DebitCredit side) {
  core::TransactionLine line;
  line.account_id = std::move(account_id);
  line.effective_date = date;
  line.description = std::move(description);
  line.amount = amount;
  line.debit_credit = side;
  return line;
}

// The transaction of an entry, without its period: the bank line, then the counter line or
// one counter line per split.
core::Transaction transaction_of(const std::string& company_id, const BookRequest& request, const BookEntry& entry,
                                 const EntryValues& values, bool money_in) {
  const core::DebitCredit bank_side = money_in ? core::DebitCredit::Debit : core::DebitCredit::Credit;
  const core::DebitCredit counter_side = money_in ? core::DebitCredit::Credit : core::DebitCredit::Debit;
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = request.journal_id;
  tx.description = entry.description;
  tx.date = values.date;
  tx.lines.push_back(line_of(values.date, request.bank_account_id, entry.description, values.amount, bank_side));

  const auto add_counter = [&](std::string description, const core::Decimal& amount, const OptText& invoice_ref) {
    core::TransactionLine& line = tx.lines.emplace_back(
        line_of(values.date, entry.counter_account_id, std::move(description), amount, counter_side));
    line.relation_id = entry.relation_id;
    line.invoice_ref = invoice_ref;
    line.doc_ref = invoice_ref;
  };
  if (!entry.splits) {
    add_counter(entry.description, values.amount, entry.invoice_ref);
  } else {
    core::Decimal sum;
    for (const core::Decimal& amount : values.splits) sum += amount;
    // Within the tolerance the splits pass here; unless they are exact, the posting refuses
    // the booking as not balanced.
    if ((sum - values.amount).abs() > core::Decimal::from_parts(1, 2)) {
      throw core::DomainError::validation("Som van splits (" + sum.to_string() +
                                          ") klopt niet met bank-regel bedrag (" + values.amount.to_string() + ")");
    }
    for (std::size_t i = 0; i < values.splits.size(); ++i) {
      const BookEntrySplit& split = (*entry.splits)[i];
      add_counter(entry.description + " (factuur " + split.invoice_ref + ")", values.splits[i], split.invoice_ref);
    }
  }
  for (std::size_t i = 0; i < tx.lines.size(); ++i) tx.lines[i].line_nr = static_cast<std::int64_t>(i + 1);
  return tx;
}

// Posts the entry and claims its staged line inside the request's transaction.
approvals::BookingApproval book_entry(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const BookRequest& request, const BookEntry& entry, storage::DbTransaction& db,
                                      const std::optional<std::string>& maker) {
  const EntryValues values = read_values(entry);
  const bool money_in = entry.credit_debit == "Credit";
  core::Transaction tx = transaction_of(company_id, request, entry, values, money_in);
  const StagedMatch staged =
      find_staged(db.conn(), company_id, entry, values, money_in ? CreditDebit::Credit : CreditDebit::Debit);
  if (staged.done && !staged.unbooked) throw already_booked(*staged.done);
  // A line of a statement in another currency is booked in it, at the day's rate, never as
  // the same number of euros.
  if (staged.unbooked) tx.currency = staged.unbooked->currency;
  currency::convert_to_base_currency(storage, tx);
  journal::fill_period_labels(db.conn(), tx, journal::kLabelsFromDate);
  approvals::BookingApproval approval = journal::post_with_approval(storage, tx, db, core::Balance::required, maker);
  if (staged.unbooked && !claim_staged_line(db.conn(), company_id, staged.unbooked_hash, tx.id)) {
    throw already_booked(staged.unbooked->id);
  }
  return approval;
}

}  // namespace

std::int64_t book_bank_entries(const storage::SqliteStorage& storage, const std::string& company_id,
                               const BookRequest& request, const std::optional<std::string>& maker) {
  if (request.entries.empty()) return 0;
  std::vector<approvals::BookingApproval> approvals;
  {
    storage::DbTransaction db = storage.begin();
    for (std::size_t i = 0; i < request.entries.size(); ++i) {
      try {
        approvals.push_back(book_entry(storage, company_id, request, request.entries[i], db, maker));
      } catch (core::DomainError& error) {
        error.add_param("entry", static_cast<std::int64_t>(i));
        throw;
      }
    }
    db.commit();
  }
  for (const approvals::BookingApproval& approval : approvals) approvals::notify_booking_approvers(storage, approval);
  return static_cast<std::int64_t>(request.entries.size());
}

}  // namespace brevanto::bank
