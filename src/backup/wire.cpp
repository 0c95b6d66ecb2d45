/*
 * Refuses file names that could lead out of a folder, and maps a file name to a JSON string and
 * table counts to one object.
 */
#include "backup/wire.h"

namespace brevanto::backup {

bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  // The explicit length keeps the NUL byte in the set; a plain C string would end before it.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace brevanto::backup

namespace brevanto::json {

void JsonCustom<backup::BackupFileName>::read(Reader& r, backup::BackupFileName& out) { r.read_string(out.value); }

void JsonCustom<backup::BackupFileName>::write(Writer& w, const backup::BackupFileName& name) { w.string(name.value); }

void JsonCustom<backup::RowsPerTable>::write(Writer& w, const backup::RowsPerTable& rows) {
  w.begin_object();
  for (const auto& [table, count] : rows.tables) {
    w.key(table);
    w.integer(count);
  }
  w.end_object();
}

}  // namespace brevanto::json
