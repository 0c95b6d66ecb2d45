/*
 * Turns one month of payroll totals into a journal draft and stores it at most once, moving a
 * month cursor forward as it goes. The cursor picks the month to request; the service's answer
 * becomes PayrollTotals, either through store_rest_payroll_answer or filled in by the provider
 * itself, and both ways end in store_payroll_month. That function builds the booking, derives the
 * row's external id from the administration and the cursor text, and returns the cursor for the
 * next run. The cursor text is therefore both progress marker and part of the duplicate key.
 */
#include "integrations/providers/payroll/payroll.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/uuid.h"
#include "integrations/error.h"
#include "integrations/providers/client.h"
#include "json/record.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

// Placeholders are bound by number, not by column order: provider is the fourth column but ?8. The
// id is new on each call, so a repeated month is only ignored through a unique constraint that
// covers external_id.
constexpr std::string_view kInsertPayrollMonth =
    "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
    "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id, "
    "matched_relation_id, match_status) "
    "VALUES (?1, ?2, ?3, ?8, ?4, 'payroll.monthly', ?5, ?6, NULL, NULL, ?7, NULL, NULL, 'pending_review')";

// A decimal whole number of the type, with an optional leading "+" and any leading zeros.
template <class Int>
std::optional<Int> read_whole(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars takes a minus for signed types, so "-5" and "+-5" have to be turned away here. Only
  // one leading plus was removed, which makes "++5" fail too.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow shows up in ec, trailing text in end: "12a" stops at the "a" and is refused instead
  // of read as 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "2025-03" as (2025, 3); nothing unless it is exactly year "-" month with the month in 1..12.
std::optional<PayrollPeriod> read_cursor(std::string_view cursor) {
  const std::size_t dash = cursor.find('-');
  // A second dash refuses a full date such as "2025-03-01", and also a negative year, whose sign
  // would be the first dash.
  if (dash == std::string_view::npos || cursor.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
  // The sign "-" of a year cannot occur (it would make a third part); "+" may.
  const std::optional<std::int32_t> year = read_whole<std::int32_t>(cursor.substr(0, dash));
  // Reading straight into eight bits makes "300" an overflow and so unreadable; a wider read with
  // a cast would wrap it to 44. A single digit passes, so "2025-3" means March.
  const std::optional<std::uint8_t> month = read_whole<std::uint8_t>(cursor.substr(dash + 1));
  if (!year || !month || *month < 1 || *month > 12) return std::nullopt;
  return PayrollPeriod{*year, *month};
}

unsigned last_day_of(std::int64_t year, unsigned month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    // Gregorian rule: 2024 and 2000 have 29 days, 1900 has 28.
    case 2: return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default: return 31;
  }
}

// Pads only, never cuts: 7 gives "07", 12 stays "12".
std::string two_digits(unsigned value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// At least four digits, "-" before a negative year.
std::string four_digit_year(std::int64_t year) {
  // The 64-bit parameter lets even the smallest 32-bit year be negated without overflow. The sign
  // is put back after padding, so -45 becomes "-0045" and not "0-45".
  std::string digits = std::to_string(year < 0 ? -year : year);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return (year < 0 ? "-" : "") + digits;
}

// Sets one side only. The other keeps its default, which build_payroll_booking's zero test relies
// on when it drops empty lines.
SuggestedLine payroll_line(const std::string& account, const core::Decimal& amount, bool debit,
                           std::string description) {
  SuggestedLine line;
  line.account_id = account;
  (debit ? line.debit : line.credit) = amount;
  line.description = std::move(description);
  return line;
}

// Stricter than payroll_count_from_text: the text "12", the number 12.0 and a negative number all
// give 0, as does a missing member.
std::uint32_t employee_count_from_json(const nlohmann::ordered_json& body, std::string_view member) {
  const auto it = body.find(std::string(member));
  if (it == body.end() || !it->is_number_unsigned()) return 0;
  const auto count = it->get<std::uint64_t>();
  // A count beyond 32 bits becomes 0; a bare cast would turn 4294967297 into a believable 1.
  return count <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(count) : 0;
}

}  // namespace

std::uint32_t payroll_count_from_text(std::string_view text) {
  return read_whole<std::uint32_t>(text).value_or(0);
}

PayrollBookingConfig payroll_booking_config(const nlohmann::ordered_json& config) {
  return config_view<PayrollBookingConfig>(config);
}

std::vector<FieldSpec> payroll_account_fields(bool with_loket_help) {
  struct Account {
    std::string_view id;
    std::string_view key;
    bool loket_help;
  };
  // The order here is the order of the fields in the form. The id is the field's own name, while
  // the key only completes the translation keys, as in "integrations.payroll.field.bruto_loon".
  static constexpr Account kAccounts[] = {
      {"bruto_loon_account_id", "bruto_loon", true},
      {"sociale_lasten_kosten_account_id", "sociale_lasten_kosten", true},
      {"pensioen_kosten_account_id", "pensioen_kosten", true},
      {"vakantiegeld_kosten_account_id", "vakantiegeld_kosten", false},
      {"loonheffing_account_id", "loonheffing", true},
      {"pensioen_te_betalen_account_id", "pensioen_te_betalen", false},
      {"netto_te_betalen_account_id", "netto_te_betalen", true},
      {"vakantiegeld_reservering_account_id", "vakantiegeld_reservering", false},
      {"sociale_lasten_te_betalen_account_id", "sociale_lasten_te_betalen", false},
  };
  std::vector<FieldSpec> fields;
  for (const Account& account : kAccounts) {
    // The initialisers are positional, so they must follow the member order of FieldSpec.
    FieldSpec field{std::string(account.id), "integrations.payroll.field." + std::string(account.key), std::nullopt,
                    FieldKind::Account, {}, true, std::nullopt};
    if (with_loket_help && account.loket_help) field.help_key = "integrations.payroll.help." + std::string(account.key);
    fields.push_back(std::move(field));
  }
  return fields;
}

// Goes by the cursor alone when it is readable, so today's date does not limit the result:
// "2025-03" gives April 2025 even if that month is still running or ahead.
PayrollPeriod next_payroll_period(const std::optional<std::string>& last_cursor, core::Date today) {
  if (last_cursor) {
    if (const std::optional<PayrollPeriod> last = read_cursor(*last_cursor)) {
      if (last->month < 12) return {last->year, static_cast<std::uint8_t>(last->month + 1)};
      // The year after the last one a year can hold has no month to fetch: start over below.
      if (last->year < std::numeric_limits<std::int32_t>::max()) return {last->year + 1, 1};
    }
  }
  const core::Ymd now = today.ymd();
  if (now.month == 1) return {static_cast<std::int32_t>(now.year - 1), 12};
  return {static_cast<std::int32_t>(now.year), static_cast<std::uint8_t>(now.month - 1)};
}

// The year is not padded here, unlike in the booking's texts. The result must stay readable by
// read_cursor, and since it also ends the external id, another format would let months already
// stored be inserted again.
std::string payroll_cursor(const PayrollPeriod& period) {
  return std::to_string(period.year) + "-" + two_digit_month(period);
}

std::string two_digit_month(const PayrollPeriod& period) { return two_digits(period.month); }

// Both sides balance only when gross salary equals wage tax, net salary and the employee's pension
// share together. With gross 1000, social 200, employer pension 50 and holiday 80 the debit is
// 1330; tax 250, total pension 90, net 710, holiday 80 and social 200 make the same credit.
SuggestedBooking build_payroll_booking(const PayrollTotals& totals, const PayrollBookingConfig& accounts,
                                       std::string_view provider) {
  SuggestedBooking booking;
  booking.date = four_digit_year(totals.year) + "-" + two_digits(totals.month) + "-" +
                 two_digits(last_day_of(totals.year, totals.month));
  booking.description = "Loonjournaal " + std::string(provider) + " " + two_digits(totals.month) + "/" +
                        four_digit_year(totals.year) + " (" + std::to_string(totals.employee_count) + " werknemers)";
  // Employer social contributions and the holiday accrual appear once on each side, as cost and as
  // liability, so they cancel out whatever their amount.
  const SuggestedLine candidates[] = {
      payroll_line(accounts.bruto_loon_account_id, totals.gross_salary, true, "Brutoloon"),
      payroll_line(accounts.sociale_lasten_kosten_account_id, totals.employer_social_contributions, true,
                   "Sociale lasten werkgever"),
      payroll_line(accounts.pensioen_kosten_account_id, totals.employer_pension_contribution, true,
                   "Pensioenpremie werkgever"),
      payroll_line(accounts.vakantiegeld_kosten_account_id, totals.holiday_allowance_accrual, true,
                   "Reservering vakantiegeld"),
      payroll_line(accounts.loonheffing_account_id, totals.wage_tax, false, "Loonheffing"),
      payroll_line(accounts.pensioen_te_betalen_account_id, totals.total_pension_contribution, false,
                   "Pensioen te betalen"),
      payroll_line(accounts.netto_te_betalen_account_id, totals.net_salary, false, "Netto loon te betalen"),
      payroll_line(accounts.vakantiegeld_reservering_account_id, totals.holiday_allowance_accrual, false,
                   "Vakantiegeld reservering"),
      payroll_line(accounts.sociale_lasten_te_betalen_account_id, totals.employer_social_contributions, false,
                   "Sociale lasten te betalen"),
  };
  for (const SuggestedLine& line : candidates) {
    // Only zero is dropped; a negative amount stays on its side with its sign.
    if (!line.debit.is_zero() || !line.credit.is_zero()) booking.lines.push_back(line);
  }
  return booking;
}

SyncOutcome store_payroll_month(const SyncContext& context, std::string_view provider, std::string_view administration,
                                const PayrollTotals& totals, const PayrollBookingConfig& accounts,
                                const std::string& payload) {
  std::string proposal;
  try {
    proposal = json::to_json(build_payroll_booking(totals, accounts, provider));
  } catch (const std::exception&) {
    // A proposal that cannot be built or written does not stop the month from being stored; the
    // draft then carries an empty object.
    proposal = "{}";
  }
  const PayrollPeriod period{totals.year, totals.month};
  // Administration "123" and March 2025 give "123-2025-03", the key by which a second sync of the
  // month is recognised.
  const std::string external_id = std::string(administration) + "-" + payroll_cursor(period);
  bool inserted = false;
  try {
    storage::DbTransaction db = context.storage.begin();
    storage::execute(db.conn(), kInsertPayrollMonth, core::new_uuid(), context.integration_id, context.company_id,
                     external_id, payload, core::format_rfc3339_utc(core::now()), proposal, provider);
    // One changed row means inserted, none means the insert was ignored. Read it before any other
    // write on this connection, which would replace the count.
    inserted = db.conn().changes() == 1;
    db.commit();
  } catch (const std::exception& e) {
    throw IntegrationError::storage(e.what());
  }
  SyncOutcome outcome;
  outcome.events_processed = inserted ? 1 : 0;
  outcome.events_skipped = inserted ? 0 : 1;
  // A skipped month moves the cursor as well; otherwise next_payroll_period would choose that same
  // month on every later sync.
  outcome.new_cursor = payroll_cursor(period);
  return outcome;
}

SyncOutcome payroll_period_not_available(const SyncContext& context) {
  SyncOutcome outcome;
  // With "2025-03" kept, the next sync asks for April again. Without a cursor the month follows
  // from the date of that later sync.
  outcome.new_cursor = context.last_cursor;
  outcome.note = std::string(kPayrollPeriodNotAvailable);
  return outcome;
}

PayrollTotals payroll_totals_from_json(const nlohmann::ordered_json& body, const PayrollMembers& members,
                                       const PayrollPeriod& period) {
  // Year and month come from the period that was asked for, not from the body. A body that is no
  // object leaves the amounts at their defaults but still carries the period.
  PayrollTotals totals;
  totals.year = period.year;
  totals.month = period.month;
  if (!body.is_object()) return totals;
  totals.gross_salary = decimal_from_json(body, members.gross_salary);
  totals.employer_social_contributions = decimal_from_json(body, members.employer_social_contributions);
  totals.employer_pension_contribution = decimal_from_json(body, members.employer_pension_contribution);
  totals.holiday_allowance_accrual = decimal_from_json(body, members.holiday_allowance_accrual);
  totals.wage_tax = decimal_from_json(body, members.wage_tax);
  totals.total_pension_contribution = decimal_from_json(body, members.total_pension_contribution);
  totals.net_salary = decimal_from_json(body, members.net_salary);
  totals.employee_count = employee_count_from_json(body, members.employee_count);
  return totals;
}

SyncOutcome store_rest_payroll_answer(const SyncContext& context, const RestPayrollAnswer& service,
                                      const net::Response& answer, std::string_view administration,
                                      const PayrollPeriod& period, std::string_view secret) {
  // Has to come before the general status test, which would turn a month that is not there yet
  // into an error.
  if (answer.status == 404) return payroll_period_not_available(context);
  if (!is_success(answer.status)) throw payroll_status_error(service.name, service.path, answer.status);
  const nlohmann::ordered_json body = parse_answer(answer, secret);
  const PayrollTotals totals = payroll_totals_from_json(body, service.members, period);
  std::string payload;
  try {
    // The replace handler writes invalid UTF-8 as the replacement character, where the default
    // handler would throw. The totals were read before this, so the fallback payload below does
    // not affect the booking.
    payload = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    payload = "{}";
  }
  return store_payroll_month(context, service.provider, administration, totals, payroll_booking_config(context.config),
                             payload);
}

IntegrationError payroll_status_error(std::string_view name, std::string_view path, long status) {
  return IntegrationError(IntegrationError::Kind::Provider,
                          std::string(name) + " " + std::string(path) + " returned " + status_text(status));
}

}  // namespace brevanto::integrations::providers
