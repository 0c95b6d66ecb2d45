/*
 * Runs the demo seeding's SQL on a connection the caller hands in: a fixed list of deletes for one
 * company, an existence check and one insert. Nothing here begins or commits a transaction, so the
 * caller's transaction decides whether the deletes and the insert last. The insert does not look
 * for a taken id itself; template_exists is there to be asked first.
 */
#include "demo/store.h"

#include <array>
#include <string_view>

namespace brevanto::demo {
namespace {

// Children before parents, so no foreign key of the company's own rows stands in the way.
constexpr std::array<std::string_view, 6> kWipeStatements = {
    "DELETE FROM transaction_lines WHERE company_id = ?1",
    "DELETE FROM transactions WHERE company_id = ?1",
    "DELETE FROM booking_templates WHERE company_id = ?1",
    "DELETE FROM relations WHERE company_id = ?1",
    "DELETE FROM journals WHERE company_id = ?1",
    "DELETE FROM ledger_accounts WHERE company_id = ?1",
};

constexpr std::string_view kTemplateExists = "SELECT COUNT(*) FROM booking_templates WHERE id = ?1";

// The literals 1, 'monthly' and 1 fill is_recurring, recurrence_interval and recurring_day. ?1 to
// ?8 follow the argument order in insert_recurring_template, so both lists must change together.
constexpr std::string_view kInsertRecurringTemplate =
    "INSERT INTO booking_templates (id, company_id, name, description, journal_id, lines, relation_id, "
    "is_recurring, recurrence_interval, recurring_day, next_run_date) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, 'monthly', 1, ?8)";

}  // namespace

void wipe_bookkeeping(storage::Connection& conn, const std::string& company_id) {
  for (const std::string_view statement : kWipeStatements) storage::execute(conn, statement, company_id);
}

bool template_exists(storage::Connection& conn, const std::string& template_id) {
  return storage::query_int(conn, kTemplateExists, template_id) > 0;
}

void insert_recurring_template(storage::Connection& conn, const RecurringTemplate& tpl) {
  storage::execute(conn, kInsertRecurringTemplate, tpl.id, tpl.company_id, tpl.name, tpl.description,
                   tpl.journal_id, tpl.lines_json, tpl.relation_id, tpl.next_run_date);
}

}  // namespace brevanto::demo
