#include "mailbox/wire.h"

#include "json/writer.h"

namespace brevanto::mailbox {

std::string poll_result_json(const PollResult& result) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  if (!result.configured) {
    w.string("skipped");
    w.key("reason");
    w.string("mailbox_not_configured");
  } else {
    w.string("ok");
    w.key("fetched");
    w.integer(result.fetched);
    w.key("saved");
    w.integer(result.saved);
    w.key("skipped");
    w.integer(result.skipped);
  }
  w.end_object();
  return w.take();
}

}  // namespace brevanto::mailbox
