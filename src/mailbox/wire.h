#pragma once
// Request bodies of the mailbox routes.

#include <string_view>

#include "json/shared_bodies.h"

namespace brevanto::mailbox {

struct PollNowBodyName {
  static constexpr std::string_view value = "PollNowBody";
};

using PollNowBody = json::CompanyOnlyBody<PollNowBodyName>;        // POST /mailbox/poll-now, /mailbox/test-connection

}  // namespace brevanto::mailbox
