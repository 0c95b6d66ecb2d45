/*
 * Describes how the answers on version, restart, country profile and monitoring look as JSON. Each
 * answer type has a JsonRecord specialization whose constant table pairs a JSON name with a struct
 * member or with a fixed value. The structs themselves therefore carry no JSON knowledge, and a
 * change to the wire form is made in these tables. The order of a table's entries is part of the
 * form.
 */
#pragma once
// Wire forms of the server operations' answers: members in the order the front-end reads them.

#include <string>
#include <string_view>

#include "json/record.h"
#include "ops/country_profile.h"
#include "ops/monitor.h"
#include "ops/version.h"

namespace brevanto::ops {

struct VersionReply {  // GET /settings/version
  std::string current;
};

// Empty because both members of its answer are constants, given in its record below.
struct Restarting {};  // POST /settings/restart, answered before the process ends

}  // namespace brevanto::ops

namespace brevanto::json {

// The specializations stand in brevanto::json because the language wants them in a namespace that
// encloses the primary template. The three update-check records share `current`, `enabled` and
// `update_available`, so a reader can test those whichever alternative came back; this one has
// enabled false.
template <>
struct JsonRecord<ops::UpdateCheckOff> {
  using T = ops::UpdateCheckOff;
  static constexpr std::string_view name = "UpdateCheckOff";
  static constexpr MemberDesc members[] = {written<&T::current>("current"), constant_flag<false>("enabled"),
                                           constant_flag<false>("update_available")};
};
template <>
struct JsonRecord<ops::UpdateCheckFailed> {
  using T = ops::UpdateCheckFailed;
  static constexpr std::string_view name = "UpdateCheckFailed";
  // `enabled` is true since the check is switched on and merely failed. `check_failed` appears in
  // this form alone, so its presence tells a failure from a finished check that found nothing
  // newer.
  static constexpr MemberDesc members[] = {
      written<&T::current>("current"),       constant_flag<true>("enabled"), constant_flag<false>("update_available"),
      constant_flag<true>("check_failed"), written<&T::reason>("reason"),  written<&T::source>("source")};
};
template <>
struct JsonRecord<ops::UpdateCheckDone> {
  using T = ops::UpdateCheckDone;
  static constexpr std::string_view name = "UpdateCheckDone";
  // The one form where `update_available` comes from the struct, as only a finished check has
  // compared versions. An empty `latest` is still a member here, while the three optional texts
  // may hold nothing.
  static constexpr MemberDesc members[] = {
      written<&T::current>("current"),         written<&T::latest>("latest"),
      written<&T::released_at>("released_at"), written<&T::download_url>("download_url"),
      written<&T::notes>("notes"),             written<&T::update_available>("update_available"),
      constant_flag<true>("enabled"),          written<&T::source>("source")};
};

template <>
struct JsonRecord<ops::VersionReply> {
  using T = ops::VersionReply;
  // The record is named "Version", unlike its struct. It is not the record of ops::Version, whose
  // three numbers are used for comparing and have no wire form here.
  static constexpr std::string_view name = "Version";
  static constexpr MemberDesc members[] = {written<&T::current>("current")};
};

template <>
struct JsonRecord<ops::Restarting> {
  static constexpr std::string_view name = "Restarting";
  // The message (in Dutch) says that the server is closing, that the helper has been started and
  // that the page will refresh itself. That holds only once restart_server() has returned; when
  // the helper cannot be started it throws, and this answer must not be sent.
  static constexpr MemberDesc members[] = {
      constant<"restarting">("status"),
      constant<"Server-proces sluit af; zelf-respawn-helper is gestart. UI ververst zichzelf zodra de server weer "
               "reageert.">("message")};
};

template <>
struct JsonRecord<ops::CountryProfile> {
  using T = ops::CountryProfile;
  static constexpr std::string_view name = "CountryProfile";
  // The JSON name is a separate text: renaming the C++ member leaves the wire form alone, and the
  // compiler does not notice a name paired with the wrong member. Check both halves when adding an
  // entry.
  static constexpr MemberDesc members[] = {
      field<&T::country_code>("country_code"),
      field<&T::country_name>("country_name"),
      field<&T::currency>("currency"),
      field<&T::locale_default>("locale_default"),
      field<&T::tax_module>("tax_module"),
      field<&T::tax_module_status>("tax_module_status"),
      field<&T::audit_export>("audit_export"),
      field<&T::audit_export_status>("audit_export_status"),
      field<&T::legal_forms>("legal_forms"),
      field<&T::account_code_preset>("account_code_preset"),
  };
};
template <>
struct JsonRecord<ops::CountryChoice> {
  using T = ops::CountryChoice;
  static constexpr std::string_view name = "CountryChoice";
  static constexpr MemberDesc members[] = {field<&T::code>("code"), field<&T::name>("name"),
                                           field<&T::status>("status")};
};
template <>
struct JsonRecord<ops::CountryProfileAnswer> {
  using T = ops::CountryProfileAnswer;
  static constexpr std::string_view name = "CountryProfileAnswer";
  // The records of the profile and the choices stand above this one. A full specialization must be
  // declared before anything instantiates it, so keep the records of nested types ahead of those
  // that hold them.
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"),
                                           field<&T::active_country_code>("active_country_code"),
                                           field<&T::profile>("profile"), field<&T::available>("available")};
};

