#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/types.h"

namespace brevanto::core {

// The largest amount, in absolute value, that enters the books: the amounts of many years at
// this size still add up far below the decimal's range, so no total or report overflows.
inline constexpr std::int64_t kMaxAmount = 1'000'000'000'000'000;

// Refuses an amount beyond kMaxAmount in absolute value with Validation
// "error.amount.too_large|field=<field>&max=1000000000000000", which the API answers with 422.
void require_amount_in_range(const Decimal& amount, std::string_view field);

// The decimals the books keep of an amount: cents, as the audit file writes every amount.
inline constexpr int kBookDecimals = 2;

// Whether the amount has no more decimals than `decimals`, by default those the books keep
// (trailing zeros do not count).
bool has_book_decimals(const Decimal& amount, int decimals = kBookDecimals);
// "more than 2 decimals": the reason, for refusals written as text.
std::string book_decimals_reason();
// Refuses an amount with more decimals than `decimals` (trailing zeros do not count: 12.500 is
// 12.50) with Validation "error.amount.too_many_decimals|field=<field>&max=<decimals>" (422):
// nothing is rounded in silence.
void require_amount_decimals(const Decimal& amount, std::string_view field, int decimals = kBookDecimals);
// An amount as it enters the books: require_amount_in_range, then require_amount_decimals.
void require_book_amount(const Decimal& amount, std::string_view field);

// The years a date in the books may lie in: every year an administration can have.
inline constexpr std::int64_t kFirstBookYear = 1900;
inline constexpr std::int64_t kLastBookYear = 2199;

bool is_book_date(const Date& date);
// "the books hold the years 1900 to 2199": the reason, for refusals written as text.
std::string book_years_reason();
// Refuses a date outside kFirstBookYear..kLastBookYear with Validation
// "error.date.out_of_range|field=<field>&min=1900-01-01&max=2199-12-31" (422).
void require_book_date(const Date& date, std::string_view field);
// Refuses a text holding a NUL character, which the books' exports cannot carry, with
// Validation "error.text.nul|field=<field>" (422).
void require_no_nul(std::string_view text, std::string_view field);
// Refuses a negative amount with Validation "error.amount.negative|field=<field>" (422).
void require_not_negative(const Decimal& amount, std::string_view field);

// Whether a booking's debits must equal its credits. Only a booking copied from another
// program's books is taken as that program stated it: the copy must show what the books held
// (its periods too, journal/period_rule.h).
enum class Balance { required, as_stated };

// Checks a booking before it is stored; throws DomainError (Validation or NotBalanced). After
// the test for lines, its date and each line's effective date are held to require_book_date
// and its texts to require_no_nul; every line's amount and base amount are held to
// require_book_amount. Line members are named as "lines[<index in the list>].amount".
void validate_transaction(const Transaction& tx, Balance balance = Balance::required);
// Checks a relation before it is created or changed; throws DomainError (Validation).
void validate_relation(const Relation& relation);

}  // namespace brevanto::core
