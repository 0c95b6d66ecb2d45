#include <spdlog/spdlog.h>

#include <algorithm>

#include "access/company_members.h"
#include "access/store.h"
#include "audit/writer.h"
#include "companies/creation.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "core/unicode.h"
#include "scenarios/copy.h"
#include "scenarios/scenarios.h"
#include "storage/statistics.h"

namespace brevanto::scenarios {
namespace {

using core::DomainError;

constexpr std::string_view kParent = "SELECT name, is_scenario FROM companies WHERE id = ?1";
// The parent is read again inside the transaction: a parent removed since the check inserts
// nothing.
constexpr std::string_view kParentDetails =
    "SELECT tax_registration_country, tax_ident, street, city, postal_code, country FROM companies WHERE id = ?1";

// The message a failure carries: the database's own text of a storage error.
std::string message_of(const std::exception& e) {
  if (const auto* domain = dynamic_cast<const DomainError*>(&e)) {
    if (domain->kind() == DomainError::Kind::Storage) return domain->text();
  }
  return e.what();
}

// How a table's rows are sliced, and how the copy reads a slice: a booking by its number with
// its lines, through their indexes; another table by rowid, through the table itself, so that
// no statistics can make the copy search an index for a range of rowids.
struct SliceKey {
  std::string_view column;
  std::string_view access;
};

SliceKey slice_key(std::string_view table) {
  if (table == "transactions") return {"id", "INDEXED BY idx_transactions_year_posted"};
  if (table == "transaction_lines") return {"transaction_id", "INDEXED BY sqlite_autoindex_transaction_lines_1"};
  return {"rowid", "NOT INDEXED"};
}

std::string audit_details(const std::string& label, const std::vector<std::pair<std::string, std::uint64_t>>& rows) {
  std::string list;
  for (const auto& [table, count] : rows) {
    if (!list.empty()) list += ", ";
    list += "\"" + table + ":" + std::to_string(count) + "\"";
  }
  return "label='" + label + "' tables=[" + list + "]";
}

}  // namespace

std::string sanitize_key_param(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '|', ';');
  std::replace(out.begin(), out.end(), '&', '+');
  return out;
}

std::uint64_t copy_tenant_table(storage::Connection& conn, std::string_view table, const std::string& parent_id,
                                const std::string& scenario_id, CopySlice slice) {
  if (std::find(SCENARIO_TABLES.begin(), SCENARIO_TABLES.end(), table) == SCENARIO_TABLES.end()) {
    throw DomainError::storage("copy_tenant_table: '" + std::string(table) + "' niet in scenario-whitelist");
  }
  // The live column list, so that columns added by later migrations are copied too.
  std::vector<std::string> columns;
  storage::query(conn, "PRAGMA table_info(" + quoted(table) + ")",
                 [&](const storage::Row& row) { columns.push_back(row.text("name")); });
  if (columns.empty()) throw DomainError::storage("table_info leeg voor '" + std::string(table) + "'");
  if (std::find(columns.begin(), columns.end(), "company_id") == columns.end()) {
    throw DomainError::storage("'" + std::string(table) + "' heeft geen company_id-kolom");
  }
  std::string column_list;
  std::string select_list;
  for (const std::string& column : columns) {
    const std::string separator = column_list.empty() ? "" : ", ";
    column_list += separator + scenarios::quoted(column);
    select_list += separator + (column == "company_id" ? "?1" : scenarios::quoted(column));
  }
  const SliceKey key = slice_key(table);
  const std::string sql = "INSERT INTO " + quoted(table) + " (" + column_list + ") SELECT " + select_list + " FROM " +
                          quoted(table) + " " + std::string(key.access) + " WHERE company_id = ?2 AND " +
                          std::string(key.column) + " > ?3 AND " + std::string(key.column) + " <= ?4";
  try {
    storage::execute(conn, sql, scenario_id, parent_id, slice.after, slice.up_to);
  } catch (const std::exception& e) {
    throw DomainError::validation("error.scenario.copy_failed|table=" + std::string(table) +
                                  "&detail=" + sanitize_key_param(message_of(e)));
  }
  return static_cast<std::uint64_t>(conn.changes());
}

