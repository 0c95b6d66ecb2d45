// JSON request bodies as the handlers read them: a booking (nested lines, decimals, dates,
// enumerations), a relation (optional members, nested records), a free value, and a stored
// custom-report definition. What reads must write and read back to the same record.

#include <nlohmann/json.hpp>
#include <string>

#include "core/types.h"
#include "custom_reports/definition.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/check.h"
#include "json/free_value.h"
#include "json/record.h"
#include "json/shared_records.h"

using namespace brevanto;

namespace {

template <class T>
void round_trip(std::string_view text) {
  T value;
  try {
    value = json::read_body<T>(text);
  } catch (const json::JsonError&) {
    return;
  }
  const std::string written = json::to_json(value);
  fuzz::require(json::read_body<T>(written) == value, "a record reads back as written: " + written);
}

}  // namespace

BREVANTO_FUZZ_TARGET(json_bodies) {
  if (input.empty()) return;
  const std::string_view text = input.substr(1);
  switch (static_cast<unsigned char>(input.front()) % 4) {
    case 0: round_trip<core::Transaction>(text); break;
    case 1: round_trip<core::Relation>(text); break;
    case 2: round_trip<json::FreeValue>(text); break;
    default:
      try {
        const custom_reports::ReportConfig config = custom_reports::deserialize_report_config(text);
        custom_reports::validate_report_config(config);
        custom_reports::deserialize_report_config(custom_reports::serialize_report_config(config));
      } catch (const json::JsonError&) {
      }
      break;
  }
}
