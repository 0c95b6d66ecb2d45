/*
 * Condenses a timestamp into the text a scenario id carries.
 */
#include "companies/scenario_tables.h"

namespace brevanto::companies {

std::string scenario_id_stamp(core::Timestamp t) {
  std::string stamp;
  for (const char c : core::format_sqlite_timestamp(t)) {
    // "2024-03-15 10:20:30" becomes "20240315_102030".
    if (c == ' ') {
      stamp += '_';
    } else if (c != '-' && c != ':') {
      stamp += c;
    }
  }
  return stamp;
}

}  // namespace brevanto::companies
