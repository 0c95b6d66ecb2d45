#pragma once
// The check, after the migrations, that every table of TENANT_TABLES has its company
// trigger trg_<table>_company_fk.

namespace brevanto::storage {

class Connection;

// Logs a warning for every table of TENANT_TABLES whose trigger is missing. Never throws:
// when the trigger names cannot be read, every table counts as missing its trigger.
void check_company_triggers(Connection& conn);

}  // namespace brevanto::storage
