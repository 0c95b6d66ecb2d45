#pragma once
// The quarterly VAT return deadlines: a quarter's return is due at the end of the month after
// it, so on 30 April (Q1), 31 July (Q2), 31 October (Q3) and 31 January of the next year (Q4).
// The companies dashboard counts the days to the next one; the reminder mail names it.

#include <cstdint>
#include <optional>

#include "core/date.h"

namespace brevanto::vat {

struct VatDeadline {
  core::Date date;
  std::int64_t year;  // the year of the quarter
  unsigned quarter;   // 1..4
};

// The first deadline on or after the date; nothing only when it lies beyond the calendar.
std::optional<VatDeadline> next_vat_deadline(core::Date date);
// Days from the date to that deadline, 0 on the deadline day itself.
std::optional<std::int64_t> days_to_next_vat_deadline(core::Date date);

}  // namespace brevanto::vat
