#include "vat/deadlines.h"

#include <array>

namespace brevanto::vat {

std::optional<VatDeadline> next_vat_deadline(core::Date date) {
  struct Due {
    unsigned quarter;
    int year_offset;  // of the deadline, from the quarter's year
    unsigned month;
    unsigned day;
  };
  constexpr std::array<Due, 4> kDue = {{{1, 0, 4, 30}, {2, 0, 7, 31}, {3, 0, 10, 31}, {4, 1, 1, 31}}};
  // Q4 of the year before is due in this year's January.
  const std::int64_t year = date.year();
  for (std::int64_t quarter_year : {year - 1, year}) {
    for (const Due& due : kDue) {
      const auto deadline = core::Date::try_from_ymd(quarter_year + due.year_offset, due.month, due.day);
      if (deadline && *deadline >= date) return VatDeadline{*deadline, quarter_year, due.quarter};
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> days_to_next_vat_deadline(core::Date date) {
  const std::optional<VatDeadline> deadline = next_vat_deadline(date);
  if (!deadline) return std::nullopt;
  return deadline->date.days_since_epoch() - date.days_since_epoch();
}

}  // namespace brevanto::vat
