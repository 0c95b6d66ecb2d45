/*
 * Writes check params as one JSON object, with std::visit passing write_value the type each value
 * actually holds.
 */
#include "checks/wire.h"

#include <variant>

namespace brevanto::json {

void JsonCustom<checks::Params>::write(Writer& w, const checks::Params& params) {
  w.begin_object();
  for (const auto& [name, value] : params) {
    w.key(name);
    std::visit([&w](const auto& held) { write_value(w, held); }, value);
  }
  w.end_object();
}

}  // namespace brevanto::json
