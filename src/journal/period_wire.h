#pragma once
// The replies of the fiscal-period routes beside the period list (core::FiscalPeriod, a shared
// record): a year's periods created, and a period closed with how its notices went.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

namespace brevanto::journal {

struct PeriodsCreated {  // POST /periods
  std::int32_t year = 0;
};

struct PeriodClosed {  // POST /periods/close
  std::int32_t year = 0;
  std::uint8_t period = 0;
  // How the month's mail and the budget alert went; none when the company does not ask for it.
  std::optional<std::string> email_status;
  std::optional<std::string> budget_alert_status;
};

}  // namespace brevanto::journal

namespace brevanto::json {

template <>
struct JsonRecord<journal::PeriodsCreated> {
  using T = journal::PeriodsCreated;
  static constexpr std::string_view name = "PeriodsCreated";
  static constexpr MemberDesc members[] = {constant<"created">("status"), written<&T::year>("year")};
};

template <>
struct JsonRecord<journal::PeriodClosed> {
  using T = journal::PeriodClosed;
  static constexpr std::string_view name = "PeriodClosed";
  static constexpr MemberDesc members[] = {
      constant<"closed">("status"),
      written<&T::year>("year"),
      written<&T::period>("period"),
      written<&T::email_status>("email_status"),
      written<&T::budget_alert_status>("budget_alert_status"),
  };
};

}  // namespace brevanto::json
