// Creation, change and purge of a company; see company_admin.h.

#include "companies/company_admin.h"

#include "companies/creation.h"
#include "companies/fiscal_year.h"
#include "companies/store.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::companies {
namespace {

using core::DomainError;

// Absent and blank both come out as no value, so a caller that must tell them apart has to look
// before calling, as columns_of does.
OptText trimmed_or_null(const OptText& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = core::trim(*value);
  return trimmed.empty() ? OptText() : OptText(std::string(trimmed));
}

// What a payload changes; a member that is absent keeps the stored value.
CompanyColumns columns_of(const CompanyPayload& p) {
  // Two levels of optional: an empty outer one keeps the stored value, an outer one holding
  // nothing clears it. Absent gives the first, "  " the second, " Delft " the text "Delft".
  // Without the early return an absent member would clear its column.
  const auto given = [](const OptText& value) -> std::optional<OptText> {
    if (!value) return std::nullopt;
    return trimmed_or_null(value);
  };
  CompanyColumns columns;
  columns.name = std::string(core::trim(p.name));
  columns.tax_ident = given(p.tax_ident);
  columns.street = given(p.street);
  columns.city = given(p.city);
  columns.postal_code = given(p.postal_code);
  // One level only, so a blank country counts as absent and the stored one stays.
  columns.tax_registration_country = trimmed_or_null(p.tax_registration_country);
  columns.country = trimmed_or_null(p.country);
  return columns;
}

// False when the company has no row.
bool write_change(storage::Connection& conn, const std::string& id, const CompanyColumns& columns,
                  const OptText& kvk_number) {
  // The row comes first: for an unknown company this returns before a setting is written for an id
  // without a row.
  if (!update_company_columns(conn, id, columns)) return false;
  if (kvk_number) write_company_kvk(conn, id, std::string(core::trim(*kvk_number)));
  return true;
}

}  // namespace

// Compares the id untrimmed; check_new_company trims before it calls this.
void refuse_reserved_system(std::string_view id) {
  if (core::ascii_lower(id) == "system") throw DomainError::validation("error.company.reserved_system");
}

// The order decides the message: " System " is refused as reserved, although its outer spaces
// would also fail check_company_id.
void check_new_company(std::string_view id, std::string_view name) {
  if (core::is_blank(id) || core::is_blank(name)) throw DomainError::validation("error.company.id_name_required");
  refuse_reserved_system(core::trim(id));
  check_company_id(id, "id");
}

void create_company(const storage::SqliteStorage& storage, const CompanyPayload& company,
                    const std::optional<std::string>& creator) {
  check_new_company(company.id, company.name);
  const std::int32_t fiscal_year = static_cast<std::int32_t>(core::today_local().year());
  CompanyColumns details = columns_of(company);
  details.name.clear();  // the row keeps the name as given
  // Writers take turns on their transactions, so the look and the insert see one state.
  storage::DbTransaction db = storage.begin();
  if (company_exists(db.conn(), company.id)) throw DomainError::validation("error.company.exists");
  NewCompany row;
  row.id = company.id;
  row.name = company.name;
  insert_new_company(db.conn(), row, creator);
  // The result needs no check, since the row was inserted just above on the same connection.
  write_change(db.conn(), company.id, details, company.kvk_number);
  // Joins the open transaction, so a year that is refused or an insert that fails undoes the
  // company as well.
  create_fiscal_periods(storage, company.id, fiscal_year, &db);
  db.commit();
}

void update_company(const storage::SqliteStorage& storage, const std::string& id, const CompanyPayload& change) {
  refuse_reserved_system(id);
  storage::DbTransaction db = storage.begin();
  // An unknown id throws before the commit, with nothing written.
  if (!write_change(db.conn(), id, columns_of(change), change.kvk_number)) throw DomainError::not_found("Company", id);
  db.commit();
}

PurgeCounts purge(const storage::SqliteStorage& storage, const std::string& id) {
  refuse_reserved_system(id);
  // Exact match, unlike the reserved "system", which is refused in any letter case.
  if (id == "default") throw DomainError::validation("error.company.reserved_default");
  // Counted before the purge, because afterwards there are no rows left to count.
  const PurgeCounts counts = count_company_rows(storage, id);
  purge_company(storage, id);
  return counts;
}

}  // namespace brevanto::companies
