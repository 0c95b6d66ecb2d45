#pragma once
// Gaps in the bookkeeping of a fiscal year: for every bank, purchase, sales and cash journal,
// each completed period without a posted booking, and the journals without any posted
// booking in periods 1 to 12 (dormant).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct MissingBookingItem {
  std::string type;  // "empty_month" or "dormant_journal"
  std::string journal_id;
  std::string journal_description;
  std::string journal_type;
  std::optional<std::int32_t> period_number;  // empty months only
  std::int32_t year = 0;
};

struct MissingBookings {
  std::int32_t year = 0;
  std::int64_t count = 0;
  std::vector<MissingBookingItem> items;  // empty months from the latest period down, then dormant journals
};

// Periods count as completed up to the month before `today`'s in today's year, all twelve in
// earlier years, none in later ones; the calendar month is taken as the period number.
MissingBookings missing_bookings(const storage::SqliteStorage& storage, const std::string& company_id,
                                 std::int32_t year, core::Date today);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements missing_bookings_statements();

}  // namespace brevanto::reports
