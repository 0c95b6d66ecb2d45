#pragma once
// The body of a booking as a caller sends it, to book (POST /journals/book) or to change
// (PUT /transactions/update): the members of a Transaction a caller may state. The fiscal
// year and period may be left out (or null), and are then taken from the date; what the
// server owns is no member, so a "reverses_id" in the body is ignored like any unknown member
// (only the reversal links a booking to the one it reverses).
//
// Includes the full JSON library: include this only where such a body is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "journal/period_rule.h"
#include "json/record.h"
#include "json/shared_records.h"

namespace brevanto::journal {

struct BookingBody {
  std::string company_id;
  std::int64_t id = 0;
  std::string journal_id;
  std::string description;
  std::optional<std::uint8_t> period_number;
  std::optional<std::int32_t> fiscal_year;
  core::Date date;
  std::vector<core::TransactionLine> lines;
  std::optional<std::string> currency;
  std::optional<core::Decimal> exchange_rate;
};

// The labels the body states.
inline StatedLabels stated_labels(const BookingBody& body) {
  return {body.fiscal_year.has_value(), body.period_number.has_value()};
}

// The booking of the body; labels it leaves out are 0 until filled from the date.
inline core::Transaction to_transaction(BookingBody body) {
  core::Transaction tx;
  tx.company_id = std::move(body.company_id);
  tx.id = body.id;
  tx.journal_id = std::move(body.journal_id);
  tx.description = std::move(body.description);
  tx.period_number = body.period_number.value_or(0);
  tx.fiscal_year = body.fiscal_year.value_or(0);
  tx.date = body.date;
  tx.lines = std::move(body.lines);
  tx.currency = std::move(body.currency);
  tx.exchange_rate = std::move(body.exchange_rate);
  return tx;
}

}  // namespace brevanto::journal

namespace brevanto::json {

// Named as the Transaction it describes, so refusals read as they do for one.
template <>
struct JsonRecord<journal::BookingBody> {
  using T = journal::BookingBody;
  static constexpr std::string_view name = "Transaction";
  static constexpr std::string_view component = "BookingBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::journal_id>("journal_id"),
      field<&T::description>("description"),
      field<&T::period_number>("period_number"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::date>("date"),
      field<&T::lines>("lines"),
      field<&T::currency>("currency", kDefaulted | kOmitWhenAbsent),
      field<&T::exchange_rate>("exchange_rate", kDefaulted | kOmitWhenAbsent),
  };
};

}  // namespace brevanto::json
