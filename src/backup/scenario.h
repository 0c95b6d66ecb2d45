#pragma once
// One company of a backup brought back as a new what-if scenario company beside the live
// books: its rows of fifteen fixed tables are copied, under the new company's id, out of the
// backup attached to the live database. The live company's own rows are never touched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::backup {

struct ScenarioRestore {
  std::string scenario_id;        // source + "__bak_" + UTC "%Y%m%d_%H%M%S"
  std::string parent_company_id;  // the source company
  std::string label;              // "Backup " + the file name
  // Rows copied per table, every one of the fifteen in copy order (0 for a skipped table).
  std::vector<std::pair<std::string, std::int64_t>> rows_copied;
};

// Admits the named backup (listed_backup_source, admit_backup), and copies the source company
// (default "default") out of it into a new scenario company whose parent is the live company of
// that id (created with the backup's name when missing, by the companies' one road with the creator
// as its administrator; it stays even if the copy fails). The copy goes in steps, each a short
// database transaction of its own, so that other writers wait for one step at most: first the
// scenario's company row, made by the companies' one road too (its system groups, the creator
// in "Admin") with the groups, memberships and company links that the backup's company gives
// users who have an account here, and marked as being copied (scenarios/copy.h: listed nowhere
// and refused to every request); then each table in batches (scenarios.h: kFirstCopyBatchRows);
// last the mark taken away. A failure removes what was copied, and a half-made scenario that a
// failed removal or the end of the process leaves is removed by the next start: the scenario is
// made whole or not at all. A table that the backup lacks, or that has no company_id there, is
// skipped; columns are those both sides have. Writes the audit row
// "backup_restore_as_scenario". Throws Validation
// "error.company.invalid_id|field=source_company_id" before anything else,
// "error.backup.source_company_not_in_backup|company=<id>", and Storage ("temp-file: ",
// "acquire: ", "attach backup: ", "backup companies: ", "ensure parent: ", "begin: ",
// "scenario-company: ", "scenario-members: ", "copy '<table>': ", "commit: " + the cause); a
// second restore of the same company within one second fails on the company id (a unique
// constraint).
ScenarioRestore restore_backup_as_scenario(const storage::SqliteStorage& storage,
                                           const std::filesystem::path& database_path, std::string_view filename,
                                           const std::optional<std::string>& password,
                                           const std::string& source_company_id,
                                           const std::optional<std::string>& creator);

}  // namespace brevanto::backup
