/*
 * Turns a stored thread into its reply, with NoThread when it has no state.
 */
#include "questions/wire.h"

namespace brevanto::questions {

ThreadReply thread_reply(QuestionThread thread) {
  ThreadReply reply{std::move(thread.messages), NoThread{}};
  if (thread.state) reply.thread = std::move(*thread.state);
  return reply;
}

}  // namespace brevanto::questions
