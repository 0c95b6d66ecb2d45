#pragma once
// What the payroll providers share. Each sync fetches one month's totals and stores that month
// as one "payroll.monthly" draft, a proposed Loonjournaal on nine accounts:
//
//   const PayrollBookingConfig accounts = payroll_booking_config(context.config);
//   const PayrollPeriod period = next_payroll_period(context.last_cursor);
//   ... ask the service for period; when it has no such month yet:
//   return payroll_period_not_available(context);
//   ... else fill PayrollTotals and:
//   return store_payroll_month(context, "loket", administration, totals, accounts, payload);
//
// The cursor is the last month stored ("2025-03"), so a backlog is worked off one month per
// sync, and a month the service does not have yet is asked for again next time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.h"
#include "core/date.h"
#include "core/decimal.h"
#include "integrations/error.h"
#include "integrations/provider_config_wire.h"
#include "integrations/registry.h"
#include "integrations/suggested_booking_wire.h"
#include "net/http.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kPayrollEventType = "payroll.monthly";
inline constexpr std::string_view kPayrollPeriodNotAvailable = "integrations.payroll.period_not_available";

// One month's payroll totals, as any of the services reports them.
struct PayrollTotals {
  core::Decimal gross_salary;
  core::Decimal employer_social_contributions;
  core::Decimal employer_pension_contribution;
  core::Decimal holiday_allowance_accrual;
  core::Decimal wage_tax;
  core::Decimal total_pension_contribution;  // employer and employee together
  core::Decimal net_salary;
  std::int32_t year = 0;
  std::uint32_t employee_count = 0;
  std::uint8_t month = 1;  // 1..12
};

struct PayrollPeriod {
  std::int32_t year = 0;
  std::uint8_t month = 1;  // 1..12

  friend bool operator==(const PayrollPeriod&, const PayrollPeriod&) = default;
};

// The accounts of the configuration, or all nine defaults (and mode "never") when any of its
// members is unreadable. Never fails.
PayrollBookingConfig payroll_booking_config(const nlohmann::ordered_json& config);

// The nine account fields every payroll provider lists after its own identifier field; the
// Loket form carries help keys on five of them.
std::vector<FieldSpec> payroll_account_fields(bool with_loket_help);

// The month after the cursor's ("2025-12" gives 2026-01); without a readable cursor, the month
// before today's (in January: December of the year before).
PayrollPeriod next_payroll_period(const std::optional<std::string>& last_cursor, core::Date today = core::today_utc());

// "2025-03": the year in decimal, the month in two digits.
std::string payroll_cursor(const PayrollPeriod& period);
// "03".
std::string two_digit_month(const PayrollPeriod& period);

// The Loonjournaal of the month, dated its last day: four cost lines on the debit side, five
// liability lines on the credit side, each line with a zero amount left out. Amounts are the
// totals as they are, sign and scale included.
SuggestedBooking build_payroll_booking(const PayrollTotals& totals, const PayrollBookingConfig& accounts,
                                       std::string_view provider);

// Stores the month as a "payroll.monthly" draft under "<administration>-YYYY-MM" (the
// administration as configured): one processed event, or one skipped when the month is stored
// already. The new cursor is the month either way. Storage on a database failure.
SyncOutcome store_payroll_month(const SyncContext& context, std::string_view provider, std::string_view administration,
                                const PayrollTotals& totals, const PayrollBookingConfig& accounts,
                                const std::string& payload);

// Nothing stored, the cursor kept, and the note that the month is not there yet.
SyncOutcome payroll_period_not_available(const SyncContext& context);

// An employee count written as text: a decimal whole number of at most 32 bits, optionally after
// "+"; 0 for anything else.
std::uint32_t payroll_count_from_text(std::string_view text);

// ---- reading the REST services' totals ----

// The member names one REST service uses for the seven amounts and the employee count.
struct PayrollMembers {
  std::string_view gross_salary;
  std::string_view employer_social_contributions;
  std::string_view employer_pension_contribution;
  std::string_view holiday_allowance_accrual;
  std::string_view wage_tax;
  std::string_view total_pension_contribution;
  std::string_view net_salary;
  std::string_view employee_count;
};

// The totals from the top-level members of a JSON body (a body that is no object has none):
// amounts as texts or numbers, exactly; the count only as a JSON whole number of at most 32
// bits without fraction or exponent, else 0.
PayrollTotals payroll_totals_from_json(const nlohmann::ordered_json& body, const PayrollMembers& members,
                                       const PayrollPeriod& period);

// A REST service's answer for one month: 404 means the month is not there yet; another status
// outside 2xx is Provider "<name> <path> returned <status>"; a body that is no JSON is Provider
// "parse JSON: ..."; else the totals are read with the members and the month stored, with the
// body written back compactly as its payload.
struct RestPayrollAnswer {
  std::string_view provider;  // "loket"
  std::string_view name;      // "Loket", as error texts name the service
  std::string_view path;      // "/monthly-totals", as error texts name the request
  const PayrollMembers& members;
};
SyncOutcome store_rest_payroll_answer(const SyncContext& context, const RestPayrollAnswer& service,
                                      const net::Response& answer, std::string_view administration,
                                      const PayrollPeriod& period, std::string_view secret);

// Provider "<name> <path> returned <status text>", without the body.
IntegrationError payroll_status_error(std::string_view name, std::string_view path, long status);

}  // namespace brevanto::integrations::providers
