/*
 * Consumes a null or a string so the reader moves past it, keeps nothing, and writes null.
 */
#include "reports/custom_wire.h"

namespace brevanto::json {

void JsonCustom<reports::IgnoredText>::read(Reader& r, reports::IgnoredText&) {
  if (r.take_null()) return;
  std::string dropped;
  r.read_string(dropped);
}

void JsonCustom<reports::IgnoredText>::write(Writer& w, const reports::IgnoredText&) { w.null(); }

}  // namespace brevanto::json
