#pragma once
// What-if scenario companies: a copy of a company's books in fifteen fixed tables under a new
// company row marked is_scenario, listed per parent, compared with the parent, and removed
// whole. Which caller may do this is judged by the routes; these functions only act.
//
//   const CreatedScenario s = create_scenario(storage, "acme", "  Lening  ", std::nullopt, user);
//   // s.scenario_id == "acme__scn_20250131_142501", s.name == "Acme BV — Lening"
//
// Failing statements throw DomainError::storage with the database's message unless said
// otherwise.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companies/scenario_tables.h"
#include "storage/sqlite_storage.h"

namespace brevanto::scenarios {

using OptText = std::optional<std::string>;

using companies::SCENARIO_TABLES;

// The text with "|" as ";" and "&" as "+", so that it can stand as a parameter value of a
// message key ("error.x|name=value&name=value").
std::string sanitize_key_param(std::string_view text);

// A slice of a table's rows by key, both ends of (after, up_to]: the booking number for the
// bookings and their lines (a booking goes with its lines), the rowid for the other tables.
struct CopySlice {
  std::int64_t after = 0;
  std::int64_t up_to = 0;
};

// Copies the parent's rows of one table of SCENARIO_TABLES whose key lies in the slice to the
// scenario, on the caller's connection inside its transaction, by the table's live column
// list; the number of rows. Throws Storage for a table outside the list, without columns or
// without company_id, and Validation "error.scenario.copy_failed|table=<t>&detail=<message>"
// when the copy fails.
std::uint64_t copy_tenant_table(storage::Connection& conn, std::string_view table, const std::string& parent_id,
                                const std::string& scenario_id, CopySlice slice);

struct CreatedScenario {
  std::string scenario_id;
  std::string name;
  std::string parent_company_id;
  std::string label;                                               // trimmed
  std::vector<std::pair<std::string, std::uint64_t>> rows_copied;  // every table, in copy order
};

// Creates the scenario of parent_id (already admitted by the caller): in one database
// transaction the company row through the companies' one road (its system groups; the creator
// in "Admin" when already an administrator) with the parent's groups, memberships and company
// links (access/company_members.h); then the copies of every table in batches
// (kFirstCopyBatchRows below), each batch a short database transaction of its own, so that
// other writers wait for one batch at most. Until the last batch has committed the scenario is
// marked as being copied (scenario_copies): listed nowhere and refused to every request. A
// failure removes what was copied, or nothing: all or nothing as seen from outside. The copy is
// of the parent's books as they were when it began; bookings made meanwhile are not taken, a
// booking changed meanwhile is taken whole, before or after its change.
// Refused in this order: a blank label "error.scenario.empty_label"; NotFound "Company"; a
// parent that is a scenario "error.scenario.parent_is_scenario"; an id no company may take
// "error.company.invalid_id|field=company_id"; a failing company insert
// "error.scenario.company_insert_failed|detail=<message>" (two creations in one second share
// an id), none inserted "error.scenario.company_insert_no_rows"; and copy_tenant_table's
// refusals. Writes the audit row "scenario_create" under the parent after the last batch.
CreatedScenario create_scenario(const storage::SqliteStorage& storage, const std::string& parent_id,
                                const std::string& label, const OptText& note, const OptText& created_by);

// The batches of a copy (and of the removal of a half-made one): the first takes
// kFirstCopyBatchRows rows of a table (a booking is never split from its lines); each next one
// is sized from the last so that it takes about kCopyBatchTarget, at most twice as many rows,
// and between kMinCopyBatchRows and kMaxCopyBatchRows. The other writers wait for one batch
// at most (and now and then for the write-ahead log to be copied back), however fast or busy
// the machine. Every batch writes again the index pages of the scenario it changes, so fewer,
// larger batches copy faster: the target is as long as keeps those waits under a second.
inline constexpr std::int64_t kFirstCopyBatchRows = 1000;
inline constexpr std::int64_t kMinCopyBatchRows = 100;
inline constexpr std::int64_t kMaxCopyBatchRows = 50'000;
inline constexpr std::chrono::milliseconds kCopyBatchTarget{400};

// Whether the company is a scenario whose copy has not finished (or was cut off). Throws Storage.
bool copy_in_progress(const storage::SqliteStorage& storage, std::string_view company_id);
// The scenarios whose copy has not finished, for a request that names many companies. Throws Storage.
std::set<std::string> companies_being_copied(const storage::SqliteStorage& storage);

// Removes the scenarios whose copy was cut off by the end of the process, with every row they
// own, in short batches; for the start-up, before anything else writes. Logs what it removes;
// never throws.
void remove_unfinished_scenarios(const storage::SqliteStorage& storage);

struct ScenarioListItem {
  std::string id;
  std::string name;
  OptText parent_company_id;
  OptText label;
  OptText note;
  OptText created_at;
  OptText created_by;
  OptText created_by_name;  // display name, else user name, else created_by
};

// The parent's scenarios, newest first, those without a creation time last.
std::vector<ScenarioListItem> list_scenarios(const storage::SqliteStorage& storage, const std::string& parent_id);

struct ScenarioRow {
  std::string id;
  std::string name;
  OptText parent_company_id;
};

// The scenario of that id. NotFound "Scenario" when no company has the id or the scenario is
// still being copied; Validation "error.scenario.not_a_scenario" for a company that is no scenario.
ScenarioRow find_scenario(const storage::SqliteStorage& storage, const std::string& id);

// Removes the scenario (found by find_scenario) with every row it owns in any table, in one
// transaction, and then the files of its documents kept outside the database; writes the audit
// row "scenario_delete" under its parent ("default" without one).
void remove_scenario(const storage::SqliteStorage& storage, const ScenarioRow& scenario, const OptText& user_id);

}  // namespace brevanto::scenarios
