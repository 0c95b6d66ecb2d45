#include "questions/wire.h"

#include "json/writer.h"

namespace brevanto::questions {

std::string thread_json(const QuestionThread& thread) {
  json::Writer w;
  w.begin_object();
  w.key("messages");
  json::write_value(w, thread.messages);
  w.key("thread");
  if (thread.state) {
    json::write_value(w, *thread.state);
  } else {
    w.begin_object();
    w.key("status");
    w.string("none");
    w.end_object();
  }
  w.end_object();
  return w.take();
}

std::string posted_json(const PostedMessage& posted) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("posted");
  w.key("id");
  w.integer(posted.id);
  w.key("author_role");
  w.string(posted.author_role);
  w.key("created_at");
  w.string(posted.created_at);
  w.end_object();
  return w.take();
}

std::string resolved_json(const std::string& resolved_at) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("resolved");
  w.key("resolved_at");
  w.string(resolved_at);
  w.end_object();
  return w.take();
}

std::string thread_list_json(const std::vector<ThreadSummary>& threads) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, threads);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::questions
