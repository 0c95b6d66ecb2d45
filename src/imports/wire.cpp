/*
 * Writes an import's result as one JSON object. The keys are spelled out by hand here and again in
 * the member tables of wire.h, so a renamed field has to change in both.
 */
#include "imports/wire.h"

#include "json/writer.h"

namespace brevanto::imports {

std::string import_result_json(const ImportResult& result) {
  json::Writer w;
  w.begin_object();
  w.key("imported");
  w.integer(result.imported);
  w.key("skipped");
  w.integer(result.skipped);
  w.key("errors");
  w.begin_array();
  for (const ImportRowError& error : result.errors) {
    w.begin_object();
    w.key("row");
    w.integer(error.row);
    w.key("message");
    w.string(error.message);
    w.end_object();
  }
  w.end_array();
  w.key("dry_run");
  w.boolean(result.dry_run);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::imports
