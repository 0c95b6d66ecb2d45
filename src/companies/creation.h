#pragma once
// The one road to a new company. Every way a company comes to be (the company route, an
// approved creation, a what-if scenario, an audit-file import, a restore as scenario, the demo
// seed) makes it here, so that it is usable from its first moment: in the same database
// transaction as its row it gets the five system groups with their default keys (the rows the
// start-up seeding would write, which then finds them and changes nothing) and its creator
// becomes a member of its "Admin" group.
//
//   check_company_id(body.id, "id");                      // before anything is written
//   storage::DbTransaction db = storage.begin();
//   insert_new_company(db.conn(), {.id = body.id, .name = body.name}, user_id);
//   db.commit();
//
// Start-up makes "default" and "system" itself (ensure_company): they have no creator.

#include <optional>
#include <string>
#include <string_view>

#include "companies/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// The columns of a new company row; what is absent takes the column's default.
struct NewCompany {
  std::string id;
  std::string name;
  // The request member the id comes from, named in a refusal of the id.
  std::string id_field = "id";
  // Master data (a scenario takes its parent's).
  OptText tax_registration_country;
  OptText tax_ident;
  OptText street;
  OptText city;
  OptText postal_code;
  OptText country;
  // A what-if scenario.
  bool is_scenario = false;
  OptText parent_company_id;
  OptText scenario_label;
  OptText scenario_note;
  OptText scenario_created_at;
  OptText scenario_created_by;
};

// An id a new company may take: not empty, without control characters (U+0000..U+001F,
// U+007F..U+009F), without "/" or "\", and without white space at either end. Refused with
// Validation "error.company.invalid_id|field=<field>", the field being the request member
// that carried it.
void check_company_id(std::string_view id, std::string_view field);

// Writes the company row (check_company_id first), its settings (add_company_settings; a
// scenario's come with its copy of its parent's), its five system groups with
// their default keys and, when there is a creator, the creator's membership of its "Admin" group, on the
// caller's connection inside its transaction. A taken id fails on the primary key
// (DomainError::storage).
void insert_new_company(storage::Connection& conn, const NewCompany& company,
                        const std::optional<std::string>& creator);

// insert_new_company with the id and name alone when no company has the id; an existing
// company stays as it is. Whether the company was made.
bool ensure_new_company(storage::Connection& conn, const std::string& id, const std::string& name,
                        std::string_view id_field, const std::optional<std::string>& creator);

}  // namespace brevanto::companies
