// The administrator's downloads of the whole database, every company in it: the database file
// and an SQL script that rebuilds it. Both need "admin.settings" in company "default" and a
// session, whatever company the request names.

#include "api/app_state.h"
#include "api/guards.h"
#include "api/routes/companies/handlers.h"
#include "backup/file.h"
#include "backup/sql_dump.h"
#include "core/clock.h"
#include "core/error.h"

namespace brevanto::api::company_handlers {
namespace {

void require_settings_admin(const RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
}

// "brevanto-backup-" + local "%Y%m%d-%H%M%S" + extension.
std::string download_name(std::string_view extension) {
  std::string stamp;
  for (const char c : core::format_local_file_stamp(core::now())) {  // "%Y-%m-%d_%H-%M-%S"
    if (c == '_') stamp += '-';
    else if (c != '-') stamp += c;
  }
  return "brevanto-backup-" + stamp + std::string(extension);
}

}  // namespace

Reply download_database_file(RequestContext& ctx) {
  require_settings_admin(ctx);
  // The copy holds every company's data, password hashes and sessions: it passes through an
  // owner-only file beside the database, never a guessable name in a shared folder, and is sent
  // from an unnamed file there, so a database of any size is never held in memory.
  return Reply::file("application/x-sqlite3", "attachment; filename=\"" + download_name(".db") + "\"",
                     backup::live_snapshot(ctx.app().storage.path()));
}

Reply export_sql_dump(RequestContext& ctx) {
  require_settings_admin(ctx);
  // Sent from an unnamed file beside the database, written as the rows are read.
  std::shared_ptr<core::SpoolFile> script = backup::sql_dump_file(ctx.app().storage);
  return Reply::file("application/sql; charset=utf-8", "attachment; filename=\"" + download_name(".sql") + "\"",
                     std::move(script));
}

}  // namespace brevanto::api::company_handlers
