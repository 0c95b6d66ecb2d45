#include "access/password_reset.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "access/log.h"
#include "access/password.h"
#include "access/store.h"
#include "audit/writer.h"
#include "core/clock.h"
#include "core/digest.h"
#include "core/error.h"
#include "core/log.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "mail/send_email.h"

namespace brevanto::access {

namespace {

constexpr auto kCodeValidity = std::chrono::seconds(3600);
constexpr std::size_t kMaxQueuedMails = 256;

// One code to issue: for whom, and where to mail it (the address as the requester typed it,
// normalised).
struct ResetJob {
  storage::SqliteStorage storage;
  std::string user_id;
  std::string username;
  std::string address;
};

std::string reset_mail_body(const std::string& username, const std::string& code) {
  return "Dear " + username +
         ",\n\nA password reset was requested for your account.\n\n"
         "Use the following code to reset your password:\n\n" +
         code +
         "\n\nThis code is valid for 1 hour.\n\nIf you did not request this, you can ignore this message.\n\n"
         "Kind regards,\nBrevanto";
}

// Voids the user's older codes, stores the new one and mails it. Runs on the worker only.
void issue_code(const ResetJob& job) {
  const auto log = core::module_logger(kAuthLogTarget);
  const std::string code = core::new_uuid() + "-" + core::new_uuid();
  const std::string expires_at = core::format_rfc3339_utc(core::now() + kCodeValidity);
  try {
    auto conn = job.storage.acquire();
    void_reset_codes(*conn, job.user_id);
    insert_reset_code(*conn, core::sha256_hex(code), job.user_id, expires_at);
  } catch (const std::exception& e) {
    log->warn("Failed to store a password reset code for user {}: {}", job.user_id, e.what());
    return;
  }
  if (auto error = mail::send_email(job.storage, job.address, "Brevanto - Password Reset",
                                    reset_mail_body(job.username, code))) {
    log->warn("Failed to send password reset email to {}: {}", job.address, *error);
  }
  audit::insert_audit_log(job.storage, "system", "password_reset_requested", "user", job.user_id, job.address);
}

// One worker, jobs in order. It lives until the process ends (never destroyed, so an exit
// does not wait for a mail server); a full queue drops the job with a warning.
class ResetMailer {
 public:
  static ResetMailer& instance() {
    static ResetMailer* mailer = new ResetMailer();
    return *mailer;
  }

  void submit(ResetJob job) {
    {
      std::lock_guard lock(mutex_);
      if (queue_.size() >= kMaxQueuedMails) {
        core::module_logger(kAuthLogTarget)->warn("Password reset queue full: request for user {} dropped", job.user_id);
        return;
      }
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  ResetMailer() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    while (true) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !queue_.empty(); });
      ResetJob job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        issue_code(job);
      } catch (const std::exception& e) {
        core::module_logger(kAuthLogTarget)->warn("Password reset for user {} failed: {}", job.user_id, e.what());
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ResetJob> queue_;
};

// The user of an open code (not used, not expired); refuses with the key that tells why not.
std::string open_code_user(storage::Connection& conn, const std::string& digest) {
  const auto code = find_reset_code(conn, digest);
  if (!code) throw core::DomainError::auth_failed("error.auth.invalid_reset_code");
  if (code->used) throw core::DomainError::auth_failed("error.auth.reset_code_used");
  if (code->expires_at < now_rfc3339()) throw core::DomainError::auth_failed("error.auth.invalid_reset_code");
  return code->user_id;
}

}  // namespace

void request_password_reset(const storage::SqliteStorage& storage, const std::string& email) {
  const std::string address = core::to_lower(core::trim(email));
  if (address.empty()) return;
  if (auto target = active_user_by_email(storage, address)) {
    ResetMailer::instance().submit(ResetJob{storage, target->user_id, target->username, address});
  } else {
    core::module_logger(kAuthLogTarget)->debug("Password reset requested for unknown email: {}", address);
  }
}

void reset_password_with_code(const storage::SqliteStorage& storage, const std::string& code,
                              const std::string& new_password) {
  if (new_password.size() < kMinPasswordBytes) throw core::DomainError::validation("error.auth.password_min_length");
  const std::string digest = core::sha256_hex(code);
  {
    auto conn = storage.acquire();
    open_code_user(*conn, digest);  // refuse before the costly hash
  }
  const std::string hash = hash_password(new_password);

  // The code is checked again and used up in the transaction that changes the password, so two
  // resets with one code cannot both succeed; the sessions end in the same step.
  std::string user_id;
  {
    auto tx = storage.begin();
    user_id = open_code_user(tx.conn(), digest);
    set_password_hash(tx.conn(), user_id, hash);
    mark_reset_code_used(tx.conn(), digest);
    delete_user_sessions(tx.conn(), user_id);
    tx.commit();
  }
  audit::insert_audit_log(storage, "system", "password_reset_completed", "user", user_id, std::nullopt);
}

}  // namespace brevanto::access
