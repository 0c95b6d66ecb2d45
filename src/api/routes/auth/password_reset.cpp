// Password reset by mail. A request for a code answers at once, the same way for known and
// unknown addresses: the code is made, stored (as its SHA-256 digest only) and mailed
// afterwards by a background worker. A code works once, for one hour, and a reset ends every
// session of its user.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "access/store.h"
#include "api/app_state.h"
#include "audit/writer.h"
#include "api/extract.h"
#include "api/log.h"
#include "api/routes/auth/accounts.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "access/password.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "mail/send_email.h"

namespace brevanto::api {
namespace {

struct ForgotPasswordBody {
  std::string email;
};

struct ResetPasswordTokenBody {
  std::string token;
  std::string new_password;
};

constexpr std::size_t kMinPasswordBytes = 6;
constexpr auto kCodeValidity = std::chrono::seconds(3600);
constexpr std::size_t kMaxQueuedMails = 256;

constexpr std::string_view kForgotAnswer =
    R"({"status":"ok","message":"If the email address is known to us, you will receive a password reset link."})";
constexpr std::string_view kResetAnswer =
    R"({"status":"ok","message":"Password has been changed successfully. You can now log in."})";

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
  const auto log = module_logger(kAuthLogTarget);
  const std::string code = core::new_uuid() + "-" + core::new_uuid();
  const std::string expires_at = core::format_rfc3339_utc(core::now() + kCodeValidity);
  try {
    auto conn = job.storage.acquire();
    try {
      storage::execute(*conn, "UPDATE password_reset_tokens SET used = 1 WHERE user_id = ?1 AND used = 0", job.user_id);
    } catch (const core::DomainError&) {
      // The older codes still run out within their hour.
    }
    storage::execute(*conn, "INSERT INTO password_reset_tokens (token, user_id, expires_at) VALUES (?1, ?2, ?3)",
                     sha256_hex(code), job.user_id, expires_at);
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
        module_logger(kAuthLogTarget)->warn("Password reset queue full: request for user {} dropped", job.user_id);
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
        module_logger(kAuthLogTarget)->warn("Password reset for user {} failed: {}", job.user_id, e.what());
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ResetJob> queue_;
};

// Every attempt that passes counts, whatever its outcome; the test and the record are one step.
void limit(const RequestContext& ctx, std::string_view route) {
  if (ctx.app().login_limiter->check_and_record(route, client_ip(ctx.request))) {
    throw core::DomainError::rate_limited("error.auth.rate_limited");
  }
}

// The user of an open code (not used, not expired); refuses with the key that tells why not.
std::string open_code_user(storage::Connection& conn, const std::string& digest) {
  struct Code {
    std::string user_id;
    std::string expires_at;
    bool used;
  };
  std::optional<Code> code;
  storage::query(
      conn, "SELECT user_id, expires_at, used FROM password_reset_tokens WHERE token = ?1",
      [&](const storage::Row& row) {
        code = Code{row.text("user_id"), row.text("expires_at"), row.integer("used") != 0};
      },
      digest);
  if (!code) throw core::DomainError::auth_failed("error.auth.invalid_reset_code");
  if (code->used) throw core::DomainError::auth_failed("error.auth.reset_code_used");
  if (code->expires_at < access::now_rfc3339()) throw core::DomainError::auth_failed("error.auth.invalid_reset_code");
  return code->user_id;
}

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::ForgotPasswordBody> {
  using T = api::ForgotPasswordBody;
  static constexpr std::string_view name = "ForgotPasswordBody";
  static constexpr MemberDesc members[] = {field<&T::email>("email")};
};

template <>
struct JsonRecord<api::ResetPasswordTokenBody> {
  using T = api::ResetPasswordTokenBody;
  static constexpr std::string_view name = "ResetPasswordTokenBody";
  static constexpr MemberDesc members[] = {field<&T::token>("token"), field<&T::new_password>("new_password")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply forgot_password(RequestContext& ctx) {
  const auto body = json_body<ForgotPasswordBody>(ctx);
  limit(ctx, "forgot");
  const std::string address = core::to_lower(core::trim(body.email));
  if (address.empty()) return Reply::json(200, std::string(kForgotAnswer));

  const storage::SqliteStorage& storage = ctx.app().storage;
  std::optional<ResetJob> job;
  {
    auto conn = storage.acquire();
    storage::query(
        *conn, "SELECT id, username FROM users WHERE LOWER(email) = ?1 AND active = 1 LIMIT 1",
        [&](const storage::Row& row) {
          job = ResetJob{storage, row.text("id"), row.text("username"), address};
        },
        address);
  }
  if (job) {
    ResetMailer::instance().submit(std::move(*job));
  } else {
    module_logger(kAuthLogTarget)->debug("Password reset requested for unknown email: {}", address);
  }
  return Reply::json(200, std::string(kForgotAnswer));
}

Reply reset_password_with_token(RequestContext& ctx) {
  const auto body = json_body<ResetPasswordTokenBody>(ctx);
  limit(ctx, "reset");
  if (body.new_password.size() < kMinPasswordBytes) {
    throw core::DomainError::validation("error.auth.password_min_length");
  }
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string digest = sha256_hex(body.token);
  {
    auto conn = storage.acquire();
    open_code_user(*conn, digest);  // refuse before the costly hash
  }
  const std::string hash = access::hash_password(body.new_password);

  // The code is checked again and used up in the transaction that changes the password, so two
  // resets with one code cannot both succeed; the sessions end in the same step.
  std::string user_id;
  {
    auto tx = storage.begin();
    user_id = open_code_user(tx.conn(), digest);
    storage::execute(tx.conn(), "UPDATE users SET password_hash = ?2 WHERE id = ?1", user_id, hash);
    storage::execute(tx.conn(), "UPDATE password_reset_tokens SET used = 1 WHERE token = ?1", digest);
    storage::execute(tx.conn(), "DELETE FROM sessions WHERE user_id = ?1", user_id);
    tx.commit();
  }
  audit::insert_audit_log(storage, "system", "password_reset_completed", "user", user_id, std::nullopt);
  return Reply::json(200, std::string(kResetAnswer));
}

}  // namespace brevanto::api
