#pragma once
// The demo seeding's own statements, on the caller's connection (inside its transaction).
// A failing statement throws DomainError::storage.

#include <string>

#include "core/date.h"
#include "storage/sqlite.h"

namespace brevanto::demo {

// Deletes the company's transaction lines, transactions, booking templates, relations,
// journals and ledger accounts, in this order.
void wipe_bookkeeping(storage::Connection& conn, const std::string& company_id);

// A booking template of that id exists in any company (template ids are unique in the table).
bool template_exists(storage::Connection& conn, const std::string& template_id);

struct RecurringTemplate {
  std::string id;
  std::string company_id;
  std::string name;
  std::string description;
  std::string journal_id;
  std::string lines_json;
  std::string relation_id;
  core::Date next_run_date;
};

// Inserts the template as recurring monthly on day 1.
void insert_recurring_template(storage::Connection& conn, const RecurringTemplate& tpl);

}  // namespace brevanto::demo
