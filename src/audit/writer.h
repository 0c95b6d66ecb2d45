#pragma once
// The audit trail's writing side: one audit_log row per successful write request, written
// off the request thread after the answer exists (never failing or delaying it), and the
// helper by which handlers record their own actions.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audit/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::audit {

// Writes the layer's row: user from the session ("api-or-anon" without one, "unknown" when it
// cannot be found), details "<METHOD> <path>?<first 120 characters of the query>". A failed
// write leaves no row and is not reported.
void write_audit_entry(const storage::SqliteStorage& storage, const AuditEntry& entry) noexcept;

// A handler's own row (user_id NULL); waits for the insert, drops its outcome.
void insert_audit_log(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& action,
                      const std::string& entity_type, const std::string& entity_id,
                      const std::optional<std::string>& details) noexcept;

// One worker thread writing queued entries in order, what is queued at a time in one database
// transaction. The queue is bounded: when it is full the
// entry is dropped, so a slow or locked database never holds up requests. Destruction writes
// what is queued, then stops.
class AuditWriter {
 public:
  explicit AuditWriter(storage::SqliteStorage storage, std::size_t capacity = 4096);
  ~AuditWriter();
  AuditWriter(const AuditWriter&) = delete;
  AuditWriter& operator=(const AuditWriter&) = delete;

  void submit(AuditEntry entry);

 private:
  void run();

  storage::SqliteStorage storage_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<AuditEntry> queue_;
  bool stopping_ = false;
  bool dropping_ = false;
  std::thread worker_;
};

}  // namespace brevanto::audit
