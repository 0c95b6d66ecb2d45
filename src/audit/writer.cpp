#include "audit/writer.h"

#include <spdlog/spdlog.h>

#include "audit/store.h"
#include "core/log.h"
#include "core/unicode.h"

namespace brevanto::audit {

void write_audit_entry(const storage::SqliteStorage& storage, const AuditEntry& entry) noexcept {
  try {
    auto conn = storage.acquire();
    std::string user = "api-or-anon";
    if (!entry.session_id.empty()) {
      try {
        user = session_user(*conn, entry.session_id).value_or("unknown");
      } catch (const std::exception&) {
        user = "unknown";
      }
    }
    const std::string details =
        entry.method + " " + entry.path + "?" + std::string(core::first_chars(entry.query, 120));
    insert_request_row(*conn, entry.company_id, user, entry.method, entry.entity_type, entry.entity_id, details);
  } catch (...) {
    // The request was answered long ago; a lost row is not reported.
  }
}

void insert_audit_log(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& action,
                      const std::string& entity_type, const std::string& entity_id,
                      const std::optional<std::string>& details) noexcept {
  try {
    insert_handler_row(*storage.acquire(), company_id, action, entity_type, entity_id, details);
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
      if (!dropping_) core::module_logger("brevanto_api::audit")->warn("audit queue full: entries are dropped");
      dropping_ = true;
      return;
    }
    dropping_ = false;
    queue_.push_back(std::move(entry));
  }
  ready_.notify_one();
}

namespace {

// Rows written in one database transaction: one commit for what piled up while the last
// batch was written, instead of one commit per row.
constexpr std::size_t kBatchSize = 256;
constexpr std::chrono::milliseconds kGather{20};

void write_batch(const storage::SqliteStorage& storage, const std::deque<AuditEntry>& batch) noexcept {
  try {
    storage::DbTransaction tx = storage.begin();
    for (const AuditEntry& entry : batch) write_audit_entry(storage, entry);
    tx.commit();
    return;
  } catch (...) {
    // No transaction to be had (or its commit failed): each row on its own, as a last try.
  }
  for (const AuditEntry& entry : batch) write_audit_entry(storage, entry);
}

}  // namespace

void AuditWriter::run() {
  std::unique_lock lock(mutex_);
  std::deque<AuditEntry> batch;
  while (true) {
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything queued is written
    // Rows of requests that come in meanwhile join the batch: far fewer commits for the writers
    // of bookings to wait behind, at the cost of a row being written a moment later.
    ready_.wait_for(lock, kGather, [&] { return stopping_ || queue_.size() >= kBatchSize; });
    while (!queue_.empty() && batch.size() < kBatchSize) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    lock.unlock();
    write_batch(storage_, batch);
    batch.clear();
    lock.lock();
  }
}

}  // namespace brevanto::audit
