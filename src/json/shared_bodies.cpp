/*
 * Reads and writes two custom JSON values: one that takes null or a string and keeps nothing, and
 * one that refuses text that is not a bare file name.
 */
#include "json/shared_bodies.h"

namespace brevanto::json {

void JsonCustom<IgnoredText>::read(Reader& r, IgnoredText&) {
  if (r.take_null()) return;
  std::string dropped;
  r.read_string(dropped);
}

void JsonCustom<IgnoredText>::write(Writer& w, const IgnoredText&) { w.null(); }

bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  // The explicit length 4 keeps the NUL in the searched set; without it the view would end before
  // that character and a name with an embedded NUL would pass.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

void JsonCustom<BackupFileName>::read(Reader& r, BackupFileName& out) {
  r.read_string(out.value);
  if (!is_bare_file_name(out.value)) {
    r.fail_data("invalid value: string " + to_json(out.value) +
                ", expected a backup file name without folders or \"..\"");
  }
}

void JsonCustom<BackupFileName>::write(Writer& w, const BackupFileName& name) { w.string(name.value); }

}  // namespace brevanto::json
