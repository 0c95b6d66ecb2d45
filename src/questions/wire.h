/*
 * Gives the question types their JSON shape through specializations of JsonRecord, each pairing
 * keys with the members of one type. The types that storage fills are described directly, while
 * ThreadReply, NoThread and ThreadResolved exist only for replies. A thread read from storage
 * passes through thread_reply first, which settles whether the thread part is a state or the
 * "none" form. The specializations stand in brevanto::json because the template belongs to that
 * namespace.
 */
#pragma once
// The JSON forms of the question routes: the body of a new message, and the replies of the
// thread, a posted message, resolve and the thread list.

#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/shared_replies.h"
#include "questions/threads.h"

namespace brevanto::questions {

// The message to post; company_id absent or null means "default".
struct PostMessageBody {
  OptText company_id;
  std::string body;
};

// The replies.
struct NoThread {};  // {"status":"none"}: the booking has no thread yet

// A default-made reply would hold an empty ThreadState, the variant's first alternative, and not
// NoThread. Build it with thread_reply, which starts from NoThread.
struct ThreadReply {  // GET /transactions/:id/questions
  std::vector<QuestionMessage> messages;
  std::variant<ThreadState, NoThread> thread;
};
// Takes the thread by value and moves its messages and state out, so a caller handing over a
// temporary copies no texts.
ThreadReply thread_reply(QuestionThread thread);

struct ThreadResolved {  // POST /transactions/:id/questions/resolve
  std::string resolved_at;
};

using ThreadList = json::Items<ThreadSummary, "QuestionThreadList">;  // GET /questions/threads

}  // namespace brevanto::questions

namespace brevanto::json {

template <>
struct JsonRecord<questions::PostMessageBody> {
  using T = questions::PostMessageBody;
  static constexpr std::string_view name = "PostMessageBody";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::body>("body")};
};

template <>
struct JsonRecord<questions::QuestionMessage> {
  using T = questions::QuestionMessage;
  static constexpr std::string_view name = "QuestionMessage";
  // The keys are spelled out beside the members, so renaming a member in C++ need not change the
  // JSON.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::author_user_id>("author_user_id"),
      field<&T::author_display_name>("author_display_name"),
      field<&T::author_role>("author_role"),
      field<&T::body>("body"),
      field<&T::created_at>("created_at"),
  };
};

template <>
struct JsonRecord<questions::ThreadState> {
  using T = questions::ThreadState;
  static constexpr std::string_view name = "ThreadState";
  static constexpr MemberDesc members[] = {
      field<&T::status>("status"),
      field<&T::last_message_at>("last_message_at"),
      field<&T::last_message_by_role>("last_message_by_role"),
      field<&T::resolved_at>("resolved_at"),
  };
};

template <>
struct JsonRecord<questions::ThreadSummary> {
  using T = questions::ThreadSummary;
  static constexpr std::string_view name = "ThreadSummary";
  // The keys equal the member names, and those are also the column names of the list query except
  // for tx_date and tx_description, which come from date and description.
  static constexpr MemberDesc members[] = {
      field<&T::transaction_id>("transaction_id"),
      field<&T::status>("status"),
      field<&T::last_message_at>("last_message_at"),
      field<&T::last_message_by_role>("last_message_by_role"),
      field<&T::resolved_at>("resolved_at"),
      field<&T::tx_date>("tx_date"),
      field<&T::tx_description>("tx_description"),
      field<&T::journal_id>("journal_id"),
      field<&T::msg_count>("msg_count"),
  };
};

// NoThread has no members, so its status is a constant. A ThreadState in the same place says
// "open" or "resolved", so a reader can tell the two apart by status alone.
template <>
struct JsonRecord<questions::NoThread> {
  static constexpr std::string_view name = "QuestionThreadNone";
  static constexpr MemberDesc members[] = {constant<"none">("status")};
};

template <>
struct JsonRecord<questions::ThreadReply> {
  using T = questions::ThreadReply;
  // The JSON name is QuestionThread although the C++ type is ThreadReply; the C++ QuestionThread
  // has no record here.
  static constexpr std::string_view name = "QuestionThread";
  static constexpr MemberDesc members[] = {written<&T::messages>("messages"), written<&T::thread>("thread")};
};

template <>
struct JsonRecord<questions::PostedMessage> {
  using T = questions::PostedMessage;
  static constexpr std::string_view name = "QuestionPosted";
  // PostedMessage holds no status of its own: "posted" is fixed and says nothing about the thread,
  // which is "open" after a post.
  static constexpr MemberDesc members[] = {
      constant<"posted">("status"),
      written<&T::id>("id"),
      written<&T::author_role>("author_role"),
      written<&T::created_at>("created_at"),
  };
};

template <>
struct JsonRecord<questions::ThreadResolved> {
  using T = questions::ThreadResolved;
  static constexpr std::string_view name = "QuestionThreadResolved";
  static constexpr MemberDesc members[] = {constant<"resolved">("status"), written<&T::resolved_at>("resolved_at")};
};

}  // namespace brevanto::json
