/*
 * Lists the scenarios of a parent, looks one up and removes one. Both lookups leave out a company
 * that still has a row in scenario_copies, so a half-made copy can be neither listed nor found
 * here. The ScenarioRow that find_scenario returns is what remove_scenario works from;
 * remove_scenario does not check again that the company is a scenario, so the lookup has to come
 * first.
 */
#include <filesystem>
#include <system_error>

#include "audit/writer.h"
#include "companies/store.h"
#include "core/error.h"
#include "scenarios/scenarios.h"

namespace brevanto::scenarios {
namespace {

using core::DomainError;

// The LEFT JOIN keeps a scenario whose creator has no row in users; its two creator columns are
// then NULL and list_scenarios falls back on the stored id.
constexpr std::string_view kList =
    "SELECT c.id, c.name, c.parent_company_id, c.scenario_label, c.scenario_note, c.scenario_created_at, "
    "c.scenario_created_by, u.display_name AS creator_display_name, u.username AS creator_username "
    "FROM companies c LEFT JOIN users u ON u.id = c.scenario_created_by "
    "WHERE c.is_scenario = 1 AND c.parent_company_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM scenario_copies s WHERE s.company_id = c.id) "
    "ORDER BY c.scenario_created_at DESC NULLS LAST";

// A scenario still being copied is not there yet.
constexpr std::string_view kScenario =
    "SELECT name, is_scenario, parent_company_id FROM companies c WHERE id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM scenario_copies s WHERE s.company_id = c.id)";
// Read before the purge, since the paths stand only in rows that the purge deletes.
constexpr std::string_view kDocumentFiles =
    "SELECT storage_path FROM documents WHERE company_id = ?1 AND storage_path IS NOT NULL AND storage_path <> ''";

}  // namespace

std::vector<ScenarioListItem> list_scenarios(const storage::SqliteStorage& storage, const std::string& parent_id) {
  std::vector<ScenarioListItem> items;
  storage::query(
      *storage.acquire(), kList,
      [&](const storage::Row& row) {
        ScenarioListItem item;
        item.id = row.opt_text("id").value_or("");
        item.name = row.opt_text("name").value_or("");
        item.parent_company_id = row.opt_text("parent_company_id");
        item.label = row.opt_text("scenario_label");
        item.note = row.opt_text("scenario_note");
        item.created_at = row.opt_text("scenario_created_at");
        item.created_by = row.opt_text("scenario_created_by");
        item.created_by_name = row.opt_text("creator_display_name");
        // The name falls back in two steps: without a display name the user name is taken, and
        // without a user row the raw created_by. With none of the three the field stays empty.
        if (!item.created_by_name) item.created_by_name = row.opt_text("creator_username");
        if (!item.created_by_name) item.created_by_name = item.created_by;
        items.push_back(std::move(item));
      },
      parent_id);
  return items;
}

// Selects by id alone and judges is_scenario afterwards, so that an ordinary company can be told
// apart from an unknown id.
ScenarioRow find_scenario(const storage::SqliteStorage& storage, const std::string& id) {
  std::optional<ScenarioRow> found;
  bool is_scenario = false;
  storage::query(
      *storage.acquire(), kScenario,
      [&](const storage::Row& row) {
        found = ScenarioRow{id, row.opt_text("name").value_or(""), row.opt_text("parent_company_id")};
        // SQLite columns can hold values of another type than declared, so the type is tested
        // before the integer is read; anything but the integer 1 counts as no scenario.
        is_scenario = row.type("is_scenario") == storage::ColumnType::Integer && row.integer("is_scenario") == 1;
      },
      id);
  // Must come before the other refusal: with no row is_scenario is still false, and an unknown id
  // would be reported as a company that is no scenario.
  if (!found) throw DomainError::not_found("Scenario", id);
  if (!is_scenario) throw DomainError::validation("error.scenario.not_a_scenario");
  return *found;
}

void remove_scenario(const storage::SqliteStorage& storage, const ScenarioRow& scenario, const OptText& user_id) {
  // Everything the scenario owns goes, not only the copied tables: the documents, staged bank
  // lines, time entries and the rest would otherwise stay under a company that is gone. The
  // files of documents kept outside the database go once their rows are gone; a file that
  // cannot be removed stays behind unreferenced, which harms nothing.
  std::vector<std::string> files;
  storage::query(
      *storage.acquire(), kDocumentFiles,
      [&](const storage::Row& row) { files.push_back(row.text_at(0).value_or("")); }, scenario.id);
  // When the purge throws, no file has been touched yet, so no remaining document row loses its
  // file.
  companies::purge_company(storage, scenario.id);
  for (const std::string& file : files) {
    // The overload with an error code reports a failed removal instead of throwing, so one
    // stubborn file stops neither the rest of the loop nor the audit row.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  // Gives user=Some("u1") for the user id u1 and user=None without one.
  const std::string user = user_id ? "Some(\"" + *user_id + "\")" : std::string("None");
  audit::insert_audit_log(storage, scenario.parent_company_id.value_or("default"), "scenario_delete", "company",
                          scenario.id, "user=" + user);
}

}  // namespace brevanto::scenarios
