#include "api/routes/backups/routes.h"

#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "backup/folder.h"
#include "backup/manual.h"
#include "backup/wire.h"

namespace brevanto::api {
namespace {

struct BackupDownloadQuery {
  std::optional<std::string> filename;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::BackupDownloadQuery> {
  using T = api::BackupDownloadQuery;
  static constexpr QueryMember members[] = {query_field<&T::filename>("filename")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

void require_backup_admin(const RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
}

// The database file that the server's storage opened.
std::string database_path(const RequestContext& ctx) { return ctx.app().storage.path(); }

// attachment; filename="<name>" with every '"' left out; the bare "attachment" when the name
// holds a control character other than tab.
std::string content_disposition(const std::string& name) {
  std::string value = "attachment; filename=\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return "attachment";
    if (c != '"') value += c;
  }
  return value + "\"";
}

Reply backup_now(RequestContext& ctx) {
  require_backup_admin(ctx);
  const backup::ManualBackup made = backup::create_backup_now(ctx.app().storage, database_path(ctx));
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("ok");
  json::write_members(w, json::JsonRecord<backup::ManualBackup>::members, &made);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply list_backups(RequestContext& ctx) {
  require_backup_admin(ctx);
  return Reply::json(200, json::to_json(backup::list_backups(ctx.app().storage, database_path(ctx))));
}

Reply download_backup(RequestContext& ctx) {
  const auto q = query<BackupDownloadQuery>(ctx);
  require_backup_admin(ctx);
  backup::BackupDownload download = backup::backup_download(ctx.app().storage, database_path(ctx), q.filename);
  Reply reply{200, {}, std::move(download.bytes)};
  reply.set_header("Content-Type", "application/octet-stream");
  reply.set_header("Content-Disposition", content_disposition(download.name));
  return reply;
}

Reply delete_backup(RequestContext& ctx) {
  const auto body = json_body<backup::BackupFileBody>(ctx);
  require_backup_admin(ctx);
  backup::delete_backup(ctx.app().storage, database_path(ctx), body.filename.value);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("deleted");
  w.key("filename");
  w.string(body.filename.value);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

RouteGroup backups_routes() {
  RouteGroup group;
  group.post("/backup-now", backup_now);
  group.get("/backup/list", list_backups);
  group.get("/backup/download", download_backup);
  group.post("/backup/delete", delete_backup);
  return group;
}

}  // namespace brevanto::api
