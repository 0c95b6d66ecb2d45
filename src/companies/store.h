#pragma once
// The company rows: creating the installation's own companies, removing a company with
// everything it owns, reading companies for the lists and the dashboard, and the writes of a
// company's creation and change (company_admin.h holds their rules). Unless said otherwise a
// failing statement throws DomainError::storage.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "companies/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// Creates the company row when missing; never changes an existing row. The row alone: for the
// installation's own companies at start-up. Every other company is made by creation.h.
void ensure_company(const storage::SqliteStorage& storage, const std::string& id, const std::string& name);

// Removes a company and every row that belongs to it, all or nothing: the rows of every table
// with a company_id (tables added later too) and the mailbox attachments of its messages.
// An unknown company changes nothing.
void purge_company(const storage::SqliteStorage& storage, const std::string& company_id);

// The company's name; nothing when it has no row.
std::optional<std::string> company_name(const storage::SqliteStorage& storage, const std::string& company_id);

// ---- reading ----

// Every company but "system" (the exact id; "System" is listed): real companies before
// scenarios, each by name in byte order.
std::vector<CompanySummary> list_company_rows(const storage::SqliteStorage& storage);
// The company, unless it is "system"; kvk_number is nothing when its setting is missing, empty
// or cannot be read. A miss on a damaged file throws its storage error.
std::optional<CompanyDetail> find_company(const storage::SqliteStorage& storage, const std::string& id);

// The dashboard's companies: every one that is no scenario and not "system", by name in byte
// order, with their counts still zero.
std::vector<DashboardItem> dashboard_rows(const storage::SqliteStorage& storage);
// Bookings by review status of each listed company that has any; one grouped query.
std::map<std::string, ReviewCounts> review_counts(const storage::SqliteStorage& storage,
                                                  const std::vector<std::string>& company_ids);
// Minutes of time registered by each listed company that has any, on dates whose first seven
// characters are month_key ("%Y-%m"); one grouped query.
std::map<std::string, std::int64_t> minutes_in_month(const storage::SqliteStorage& storage,
                                                     const std::vector<std::string>& company_ids,
                                                     const std::string& month_key);
// The company's rows in the core tables that a purge reports.
PurgeCounts count_company_rows(const storage::SqliteStorage& storage, const std::string& id);

// ---- writing, on the caller's connection ----

// A miss on a damaged file throws its storage error (Connection::confirm_company_miss).
bool company_exists(storage::Connection& conn, const std::string& id);

// The settings a company has from its creation (its mailbox filter mode), where it has none yet:
// so that no later start has to write them.
void add_company_settings(storage::Connection& conn, const std::string& id);

// The details a company change writes. An empty name keeps the stored name; an outer
// nullopt keeps the column, an inner one writes NULL; the countries are kept when nullopt.
struct CompanyColumns {
  std::string name;
  std::optional<std::optional<std::string>> tax_ident;
  std::optional<std::optional<std::string>> street;
  std::optional<std::optional<std::string>> city;
  std::optional<std::optional<std::string>> postal_code;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> country;
};
// Whether the company row exists (and was written).
bool update_company_columns(storage::Connection& conn, const std::string& id, const CompanyColumns& columns);
void write_company_kvk(storage::Connection& conn, const std::string& id, const std::string& kvk);
// Whether the company row exists (and was written).
bool write_workflow(storage::Connection& conn, const std::string& id, const std::string& status,
                    const std::string& at, const OptText& by, const OptText& note);

}  // namespace brevanto::companies
