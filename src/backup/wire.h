#pragma once
// Request bodies and replies of the backup routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/folder.h"
#include "backup/manual.h"
#include "backup/preview.h"
#include "backup/staging.h"
#include "json/record.h"

namespace brevanto::backup {

using OptText = std::optional<std::string>;

// A file name of the backup folder as a body names it. The reader takes any text; every
// route resolves it through check_backup_filename (folder.h), which refuses a name with a
// folder separator ("/", "\", ":"), a NUL byte or ".." anywhere, or the empty name, with the
// JSON reply "error.backup.invalid_filename" before any file is touched, so no body can point
// a file operation outside the backup folder.
struct BackupFileName {
  std::string value;

  friend bool operator==(const BackupFileName&, const BackupFileName&) = default;
};

bool is_bare_file_name(std::string_view name);

// Names one file of the backup folder; the password opens an encrypted one where a route
// reads it.
struct BackupFileBody {
  BackupFileName filename;
  OptText password;

  friend bool operator==(const BackupFileBody&, const BackupFileBody&) = default;
};

struct RestoreAsScenarioBody {  // POST /settings/backup/restore-as-scenario
  BackupFileName filename;
  OptText password;
  OptText source_company_id;

  friend bool operator==(const RestoreAsScenarioBody&, const RestoreAsScenarioBody&) = default;
};

// The replies.
struct BackupMade {  // POST /settings/backup-now
  ManualBackup made;
};

struct BackupDeleted {
  std::string filename;
};

// A restore waiting for the next start: the file it came from and where it waits.
struct RestoreStaged {
  std::string filename;
  StagedRestore staged;
};

// The rows copied per table, in copy order, written as one object {table: rows}.
struct RowsPerTable {
  std::vector<std::pair<std::string, std::int64_t>> tables;
};

struct ScenarioRestored {  // POST /settings/backup/restore-as-scenario
  std::string scenario_id;
  std::string parent_company_id;
  std::string label;
  std::string source_company_in_backup;
  RowsPerTable rows_copied;
};

}  // namespace brevanto::backup

namespace brevanto::json {

template <>
struct JsonCustom<backup::BackupFileName> {
  using Schema = std::string;
  static void read(Reader& r, backup::BackupFileName& out);
  static void write(Writer& w, const backup::BackupFileName& name);
};

template <>
struct JsonRecord<backup::BackupFileBody> {
  using T = backup::BackupFileBody;
  static constexpr std::string_view name = "BackupFileBody";
  static constexpr MemberDesc members[] = {
      field<&T::filename>("filename"),
      field<&T::password>("password"),
  };
};

template <>
struct JsonRecord<backup::ManualBackup> {
  using T = backup::ManualBackup;
  static constexpr std::string_view name = "ManualBackup";
  static constexpr MemberDesc members[] = {
      field<&T::file>("file"),
      field<&T::bytes>("bytes"),
      field<&T::encrypted>("encrypted"),
      field<&T::duration_ms>("duration_ms"),
  };
};

template <>
struct JsonRecord<backup::BackupFileEntry> {
  using T = backup::BackupFileEntry;
  static constexpr std::string_view name = "BackupFileEntry";
  static constexpr MemberDesc members[] = {
      field<&T::filename>("filename"),
      field<&T::path>("path"),
      field<&T::bytes>("bytes"),
      field<&T::modified>("modified"),
  };
};

template <>
struct JsonRecord<backup::BackupListing> {
  using T = backup::BackupListing;
  static constexpr std::string_view name = "BackupListing";
  static constexpr MemberDesc members[] = {
      field<&T::backup_dir>("backup_dir"),
      field<&T::items>("items"),
  };
};

template <>
struct JsonRecord<backup::RestoreAsScenarioBody> {
  using T = backup::RestoreAsScenarioBody;
  static constexpr std::string_view name = "RestoreAsScenarioBody";
  static constexpr MemberDesc members[] = {
      field<&T::filename>("filename"),
      field<&T::password>("password"),
      field<&T::source_company_id>("source_company_id"),
  };
};

template <>
struct JsonRecord<backup::TableCount> {
  using T = backup::TableCount;
  static constexpr std::string_view name = "TableCount";
  static constexpr MemberDesc members[] = {
      field<&T::table>("table"),
      field<&T::backup>("backup"),
      field<&T::current>("current"),
      field<&T::delta>("delta"),
  };
};

template <>
struct JsonEnum<backup::SecretsKeyOrigin> {
  static constexpr std::string_view texts[] = {"none", "this_installation", "in_backup", "other"};
};

template <>
struct JsonRecord<backup::BackupPreview> {
  using T = backup::BackupPreview;
  static constexpr std::string_view name = "BackupPreview";
  static constexpr MemberDesc members[] = {
      field<&T::filename>("filename"),
      field<&T::bytes>("bytes"),
      field<&T::modified>("modified"),
      field<&T::tables>("tables"),
      field<&T::fiscal_years_backup>("fiscal_years_backup"),
      field<&T::fiscal_years_current>("fiscal_years_current"),
      field<&T::secrets_key>("secrets_key"),
      field<&T::secrets_note>("secrets_note"),
  };
};

template <>
struct JsonRecord<backup::BackupMade> {
  using T = backup::BackupMade;
  static constexpr std::string_view name = "BackupMade";
  static constexpr MemberDesc members[] = {constant<"ok">("status"), spread<&T::made>()};
};

template <>
struct JsonRecord<backup::BackupDeleted> {
  using T = backup::BackupDeleted;
  static constexpr std::string_view name = "BackupDeleted";
  static constexpr MemberDesc members[] = {constant<"deleted">("status"), written<&T::filename>("filename")};
};

template <>
struct JsonRecord<backup::StagedRestore> {
  using T = backup::StagedRestore;
  static constexpr std::string_view name = "StagedRestore";
  static constexpr MemberDesc members[] = {written<&T::bytes>("bytes"), written<&T::pending_path>("pending_path")};
};

template <>
struct JsonRecord<backup::RestoreStaged> {
  using T = backup::RestoreStaged;
  static constexpr std::string_view name = "RestoreStaged";
  static constexpr MemberDesc members[] = {
      constant<"pending">("status"),
      written<&T::filename>("filename"),
      spread<&T::staged>(),
      constant<"Sluit de applicatie en start opnieuw. Bij opstart wordt de backup geactiveerd.">("instruction"),
  };
};

template <>
struct JsonCustom<backup::RowsPerTable> {
  static constexpr std::string_view schema =
      R"({"type":"object","additionalProperties":{"type":"integer","minimum":0,"maximum":9223372036854775807}})";
  static void write(Writer& w, const backup::RowsPerTable& rows);
};

template <>
struct JsonRecord<backup::ScenarioRestored> {
  using T = backup::ScenarioRestored;
  static constexpr std::string_view name = "ScenarioRestored";
  static constexpr MemberDesc members[] = {
      constant<"created">("status"),
      written<&T::scenario_id>("scenario_id"),
      written<&T::parent_company_id>("parent_company_id"),
      written<&T::label>("label"),
      written<&T::source_company_in_backup>("source_company_in_backup"),
      written<&T::rows_copied>("rows_copied"),
  };
};

}  // namespace brevanto::json
