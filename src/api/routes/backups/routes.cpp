/*
 * Serves the backup operations of an installation: making, listing, downloading and deleting
 * backup files, staging a restore, previewing a backup and bringing one company back as a
 * scenario. Handlers read their query or body, check the installation-wide right, and give the
 * storage and the database's path to the backup functions, whose result becomes the reply. An
 * uploaded restore takes a longer way: its body lands in a file, and the handler describes the
 * backup as byte ranges of that file. From there it shares the staging step with a restore from
 * the list. The table at the end binds paths, rights, handlers and descriptions.
 */
#include "api/routes/backups/routes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/multipart.h"
#include "api/replies.h"
#include "backup/folder.h"
#include "backup/manual.h"
#include "backup/preview.h"
#include "backup/scenario.h"
#include "backup/staging.h"
#include "backup/temp_file.h"
#include "backup/wire.h"
#include "core/error.h"

namespace brevanto::api {
namespace {

// An absent filename stays an empty optional as far as backup::backup_download, which settles what
// that means; the handler sets no default.
struct BackupDownloadQuery {
  std::optional<std::string> filename;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
// A specialisation cannot be declared inside brevanto::api, and it has to precede the first
// query<BackupDownloadQuery> call. That is why the anonymous namespace is closed above and opened
// again below.
template <>
struct QueryRecord<api::BackupDownloadQuery> {
  using T = api::BackupDownloadQuery;
  static constexpr QueryMember members[] = {query_field<&T::filename>("filename")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

// Serves the handlers that do not need to know who the user is, and is also handed to the upload
// route as its check, so its signature has to suit both.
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
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for being
    // below 0x20 and cost the download its name; as unsigned it is 195 and is kept.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return "attachment";
    // A quote would end the quoted value early. For example, a"b.db becomes filename="ab.db".
    if (c != '"') value += c;
  }
  return value + "\"";
}

Reply backup_now(RequestContext& ctx) {
  require_backup_admin(ctx);
  return json_reply(backup::BackupMade{backup::create_backup_now(ctx.app().storage, database_path(ctx))});
}

Reply list_backups(RequestContext& ctx) {
  require_backup_admin(ctx);
  return json_reply(backup::list_backups(ctx.app().storage, database_path(ctx)));
}

Reply download_backup(RequestContext& ctx) {
  const auto q = query<BackupDownloadQuery>(ctx);
  require_backup_admin(ctx);
  backup::BackupDownload download = backup::backup_download(ctx.app().storage, database_path(ctx), q.filename);
  // The arguments may be evaluated in any order, which makes no difference here: the header reads
  // only the name and the move takes only the file.
  return Reply::file("application/octet-stream", content_disposition(download.name), std::move(download.file));
}

Reply delete_backup(RequestContext& ctx) {
  const auto body = json_body<backup::BackupFileBody>(ctx);
  require_backup_admin(ctx);
  backup::delete_backup(ctx.app().storage, database_path(ctx), body.filename.value);
  return json_reply(backup::BackupDeleted{body.filename.value});
}

// A backup of a real installation runs to gigabytes: the upload goes into a file as it
// arrives (FileUpload), judged from its declared length before any of it is read. Only an
// administrator may send one at all, and one at a time: each is a temporary file as large.
constexpr std::uint64_t kRestoreUploadLimit = std::uint64_t{4} * 1024 * 1024 * 1024;
// The number of turns given to the upload route. An upload that finds none free reaches
// stage_backup_restore with request.busy set.
constexpr std::size_t kRestoreUploadsAtOnce = 1;
// A password part larger than this is no password.
constexpr std::size_t kMaxPasswordPart = 64 * 1024;

// Because it never returns, the checks in stage_backup_restore need no else branch: after them the
// body and the parts can be used without further tests.
[[noreturn]] void upload_error(const std::string& reason) {
  throw core::DomainError::import_error("Upload error: " + reason);
}

// 409: the upload was refused unread while another one is under way.
Reply restore_upload_busy() {
  Reply reply = api_error_response(core::DomainError::import_error(
      "Upload error: another restore upload is under way; send this one again when it has finished"));
  // import_error supplies the JSON form of the message, and its own status is replaced here. That
  // is why this refusal is returned as a reply while the others are thrown.
  reply.status = 409;
  return reply;
}

// The backup is not copied out of the uploaded form. parse_multipart_file tells where each part
// lies in the body file, and stage_backup receives that file's path with the ranges that belong to
// the backup.
Reply stage_backup_restore(RequestContext& ctx) {
  require_backup_admin(ctx);
  // This flag and the next are tested before the form, because in both cases the body was not
  // taken in and there is nothing to parse.
  if (ctx.request.busy) return restore_upload_busy();
  if (ctx.request.body_refused) upload_error("the upload is larger than the limit of 4 GiB");
  const std::string_view content_type = ctx.request.header("content-type").value_or("");
  if (!is_multipart_form_data(content_type)) upload_error("expected a multipart/form-data body");
  // The local pointer keeps the BodyFile alive until the reply is made; the parts hold only
  // offsets into it and the source only its path.
  const std::shared_ptr<BodyFile> body = ctx.request.body_file;
  std::optional<std::vector<FilePart>> parts;
  try {
    // A throw is passed on with its reason. A missing body, like a form the parser gives no result
    // for, leaves parts unset and is refused after the try.
    if (body) parts = parse_multipart_file(content_type, *body);
  } catch (const std::exception& e) {
    upload_error(backup::reason_of(e));
  }
  if (!parts) upload_error("the form is incomplete or malformed");

  backup::BackupSource source{body->path(), {}, backup::BackupSource::Origin::Upload};
  std::string filename;
  std::optional<std::string> password;
  for (const FilePart& part : *parts) {
    if (is_part(ctx, part.name, "password")) {
      // part_text takes a FormPart with its content in memory, whereas a FilePart only says where
      // the bytes lie, so the password part is rebuilt here with its bytes read in.
      FormPart text_part{part.name, part.filename, part.content_type, {}};
      try {
        text_part.content = read_file_part(*body, part, kMaxPasswordPart);
      } catch (const std::exception& e) {
        throw core::DomainError::import_error("read password: " + backup::reason_of(e));
      }
      std::string text = part_text(text_part);
      // A password field left blank counts as no password. Should several parts be filled in, the
      // last one stands.
      if (!text.empty()) password = std::move(text);
    } else {
      reads_part(ctx, "file");  // every other part is the file
      filename = part.filename;
      // File parts are joined in the order of the form: one of 1000 bytes at offset 200 and one of
      // 500 at offset 1500 give the ranges {200, 1000} and {1500, 500}. An empty part adds no
      // range, though its file name has already replaced the earlier one.
      if (part.size > 0) source.ranges.push_back({part.offset, part.size});
    }
  }
  // A form without a file part and one whose file parts are all empty both arrive here without a
  // range.
  if (source.size() == 0) throw core::DomainError::validation("Geen bestand ontvangen");
  return json_reply(
      backup::RestoreStaged{filename, backup::stage_backup(ctx.app().storage, database_path(ctx), source, password)});
}

Reply stage_backup_restore_from_list(RequestContext& ctx) {
  const auto body = json_body<backup::BackupFileBody>(ctx);
  require_backup_admin(ctx);
  // Only the source differs from the upload: the folder supplies it by name, and the password
  // comes from the JSON body instead of a form part.
  const backup::BackupSource source =
      backup::listed_backup_source(ctx.app().storage, database_path(ctx), body.filename.value);
  return json_reply(backup::RestoreStaged{
      body.filename.value, backup::stage_backup(ctx.app().storage, database_path(ctx), source, body.password)});
}

Reply preview_backup(RequestContext& ctx) {
  const auto body = json_body<backup::BackupFileBody>(ctx);
  require_backup_admin(ctx);
  return json_reply(
      backup::preview_backup(ctx.app().storage, database_path(ctx), body.filename.value, body.password));
}

Reply restore_backup_as_scenario(RequestContext& ctx) {
  const auto body = json_body<backup::RestoreAsScenarioBody>(ctx);
  // The full check is called instead of require_backup_admin because the restore needs the user it
  // returns.
  const std::string user = require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
  // Resolved once, so that the restore and the reply name the same company even when the body
  // leaves it out.
  const std::string source = body.source_company_id.value_or("default");
  backup::ScenarioRestore restored = backup::restore_backup_as_scenario(
      ctx.app().storage, database_path(ctx), body.filename.value, body.password, source, user);
  // The texts are moved out of restored, which is not read again; source is const and is copied.
  return json_reply(backup::ScenarioRestored{std::move(restored.scenario_id), std::move(restored.parent_company_id),
                                             std::move(restored.label), source, {std::move(restored.rows_copied)}});
}

}  // namespace

// The right stands here and in the handlers as well. Another right for a route has to be set in
// both places: in its needs_installation, and in require_backup_admin or, for the scenario, in the
// handler itself.
RouteGroup backups_routes() {
  RouteGroup group;
  group.post("/backup-now", needs_installation("admin.settings"), backup_now,
             operation("makeBackup", "Write a backup of the database into the backup folder now")
                 .answers<backup::BackupMade>()
                 .refuses(401, kSessionOnly));
  group.get("/backup/list", needs_installation("admin.settings"), list_backups,
            operation("listBackups", "The backup files in the backup folder, newest first")
                .answers<backup::BackupListing>()
                .refuses(401, kSessionOnly));
  // The answer is the file's bytes and no JSON record, so the description uses sends with a
  // content type where the other routes use answers.
  group.get("/backup/download", needs_installation("admin.settings"), download_backup,
            operation("downloadBackup", "One backup file of the backup folder")
                .reads<BackupDownloadQuery>()
                .sends({"application/octet-stream"})
                .refuses(401, kSessionOnly)
                .refuses(404));
  group.post("/backup/delete", needs_installation("admin.settings"), delete_backup,
             operation("deleteBackup", "Delete one backup file of the backup folder")
                 .reads<backup::BackupFileBody>()
                 .answers<backup::BackupDeleted>()
                 .refuses(401, kSessionOnly)
                 .refuses(404));
  // The turns are held by a shared_ptr, so copies of the FileUpload draw on the same count. They
  // are made anew with each call of backups_routes(), so the limit of one holds within one route
  // group.
  group.upload("/backup/restore", needs_installation("admin.settings"), stage_backup_restore,
               FileUpload{kRestoreUploadLimit, std::make_shared<Turns>(kRestoreUploadsAtOnce)}, require_backup_admin,
               operation("stageUploadedRestore", "Put an uploaded backup in place, to be restored at the next start")
                   .reads<>({file_part("file"), text_part("password")})
                   .answers<backup::RestoreStaged>()
                   .refuses(401, kSessionOnly)
                   .refuses(409, "another restore upload is under way: send it again when it has finished"));
  group.post("/backup/restore-from-list", needs_installation("admin.settings"), stage_backup_restore_from_list,
             operation("stageListedRestore", "Put a backup of the folder in place, to be restored at the next start")
                 .reads<backup::BackupFileBody>()
                 .answers<backup::RestoreStaged>()
                 .refuses(401, kSessionOnly)
                 .refuses(404));
  group.post("/backup/preview", needs_installation("admin.settings"), preview_backup,
             operation("previewBackup", "What a backup holds beside the live database: rows, years, secrets' key")
                 .reads<backup::BackupFileBody>()
                 .answers<backup::BackupPreview>()
                 .refuses(401, kSessionOnly)
                 .refuses(404));
  group.post("/backup/restore-as-scenario", needs_installation("admin.settings"), restore_backup_as_scenario,
             operation("restoreBackupAsScenario", "Bring one company of a backup back as a what-if scenario")
                 .reads<backup::RestoreAsScenarioBody>()
                 .answers<backup::ScenarioRestored>()
                 .refuses(401, kSessionOnly)
                 .refuses(409, "the same company restored within the same second already (error.already_exists)")
                 .refuses(404, "a backup the folder does not hold (error.not_found)"));
  return group;
}

}  // namespace brevanto::api
