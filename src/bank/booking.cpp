#include "bank/booking.h"

#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "approvals/engine.h"
#include "bank/store.h"
#include "bank/upload.h"
#include "core/error.h"
#include "journal/booking.h"
#include "journal/store.h"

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

// The amount in plain notation; the reason it does not read otherwise.
std::variant<core::Decimal, std::string> read_amount(const SentAmount& sent) {
  if (sent.number) return sent.text + " is a JSON number; send the amount as text, such as \"125.50\"";
  try {
    return core::Decimal::parse(sent.text);
  } catch (const core::DecimalParseError& e) {
    return std::string(e.what());
  }
}

// Import "Invalid date: <reason>" or "Invalid amount: <reason>"; Validation
// "Invalid split[i].amount '<text>': <reason>".
EntryValues read_values(const BookEntry& entry) {
  EntryValues values;
  const core::DateParse date = core::parse_date(entry.date);
  if (!date.date) throw core::DomainError::import_error("Invalid date: " + date.error);
  values.date = *date.date;
  auto amount = read_amount(entry.amount);
  if (auto* reason = std::get_if<std::string>(&amount)) {
    throw core::DomainError::import_error("Invalid amount: " + *reason);
  }
  values.amount = std::get<core::Decimal>(amount);
  if (!entry.splits) return values;
  for (std::size_t i = 0; i < entry.splits->size(); ++i) {
    const SentAmount& sent = (*entry.splits)[i].amount;
    auto split = read_amount(sent);
    if (auto* reason = std::get_if<std::string>(&split)) {
      throw core::DomainError::validation("Invalid split[" + std::to_string(i) + "].amount '" + sent.text +
                                          "': " + *reason);
    }
    values.splits.push_back(std::get<core::Decimal>(split));
  }
  return values;
}

// The staged lines that carry an entry's text: whether there are any, and the fingerprint of
// the lowest-id unbooked one. Uploaded lines are found by their fingerprint, lines of a bank
// connection by their text.
struct StagedMatch {
  bool staged = false;
  std::optional<std::string> unbooked;
};

// The k-th repeat of a text within one file was staged under the text with "|k"; the repeats
// of a text run 1, 2, 3, ... without a gap, so the search ends at the first k not staged.
StagedMatch find_staged(storage::Connection& conn, const std::string& company_id,
                        const std::vector<std::string>& accounts, const BookEntry& entry, const EntryValues& values,
                        CreditDebit direction) {
  StagedMatch match;
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  for (const std::string& account : accounts) {
    for (int k = 1; k <= kMaxRepeats; ++k) {
      std::string hash =
          bank_line_fingerprint(company_id, account, values.date, values.amount, direction, entry.description, k);
      const std::optional<StagedLine> line = find_staged_line(conn, company_id, hash);
      if (!line) break;
      // A line whose own description ends in "|k" has the text of a repeat: not this entry's.
      if (line->description != entry.description) continue;
      match.staged = true;
      if (line->status == "unbooked" && line->id < lowest) {
        lowest = line->id;
        match.unbooked = std::move(hash);
      }
    }
  }
  for (ConnectionLine& staged :
       find_connection_lines(conn, company_id, values.date.to_string(), values.amount.to_string(), direction,
                             entry.description)) {
    match.staged = true;
    if (staged.line.status == "unbooked" && staged.line.id < lowest) {
      lowest = staged.line.id;
      match.unbooked = std::move(staged.dedup_hash);
    }
  }
  return match;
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

void book_entry(const storage::SqliteStorage& storage, const std::string& company_id, const BookRequest& request,
                const BookEntry& entry, const std::vector<std::string>& accounts) {
  const EntryValues values = read_values(entry);
  const bool money_in = entry.credit_debit == "Credit";
  core::Transaction tx = transaction_of(company_id, request, entry, values, money_in);
  approvals::BookingApproval approval;
  {
    storage::DbTransaction db = storage.begin();
    const StagedMatch staged =
        find_staged(db.conn(), company_id, accounts, entry, values, money_in ? CreditDebit::Credit : CreditDebit::Debit);
    if (staged.staged && !staged.unbooked) throw core::DomainError::validation("error.bank.already_booked");
    // The fiscal period that holds the date; without one, the calendar month of the request's year.
    const std::optional<journal::PeriodKey> period = journal::find_period_of_date(storage, company_id, tx.date, &db);
    tx.fiscal_year = period ? period->fiscal_year : request.fiscal_year;
    tx.period_number = period ? period->period_number : static_cast<std::uint8_t>(tx.date.month());
    approval = journal::post_with_approval(storage, tx, db);
    if (staged.unbooked && !claim_staged_line(db.conn(), company_id, *staged.unbooked, tx.id)) {
      throw core::DomainError::validation("error.bank.already_booked");
    }
    db.commit();
  }
  approvals::notify_booking_approvers(storage, approval);
}

}  // namespace

std::int64_t book_bank_entries(const storage::SqliteStorage& storage, const std::string& company_id,
                               const BookRequest& request) {
  if (request.entries.empty()) return 0;
  const std::vector<std::string> accounts = staged_account_ibans(storage, company_id);
  std::int64_t booked = 0;
  for (const BookEntry& entry : request.entries) {
    book_entry(storage, company_id, request, entry, accounts);
    ++booked;
  }
  return booked;
}

}  // namespace brevanto::bank