template <>
struct JsonRecord<ops::MonitoredProcess> {
  using T = ops::MonitoredProcess;
  static constexpr std::string_view name = "MonitoredProcess";
  // Sizes are in bytes and the share in percent, as the names say. A cpu_pct taken from
  // process_use() can be NaN, for which JSON has no number.
  static constexpr MemberDesc members[] = {field<&T::pid>("pid"), field<&T::rss_bytes>("rss_bytes"),
                                           field<&T::vsz_bytes>("vsz_bytes"), field<&T::cpu_pct>("cpu_pct")};
};
template <>
struct JsonRecord<ops::MonitoredSystem> {
  using T = ops::MonitoredSystem;
  static constexpr std::string_view name = "MonitoredSystem";
  // The names differ from those of ops::PhysicalMemory, which calls the same kind of figures
  // total_bytes and available_bytes.
  static constexpr MemberDesc members[] = {field<&T::total_ram_bytes>("total_ram_bytes"),
                                           field<&T::available_ram_bytes>("available_ram_bytes"),
                                           field<&T::cpu_cores>("cpu_cores"), field<&T::os>("os")};
};
template <>
struct JsonRecord<ops::TableRows> {
  using T = ops::TableRows;
  static constexpr std::string_view name = "TableRows";
  static constexpr MemberDesc members[] = {field<&T::table>("table"), field<&T::rows>("rows")};
};
template <>
struct JsonRecord<ops::MonitoredDatabase> {
  using T = ops::MonitoredDatabase;
  static constexpr std::string_view name = "MonitoredDatabase";
  // SQLite in write-ahead mode keeps a log and a shared-memory file beside the database, hence the
  // separate sizes. `total_bytes` is written as the struct holds it; nothing is added up here, so
  // whoever fills the struct must keep it in step with the parts.
  static constexpr MemberDesc members[] = {
      field<&T::path>("path"),           field<&T::db_bytes>("db_bytes"),       field<&T::wal_bytes>("wal_bytes"),
      field<&T::shm_bytes>("shm_bytes"), field<&T::total_bytes>("total_bytes"), field<&T::modified>("modified"),
      field<&T::tables>("tables")};
};
template <>
struct JsonRecord<ops::MonitoredBackup> {
  using T = ops::MonitoredBackup;
  static constexpr std::string_view name = "MonitoredBackup";
  static constexpr MemberDesc members[] = {field<&T::last_at>("last_at"), field<&T::last_bytes>("last_bytes"),
                                           field<&T::last_duration_ms>("last_duration_ms"),
                                           field<&T::last_status>("last_status"),
                                           field<&T::last_encrypted>("last_encrypted")};
};
template <>
struct JsonRecord<ops::MonitorStatus> {
  using T = ops::MonitorStatus;
  static constexpr std::string_view name = "MonitorStatus";
  // The outer record of the monitor's answer, with the grouped figures and a few plain ones such
  // as the uptime in seconds. A new group needs a JsonRecord of its own above this point.
  static constexpr MemberDesc members[] = {
      field<&T::process>("process"),   field<&T::system>("system"),   field<&T::database>("database"),
      field<&T::uptime_seconds>("uptime_seconds"), field<&T::version>("version"), field<&T::backup>("backup"),
      field<&T::timestamp>("timestamp")};
};

}  // namespace brevanto::json
