#include "api/audit.h"

#include "api/log.h"
#include "core/unicode.h"

namespace brevanto::api {

namespace {

bool is_write(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

bool is_recorded(const std::string& method, int status, std::string_view path) {
  return is_write(method) && status >= 200 && status <= 299 && path.starts_with("/api/v1/") &&
         !path.starts_with("/api/v1/audit") && !path.starts_with("/api/v1/auth");
}

// The API group (third piece of the path) and the piece after it, or "-".
void entity_of(std::string_view path, AuditEntry& entry) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> pieces;
  while (true) {
    auto slash = path.find('/');
    pieces.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  entry.entity_type = pieces.size() > 2 ? std::string(pieces[2]) : std::string();
  entry.entity_id = pieces.size() > 3 ? std::string(pieces[3]) : std::string("-");
}

}  // namespace

void write_audit_entry(const storage::SqliteStorage& storage, const AuditEntry& entry) noexcept {
  try {
    auto conn = storage.acquire();
    std::string user = "api-or-anon";
    if (!entry.session_id.empty()) {
      user = "unknown";
      try {
        storage::query(
            *conn, "SELECT user_id FROM sessions WHERE id = ?1",
            [&](const storage::Row& row) { user = row.opt_text("user_id").value_or("unknown"); }, entry.session_id);
      } catch (const std::exception&) {
        user = "unknown";
      }
    }
    const std::string details =
        entry.method + " " + entry.path + "?" + std::string(core::first_chars(entry.query, 120));
    storage::execute(*conn,
                     "INSERT INTO audit_log (company_id, user_id, action, entity_type, entity_id, details) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     entry.company_id, user, entry.method, entry.entity_type, entry.entity_id, details);
  } catch (...) {
    // The request was answered long ago; a lost row is not reported.
  }
}

void insert_audit_log(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& action,
                      const std::string& entity_type, const std::string& entity_id,
                      const std::optional<std::string>& details) noexcept {
  try {
    auto conn = storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO audit_log (company_id, action, entity_type, entity_id, details) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)",
                     company_id, action, entity_type, entity_id, details);
  } catch (...) {
    // Recording must never fail the action it records.
  }
}

AuditWriter::AuditWriter(storage::SqliteStorage storage, std::size_t capacity)
    : storage_(std::move(storage)), capacity_(capacity), worker_([this] { run(); }) {}

AuditWriter::~AuditWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  worker_.join();
}

void AuditWriter::submit(AuditEntry entry) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= capacity_) {
      if (!dropping_) module_logger("brevanto_api::audit")->warn("audit queue full: entries are dropped");
      dropping_ = true;
      return;
    }
    dropping_ = false;
    queue_.push_back(std::move(entry));
  }
  ready_.notify_one();
}

void AuditWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything queued is written
    AuditEntry entry = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    write_audit_entry(storage_, entry);
    lock.lock();
  }
}

Layer audit_layer(std::shared_ptr<AuditWriter> writer) {
  return [writer = std::move(writer)](RequestContext& ctx, const Next& next) {
    const Request& request = ctx.request;
    AuditEntry entry{std::string(visible_header(request.headers, "x-session-id").value_or("")), request.method,
                     request.path, request.query, ctx.company, {}, {}};
    Reply reply = next(ctx);
    if (is_recorded(entry.method, reply.status, entry.path)) {
      entity_of(entry.path, entry);
      writer->submit(std::move(entry));
    }
    return reply;
  };
}

}  // namespace brevanto::api
