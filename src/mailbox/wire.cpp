/*
 * Picks the poll-now reply body from whether the mailbox is configured.
 */
#include "mailbox/wire.h"

namespace brevanto::mailbox {

std::variant<PollSkipped, PollResult> poll_reply(const PollResult& result) {
  if (!result.configured) return PollSkipped{};
  return result;
}

}  // namespace brevanto::mailbox
