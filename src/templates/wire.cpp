#include "templates/wire.h"

#include "json/error.h"
#include "json/free_value.h"

namespace brevanto::templates {

std::string lines_text(const std::vector<TemplateLine>& lines) { return json::to_json(lines); }

}  // namespace brevanto::templates

namespace brevanto::json {

void JsonCustom<templates::StoredLines>::read(Reader& r, templates::StoredLines& out) {
  FreeValue value;
  r.read_free(value);
  Writer w;
  w.free_value(value);
  out.text = w.take();
}

void JsonCustom<templates::StoredLines>::write(Writer& w, const templates::StoredLines& lines) {
  // Other subsystems write the column too: a text that does not read is shown as null rather
  // than failing the whole answer.
  try {
    w.free_value(read_stored<FreeValue>(lines.text));
  } catch (const JsonError&) {
    w.null();
  }
}

}  // namespace brevanto::json
