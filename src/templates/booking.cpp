/*
 * Turns a template's stored lines into a transaction and hands it to the journal service to be
 * posted. book_template parses the lines text, builds each line through line_of, looks up the
 * fiscal period of the date and posts, all within the caller's database transaction, which it
 * leaves uncommitted. book_template_now wraps that for a single template: it opens the
 * transaction, reads the template, books it on today's date and commits.
 */
#include "templates/booking.h"

#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/validation.h"
#include "journal/service.h"
#include "journal/store.h"
#include "json/error.h"
#include "templates/store.h"
#include "templates/wire.h"

namespace brevanto::templates {
namespace {

// Takes only the exact words "Debit" and "Credit"; "debit" is refused. The template id serves only
// to name the template in the error messages.
core::TransactionLine line_of(const TemplateLine& line, std::int64_t nr, core::Date date,
                              const std::string& template_id) {
  core::TransactionLine out;
  out.line_nr = nr;
  out.account_id = line.account_id;
  out.effective_date = date;
  out.description = line.description;
  out.relation_id = line.relation_id;
  if (line.debit_credit == "Debit") {
    out.debit_credit = core::DebitCredit::Debit;
  } else if (line.debit_credit == "Credit") {
    out.debit_credit = core::DebitCredit::Credit;
  } else {
    throw core::DomainError::validation("invalid debit_credit '" + line.debit_credit + "' in template " + template_id);
  }
  // A line without an amount counts as "0", while a text that is present but does not parse is
  // refused.
  const std::string text = line.amount.value_or("0");
  const std::optional<core::Decimal> amount = core::Decimal::parse_wire(text);
  if (!amount) {
    throw core::DomainError::validation("invalid amount in template " + template_id + ": " +
                                        core::amount_form_reason(text));
  }
  out.amount = *amount;
  return out;
}

}  // namespace

std::int64_t book_template(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& template_id, const std::string& journal_id, const std::string& lines,
                           core::Date date, storage::DbTransaction& db) {
  std::vector<TemplateLine> template_lines;
  try {
    template_lines = json::read_stored<std::vector<TemplateLine>>(lines);
  } catch (const json::JsonError& e) {
    // Unreadable lines are stored data gone wrong rather than a caller's bad input, hence a
    // storage error instead of a validation error.
    throw core::DomainError::storage("template lines invalid: " + e.message);
  }
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = journal_id;
  tx.description = "Vaste boeking \u2014 " + template_id;
  tx.date = date;
  for (const TemplateLine& line : template_lines) {
    // Numbers follow from the lines already added, so they run 1, 2, 3 in the template's order.
    tx.lines.push_back(line_of(line, static_cast<std::int64_t>(tx.lines.size()) + 1, date, template_id));
  }
  // The lookup gets the caller's transaction, so it reads within the same unit as the posting.
  const journal::PeriodKey period = journal::period_of_date(storage, company_id, date, &db);
  tx.fiscal_year = period.fiscal_year;
  tx.period_number = period.period_number;
  return journal::JournalService(storage).post_transaction(tx, &db);
}

std::int64_t book_template_now(const storage::SqliteStorage& storage, const std::string& company_id,
                               const std::string& id) {
  // The template is read inside the posting's transaction, so what is booked is what it says now.
  storage::DbTransaction db = storage.begin();
  const std::optional<TemplateToBook> found = template_to_book(storage, company_id, id);
  if (!found) throw core::DomainError::not_found("BookingTemplate", id);
  const std::int64_t booked =
      book_template(storage, company_id, id, found->journal_id, found->lines, core::today_local(), db);
  // Reached only when the posting succeeded: a missing template or a refused posting throws before
  // it, and nothing is committed.
  db.commit();
  return booked;
}

}  // namespace brevanto::templates
