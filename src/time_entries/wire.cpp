#include "time_entries/wire.h"

#include "json/writer.h"

namespace brevanto::time_entries {

std::string list_reply_json(const std::string& company_id, const std::vector<TimeEntry>& entries) {
  json::Writer w;
  std::int64_t total = 0;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const TimeEntry& e : entries) {
    total += e.minutes;
    w.begin_object();
    w.key("id");
    w.integer(e.id);
    w.key("company_id");
    w.string(e.company_id);
    w.key("user_id");
    json::write_value(w, e.user_id);
    w.key("user_name");
    json::write_value(w, e.user_name);
    w.key("action");
    w.string(e.action);
    w.key("minutes");
    w.integer(e.minutes);
    w.key("note");
    json::write_value(w, e.note);
    w.key("entry_date");
    w.string(e.entry_date);
    w.key("created_at");
    w.string(e.created_at);
    w.end_object();
  }
  w.end_array();
  w.key("total_minutes");
  w.integer(total);
  w.key("company_id");
  w.string(company_id);
  w.key("recommended_actions");
  w.begin_array();
  for (const std::string_view action : kRecommendedActions) w.string(action);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string created_reply_json(const std::string& company_id, const CreatedEntry& entry) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("id");
  w.integer(entry.id);
  w.key("company_id");
  w.string(company_id);
  w.key("action");
  w.string(entry.action);
  w.key("minutes");
  w.integer(entry.minutes);
  w.key("entry_date");
  w.string(entry.entry_date);
  w.end_object();
  return w.take();
}

std::string summary_reply_json(const std::string& company_id, const OptText& from, const OptText& to,
                               const std::vector<ActionTotal>& totals) {
  json::Writer w;
  std::int64_t total = 0;
  for (const ActionTotal& t : totals) total += t.minutes;
  w.begin_object();
  w.key("company_id");
  w.string(company_id);
  w.key("from");
  json::write_value(w, from);
  w.key("to");
  json::write_value(w, to);
  w.key("total_minutes");
  w.integer(total);
  w.key("by_action");
  w.begin_array();
  for (const ActionTotal& t : totals) {
    w.begin_object();
    w.key("action");
    w.string(t.action);
    w.key("minutes");
    w.integer(t.minutes);
    w.key("entries");
    w.integer(t.entries);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string deleted_reply_json(std::int64_t id) {
  return R"({"status":"deleted","id":)" + std::to_string(id) + "}";
}

}  // namespace brevanto::time_entries
