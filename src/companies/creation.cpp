// The one road to a new company; see creation.h.

#include "companies/creation.h"

#include "access/catalogue.h"
#include "access/company_members.h"
#include "companies/store.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::companies {
namespace {

// The countries fall back to the columns' default, "NL".
constexpr std::string_view kInsertNewCompany =
    "INSERT INTO companies (id, name, tax_registration_country, tax_ident, street, city, postal_code, country, "
    "parent_company_id, is_scenario, scenario_label, scenario_note, scenario_created_at, scenario_created_by) "
    "VALUES (?1, ?2, COALESCE(?3, 'NL'), ?4, ?5, ?6, ?7, COALESCE(?8, 'NL'), ?9, ?10, ?11, ?12, ?13, ?14)";

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// Judges code points, not bytes: U+0085 is a control character, yet the byte 0x85 also occurs
// inside ordinary letters such as U+00C5 (C3 85). Trimming only shortens, so an equal size proves
// there is no white space at either end.
void check_company_id(std::string_view id, std::string_view field) {
  bool usable = !id.empty() && core::trim(id).size() == id.size();
  for (const char32_t c : core::decode_utf8(id)) {
    if (is_control(c) || c == U'/' || c == U'\\') usable = false;
  }
  if (!usable) throw core::DomainError::validation("error.company.invalid_id|field=" + std::string(field));
}

// The id is checked before the first write, and the refusal names c.id_field. The steps build on
// each other: the groups are seeded before the creator joins, because "Admin" is one of them.
// Nothing is committed here; a throw part-way leaves it to the caller's transaction to undo the
// earlier writes.
void insert_new_company(storage::Connection& conn, const NewCompany& c, const std::optional<std::string>& creator) {
  check_company_id(c.id, c.id_field);
  storage::execute(conn, kInsertNewCompany, c.id, c.name, c.tax_registration_country, c.tax_ident, c.street, c.city,
                   c.postal_code, c.country, c.parent_company_id, c.is_scenario ? 1 : 0, c.scenario_label,
                   c.scenario_note, c.scenario_created_at, c.scenario_created_by);
  // A scenario takes its parent's settings with its copy.
  if (!c.is_scenario) add_company_settings(conn, c.id);
  access::seed_company_groups(conn, c.id);
  if (creator) access::join_admin_group(conn, c.id, *creator);
}

// An existing id returns false before check_company_id runs, so a company already stored under an
// id that would now be refused raises no error. The creator is not added to an existing company
// either.
bool ensure_new_company(storage::Connection& conn, const std::string& id, const std::string& name,
                        std::string_view id_field, const std::optional<std::string>& creator) {
  if (company_exists(conn, id)) return false;
  NewCompany company;
  company.id = id;
  company.name = name;
  company.id_field = std::string(id_field);
  insert_new_company(conn, company, creator);
  return true;
}

}  // namespace brevanto::companies
