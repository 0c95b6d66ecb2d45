#pragma once
// Creating, changing and purging a company: the rules and writes that the company routes and
// an approved company change share, so that both roads are one code. The routes ask the
// approval gate between their checks and the write:
//
//   check_new_company(body.id, body.name);                   // refused before the gate
//   if (gate holds the creation) answer pending_approval;   // nothing written
//   create_company(storage, {body.id, body.name}, user_id);
//
// Refusals are DomainError::validation with the message key; a failed write is
// DomainError::storage and leaves nothing half-written.

#include <optional>
#include <string>
#include <string_view>

#include "companies/model.h"
#include "companies/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// "error.company.reserved_system" for the id "system" in any ASCII letter case.
void refuse_reserved_system(std::string_view id);
// "error.company.id_name_required" when the trimmed id or name is empty, then the reserved id
// (trimmed), then an id no company may take (check_company_id, field "id").
void check_new_company(std::string_view id, std::string_view name);

// Creates the company with the id and name as given and whatever details the payload carries
// (as a change writes them) through the companies' one road (creation.h: system groups, the
// creator in "Admin"), and opens the twelve periods of the current local year, all in one
// database transaction. Refused: the checks of check_new_company, and "error.company.exists"
// for an id that exists (judged inside the transaction, so of two creations of one id at the
// same moment the second is refused).
void create_company(const storage::SqliteStorage& storage, const CompanyPayload& company,
                    const std::optional<std::string>& creator);

// Changes the company from a change payload, the row and its setting company_kvk in one
// database transaction. Texts are trimmed; a blank name or country keeps the stored one; a
// blank tax_ident, street, city or postal_code clears it; absent members keep their value;
// a kvk_number that is given is written, blank as the empty text. The payload's id does not
// count. Refused: the reserved id; NotFound "Company" for an unknown id.
void update_company(const storage::SqliteStorage& storage, const std::string& id, const CompanyPayload& change);

// Counts the company's rows in the core tables, then removes the company with everything it
// owns (purge_company: all or nothing). Refused: the reserved id, and "default"
// ("error.company.reserved_default"), which holds the installation-wide settings and the
// groups through which administrators hold their rights. An unknown id purges nothing and
// counts zeros.
PurgeCounts purge(const storage::SqliteStorage& storage, const std::string& id);

}  // namespace brevanto::companies
