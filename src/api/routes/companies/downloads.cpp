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

Reply attachment(std::string_view content_type, std::string_view extension, std::string body) {
  Reply reply;
  reply.status = 200;
  reply.set_header("Content-Type", content_type);
  reply.set_header("Content-Disposition", "attachment; filename=\"" + download_name(extension) + "\"");
  reply.body = std::move(body);
  return reply;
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
  std::string script = backup::sql_dump(ctx.app().storage);
  return attachment("application/sql; charset=utf-8", ".sql", std::move(script));
}

}  // namespace brevanto::api::company_handlers