CreatedScenario create_scenario(const storage::SqliteStorage& storage, const std::string& parent_id,
                                const std::string& label, const OptText& note, const OptText& created_by) {
  const std::string trimmed(core::trim(label));
  if (trimmed.empty()) throw DomainError::validation("error.scenario.empty_label");

  std::vector<std::int64_t> bounds;
  CreatedScenario created;
  {
    // The parent is judged inside the transaction that writes the scenario.
    storage::DbTransaction tx = storage.begin();
    storage::Connection& conn = tx.conn();
    std::optional<std::string> parent_name;
    bool parent_is_scenario = false;
    storage::query(
        conn, kParent,
        [&](const storage::Row& row) {
          parent_name = row.opt_text("name").value_or("");
          parent_is_scenario =
              row.type("is_scenario") == storage::ColumnType::Integer && row.integer("is_scenario") != 0;
        },
        parent_id);
    if (!parent_name) {
      conn.confirm_company_miss();
      throw DomainError::not_found("Company", parent_id);
    }
    if (parent_is_scenario) throw DomainError::validation("error.scenario.parent_is_scenario");

    created.scenario_id = parent_id + "__scn_" + companies::scenario_id_stamp(core::now());
    created.name = *parent_name + " \u2014 " + trimmed;
    created.parent_company_id = parent_id;
    created.label = trimmed;
    const std::string created_at = core::format_rfc3339_utc(core::now());

    companies::check_company_id(created.scenario_id, "company_id");

    companies::NewCompany scenario;
    scenario.id = created.scenario_id;
    scenario.name = created.name;
    scenario.id_field = "company_id";
    scenario.is_scenario = true;
    scenario.parent_company_id = parent_id;
    scenario.scenario_label = trimmed;
    scenario.scenario_note = note;
    scenario.scenario_created_at = created_at;
    scenario.scenario_created_by = created_by;
    bool parent_found = false;
    storage::query(
        conn, kParentDetails,
        [&](const storage::Row& row) {
          parent_found = true;
          scenario.tax_registration_country = row.opt_text("tax_registration_country");
          scenario.tax_ident = row.opt_text("tax_ident");
          scenario.street = row.opt_text("street");
          scenario.city = row.opt_text("city");
          scenario.postal_code = row.opt_text("postal_code");
          scenario.country = row.opt_text("country");
        },
        parent_id);
    if (!parent_found) throw DomainError::validation("error.scenario.company_insert_no_rows");
    // Whoever works in the parent works in the scenario with the same groups. The creator is made
    // its administrator only when already one: any user of the parent may make a scenario, and
    // an "Admin" membership anywhere opens every company.
    const OptText admin_creator = created_by && access::is_system_admin(conn, *created_by) ? created_by : std::nullopt;
    try {
      companies::insert_new_company(conn, scenario, admin_creator);
    } catch (const std::exception& e) {
      throw DomainError::validation("error.scenario.company_insert_failed|detail=" + sanitize_key_param(message_of(e)));
    }
    access::take_over_members(conn, access::MemberSource::Live, parent_id, created.scenario_id);
    mark_copy_started(conn, created.scenario_id);
    bounds = read_copy_bounds(conn, parent_id);
    tx.commit();
  }
  try {
    created.rows_copied = copy_in_batches(storage, parent_id, created.scenario_id, bounds);
  } catch (...) {
    // What was copied goes again; should that fail too, the mark keeps the scenario hidden and
    // the next start removes it.
    try {
      remove_copy(storage, created.scenario_id);
    } catch (const std::exception& e) {
      core::module_logger("brevanto")->error("scenario {}: removing the half-made copy failed: {}",
                                              created.scenario_id, e.what());
    }
    throw;
  }

  audit::insert_audit_log(storage, parent_id, "scenario_create", "company", created.scenario_id,
                          audit_details(trimmed, created.rows_copied));
  storage::refresh_statistics(storage);  // the copied tables may have doubled
  return created;
}

}  // namespace brevanto::scenarios
