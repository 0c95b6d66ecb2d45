// Files offered for a restore: whether a database file may replace the live one.

#include <fstream>

#include "backup/restorable.h"
#include "core/error.h"
#include "fuzz/fuzz.h"
#include "support/temp_dir.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(restorable_db) {
  static const brevanto::testing::TempDir dir;
  const auto file = dir.file("offered.db");
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(input.data(), static_cast<std::streamsize>(input.size()));
  try {
    backup::check_restorable_database(file);
  } catch (const core::DomainError&) {
  }
}
