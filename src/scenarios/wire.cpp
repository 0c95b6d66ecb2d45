#include "scenarios/wire.h"

#include "json/writer.h"

namespace brevanto::scenarios {
namespace {

void write_totals(json::Writer& w, const CompareTotals& t) {
  w.begin_object();
  w.key("company_id");
  w.string(t.company_id);
  w.key("name");
  w.string(t.name);
  w.key("net_result");
  w.decimal(t.net_result);
  w.key("total_assets");
  w.decimal(t.total_assets);
  w.key("total_liabilities");
  w.decimal(t.total_liabilities);
  w.key("transaction_count");
  w.integer(t.transaction_count);
  w.end_object();
}

}  // namespace

std::string created_reply_json(const CreatedScenario& created) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("scenario_id");
  w.string(created.scenario_id);
  w.key("name");
  w.string(created.name);
  w.key("parent_company_id");
  w.string(created.parent_company_id);
  w.key("label");
  w.string(created.label);
  w.key("rows_copied");
  w.begin_object();
  for (const auto& [table, count] : created.rows_copied) {
    w.key(table);
    w.unsigned_integer(count);
  }
  w.end_object();
  w.end_object();
  return w.take();
}

std::string list_reply_json(const std::vector<ScenarioListItem>& items) {
  json::Writer w;
  json::write_value(w, items);
  return w.take();
}

std::string deleted_reply_json(const std::string& scenario_id) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("deleted");
  w.key("scenario_id");
  w.string(scenario_id);
  w.end_object();
  return w.take();
}

std::string compare_reply_json(const CompareTotals& parent, const CompareTotals& scenario) {
  json::Writer w;
  w.begin_object();
  w.key("parent");
  write_totals(w, parent);
  w.key("scenario");
  write_totals(w, scenario);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::scenarios
