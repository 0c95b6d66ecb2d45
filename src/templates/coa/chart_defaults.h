#pragma once
// What a chart gives a company besides its accounts and journals, so that every road that
// books works on the chart from the start: the VAT codes its accounts propose, and the
// company's settings that name an account or journal, pointed at the chart's own where the
// value in force names what the company lacks.

#include <optional>
#include <set>
#include <string>

#include "storage/sqlite_storage.h"
#include "templates/coa/model.h"

namespace brevanto::coa {

// Runs inside the apply's transaction (conn), after its accounts and journals, so it sees
// them. Adds each VAT code that a selected account proposes and the company lacks, with the
// chart's VAT accounts, when its id tells its rate ("21uit", "9in", "0uit", "verlegd"); a code
// whose accounts the company does not have is left out. Then, for each setting that names an
// account, a list of accounts or a journal: a value the company set itself stays, and so does
// an installation-wide value that names only what the company has; the built-in default, or a
// value naming what the company lacks, gives way to the chart's account or journal for that
// role, when the chart has one (a chart without stock leaves the margin stock setting alone).
// Applying again changes nothing. Throws DomainError::storage.
void apply_chart_defaults(const storage::SqliteStorage& storage, storage::Connection& conn,
                          const std::string& company_id, const Template& t,
                          const std::optional<std::set<std::string>>& selection);

}  // namespace brevanto::coa
