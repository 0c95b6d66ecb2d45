#pragma once
// The JSON forms of the question routes: the body of a new message, and the replies of the
// thread, a posted message, resolve and the thread list.

#include <string>

#include "json/record.h"
#include "questions/threads.h"

namespace brevanto::questions {

// The message to post; company_id absent or null means "default".
struct PostMessageBody {
  OptText company_id;
  std::string body;
};

// {"messages":[...],"thread":{...}}; without a thread row "thread" is {"status":"none"}.
std::string thread_json(const QuestionThread& thread);
std::string posted_json(const PostedMessage& posted);
std::string resolved_json(const std::string& resolved_at);
std::string thread_list_json(const std::vector<ThreadSummary>& threads);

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

}  // namespace brevanto::json
