/*
 * Keeps the messages of a booking and the status of its thread in two tables, which only a post
 * writes together. A post first settles the author's name and role, then checks the booking, and
 * only then opens the transaction that adds the message and creates or reopens the thread row.
 * Resolving and reopening update that row alone and leave the messages as they are. The two
 * lookups about the author turn a failure into a fallback value, while failures of the other
 * statements reach the caller.
 */
#include "questions/threads.h"

#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "storage/row_readers.h"

namespace brevanto::questions {
namespace {

// The groups are judged in the request's company: a bookkeeper or administrator of one company
// is a client elsewhere, since every company has an Admin group of its own. Only the
// installation's administrators (the system Admin group of "default") count everywhere.
constexpr std::string_view kAccountantMembership =
    "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
    "WHERE ug.user_id = ?1 AND ((ug.company_id = ?2 AND g.name IN ('Admin', 'Boekhouder', 'Api')) "
    "OR (ug.company_id = 'default' AND g.name = 'Admin' AND g.is_system = 1)) LIMIT 1";
constexpr std::string_view kDisplayName = "SELECT display_name FROM users WHERE id = ?1";
// The company is part of the match, so a booking id that exists only in another company counts as
// not found.
constexpr std::string_view kTransactionExists = "SELECT 1 FROM transactions WHERE company_id = ?1 AND id = ?2";

// Ordering by id keeps messages with the same created_at in one fixed order.
constexpr std::string_view kMessages =
    "SELECT id, author_user_id, author_display_name, author_role, body, created_at FROM transaction_questions "
    "WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY id ASC";
// Gives at most one row, since company and transaction together are the key that kUpsertThread
// relies on.
constexpr std::string_view kThread =
    "SELECT status, last_message_at, last_message_by_role, resolved_at FROM transaction_question_threads "
    "WHERE company_id = ?1 AND transaction_id = ?2";
// The name and role are stored with the message, so a later rename or change of groups does not
// alter what was already written.
constexpr std::string_view kInsertMessage =
    "INSERT INTO transaction_questions (company_id, transaction_id, author_user_id, author_display_name, "
    "author_role, body, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Two first messages of one booking meet in the key: one thread row either way.
constexpr std::string_view kUpsertThread =
    "INSERT INTO transaction_question_threads (company_id, transaction_id, status, last_message_at, "
    "last_message_by_role, resolved_by, resolved_at) VALUES (?1, ?2, 'open', ?3, ?4, NULL, NULL) "
    "ON CONFLICT(company_id, transaction_id) DO UPDATE SET status = 'open', "
    "last_message_at = excluded.last_message_at, last_message_by_role = excluded.last_message_by_role, "
    "resolved_by = NULL, resolved_at = NULL";
// Does not look at the current status: resolving a resolved thread replaces its resolver and time.
// The last_message columns stay, so the thread keeps its place in the list.
constexpr std::string_view kResolve =
    "UPDATE transaction_question_threads SET status = 'resolved', resolved_by = ?1, resolved_at = ?2 "
    "WHERE company_id = ?3 AND transaction_id = ?4";
// Leaves last_message_at alone, so a reopened thread does not move up in the list as it would
// after a new message.
constexpr std::string_view kReopen =
    "UPDATE transaction_question_threads SET status = 'open', resolved_by = NULL, resolved_at = NULL "
    "WHERE company_id = ?1 AND transaction_id = ?2";
// ?2: the status to list, NULL for all.
constexpr std::string_view kListThreads =
    "SELECT th.transaction_id, th.status, th.last_message_at, th.last_message_by_role, th.resolved_at, t.date, "
    "t.description, t.journal_id, (SELECT COUNT(*) FROM transaction_questions q WHERE q.company_id = th.company_id "
    "AND q.transaction_id = th.transaction_id) AS msg_count FROM transaction_question_threads th "
    "LEFT JOIN transactions t ON t.company_id = th.company_id AND t.id = th.transaction_id "
    "WHERE th.company_id = ?1 AND (?2 IS NULL OR th.status = ?2) ORDER BY th.last_message_at DESC LIMIT ?3";

std::string display_name_of(const storage::SqliteStorage& storage, const std::string& user_id) {
  std::optional<std::string> name;
  try {
    storage::query(*storage.acquire(), kDisplayName, [&](const storage::Row& row) { name = row.text_at(0); },
                   user_id);
  } catch (const std::exception&) {
    // The id stands in for a name that cannot be read.
  }
  // Covers a failed lookup, a user id without a row and an empty name alike: user "u7" with
  // display name "" writes as "u7".
  return name && !name->empty() ? *name : user_id;
}

std::string now_text() { return core::format_rfc3339_utc(core::now()); }

}  // namespace

std::string question_author_role(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const std::string& user_id) {
  try {
    // The user is bound first and the company second, the reverse of this function's own
    // parameters. Both are strings, so the compiler would not notice a swap.
    if (storage::query_int(*storage.acquire(), kAccountantMembership, user_id, company_id) == 1) return "accountant";
  } catch (const std::exception&) {
    // A lookup that fails grants nothing.
  }
  return "client";
}

std::string message_text(std::string_view body) {
  const std::string_view trimmed = core::trim(body);
  if (trimmed.empty()) throw core::DomainError::validation("error.question.empty_body");
  // Counts bytes, not characters: 4000 plain ASCII letters pass, but 2001 times "é" is 4002 bytes
  // and is refused.
  if (trimmed.size() > kMaxBodyBytes) throw core::DomainError::validation("error.question.too_long");
  return std::string(trimmed);
}

QuestionThread read_thread(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int64_t transaction_id) {
  QuestionThread thread;
  auto conn = storage.acquire();
  storage::query(
      *conn, kMessages,
      [&](const storage::Row& row) {
        // The values fill QuestionMessage by position, so their order must follow the order of its
        // members.
        thread.messages.push_back({row.integer("id"), row.text("author_user_id"), row.text("author_display_name"),
                                   row.text("author_role"), row.text("body"), row.text("created_at")});
      },
      company_id, transaction_id);
  storage::query(
      *conn, kThread,
      [&](const storage::Row& row) {
        // Without a thread row this never runs and state stays empty, which thread_reply later
        // turns into NoThread.
        thread.state = ThreadState{row.text("status"), row.text("last_message_at"),
                                   row.opt_text("last_message_by_role"), row.opt_text("resolved_at")};
      },
      company_id, transaction_id);
  return thread;
}

PostedMessage post_message(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int64_t transaction_id, const std::string& user_id, const std::string& text) {
  const std::string name = display_name_of(storage, user_id);
  // The id stays 0 until the insert gives the real one. The time is taken once, so the message's
  // created_at and the thread's last_message_at are equal.
  PostedMessage posted{0, question_author_role(storage, company_id, user_id), now_text()};
  // Checked before anything is written, so an unknown booking gets neither a message nor a thread
  // row.
  if (storage::query_int(*storage.acquire(), kTransactionExists, company_id, transaction_id) != 1) {
    throw core::DomainError::not_found("Transaction", std::to_string(transaction_id));
  }
  storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    storage::execute(conn, kInsertMessage, company_id, transaction_id, user_id, name, posted.author_role, text,
                     posted.created_at);
    // Must be read on this connection and before the next statement: the upsert may insert a row
    // too, and the last row id would then be that of the thread.
    posted.id = conn.last_insert_rowid();
    storage::execute(conn, kUpsertThread, company_id, transaction_id, posted.created_at, posted.author_role);
  });
  return posted;
}

