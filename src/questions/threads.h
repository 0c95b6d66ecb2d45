#pragma once
// Question threads: per booking one flat list of messages between the client and the
// accountant, and a status, "open" or "resolved". Only an accountant resolves or reopens a
// thread; any new message opens it again. Messages are never changed or removed, and they
// outlive their booking. Times are the clock's UTC time in RFC 3339 ("+00:00").
//
// Every function throws DomainError::storage when a statement fails, unless it says otherwise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::questions {

using OptText = std::optional<std::string>;

// A message holds at most this many bytes of UTF-8 after trimming.
inline constexpr std::size_t kMaxBodyBytes = 4000;
// The thread list shows at most this many threads, the most recently active first.
inline constexpr std::int64_t kThreadListLimit = 100;

struct QuestionMessage {
  std::int64_t id = 0;
  std::string author_user_id;
  std::string author_display_name;
  std::string author_role;  // "accountant" or "client"
  std::string body;
  std::string created_at;
};

struct ThreadState {
  std::string status;  // "open" or "resolved"
  std::string last_message_at;
  OptText last_message_by_role;
  OptText resolved_at;
};

struct QuestionThread {
  std::vector<QuestionMessage> messages;  // oldest first
  std::optional<ThreadState> state;       // none before the first message
};

struct ThreadSummary {
  std::int64_t transaction_id = 0;
  std::string status;
  std::string last_message_at;
  OptText last_message_by_role;
  OptText resolved_at;
  std::optional<core::Date> tx_date;  // the booking's, null when it no longer exists
  OptText tx_description;
  OptText journal_id;
  std::int64_t msg_count = 0;
};

struct PostedMessage {
  std::int64_t id = 0;
  std::string author_role;
  std::string created_at;
};

// The role in which the user writes in the company: "accountant" for a member of the groups
// Admin, Boekhouder or Api of that company, or of the system group Admin of company "default"
// (an administrator of the installation); "client" for everybody else, also for an
// administrator of another company, and when the lookup fails. Never throws.
std::string question_author_role(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const std::string& user_id);

// The message as it is stored: trimmed of white space at both ends. Throws Validation
// "error.question.empty_body" when nothing is left, "error.question.too_long" above
// kMaxBodyBytes.
std::string message_text(std::string_view body);

// The thread of a booking, whether or not the booking exists.
QuestionThread read_thread(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int64_t transaction_id);

// Stores the message (text from message_text) of the user in their role and name (their
// display name, else their id), and opens the thread: created, or reopened with its resolver
// cleared. Message and thread change in one database transaction. Throws NotFound
// "Transaction" when the company has no such booking; then nothing is stored.
PostedMessage post_message(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int64_t transaction_id, const std::string& user_id, const std::string& text);

// Marks the thread resolved by the user now; returns the time. A booking without a thread
// stays without one.
std::string resolve_thread(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int64_t transaction_id, const std::string& user_id);
// Opens the thread again and clears its resolver; a booking without a thread stays without one.
void reopen_thread(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t transaction_id);

// The company's threads, the latest message first, at most kThreadListLimit: the resolved ones
// for the status "resolved", all for "all", else (absent or any other text) the open ones.
std::vector<ThreadSummary> list_threads(const storage::SqliteStorage& storage, const std::string& company_id,
                                        const OptText& status);

}  // namespace brevanto::questions
