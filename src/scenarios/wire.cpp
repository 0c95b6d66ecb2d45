/*
 * Builds the reply for a new scenario and writes its row counts as one JSON object, keyed by table
 * name, in the order of the vector.
 */
#include "scenarios/wire.h"

#include "json/writer.h"

namespace brevanto::scenarios {

ScenarioCreated created_reply(const CreatedScenario& created) {
  return {created.scenario_id, created.name, created.parent_company_id, created.label, {created.rows_copied}};
}

}  // namespace brevanto::scenarios

namespace brevanto::json {

void JsonCustom<scenarios::TableRows>::write(Writer& w, const scenarios::TableRows& rows) {
  w.begin_object();
  for (const auto& [table, count] : rows.tables) {
    w.key(table);
    w.unsigned_integer(count);
  }
  w.end_object();
}

}  // namespace brevanto::json