std::string resolve_thread(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int64_t transaction_id, const std::string& user_id) {
  // One reading of the clock serves both the row and the caller, so the returned time is the
  // stored one. It is returned even when no row matched.
  const std::string now = now_text();
  storage::execute(*storage.acquire(), kResolve, user_id, now, company_id, transaction_id);
  return now;
}

void reopen_thread(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t transaction_id) {
  storage::execute(*storage.acquire(), kReopen, company_id, transaction_id);
}

std::vector<ThreadSummary> list_threads(const storage::SqliteStorage& storage, const std::string& company_id,
                                        const OptText& status) {
  // An absent status equals neither text below and keeps this default, and so does an unknown one:
  // "Resolved" with a capital lists the open threads.
  OptText filter = "open";
  if (status == "all") {
    filter.reset();
  } else if (status == "resolved") {
    filter = "resolved";
  }
  std::vector<ThreadSummary> threads;
  storage::query(
      *storage.acquire(), kListThreads,
      [&](const storage::Row& row) {
        // Filled by position, like the messages above. The left join keeps a thread whose booking
        // is gone, with null for its date, description and journal.
        threads.push_back({row.integer("transaction_id"), row.text("status"), row.text("last_message_at"),
                           row.opt_text("last_message_by_role"), row.opt_text("resolved_at"),
                           storage::stored_opt_date(row, "date"), row.opt_text("description"),
                           row.opt_text("journal_id"), row.opt_integer("msg_count").value_or(0)});
      },
      company_id, filter, kThreadListLimit);
  return threads;
}

}  // namespace brevanto::questions
