#pragma once
// The company rows: creating the installation's own companies, removing a company with
// everything it owns, reading a company's name, and the writes of an approved company change.

#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// Creates the company row when missing; never changes an existing row.
void ensure_company(const storage::SqliteStorage& storage, const std::string& id, const std::string& name);

// Removes a company and every row that belongs to it, all or nothing: the rows of every table
// with a company_id (tables added later too) and the mailbox attachments of its messages.
// An unknown company changes nothing.
void purge_company(const storage::SqliteStorage& storage, const std::string& company_id);

// The company's name; nothing when it has no row.
std::optional<std::string> company_name(const storage::SqliteStorage& storage, const std::string& company_id);

// An approved company change (the approvals apply it) writes through these, on the caller's
// connection.
void insert_company(storage::Connection& conn, const std::string& id, const std::string& name);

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

}  // namespace brevanto::companies
