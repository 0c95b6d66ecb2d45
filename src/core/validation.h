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
// Why Decimal::parse_wire (the written forms of an amount every road takes) does not read the
// text, for refusals written as text: "more than 28 digits after the point" for a decimal the
// books cannot hold exactly, else "not a decimal number".
std::string amount_form_reason(std::string_view text);
// The amount as the books store and answer it in a currency of `decimals` places: with exactly
// that many (250, 250.0 and 250.000 are 250.00 at two; -0.00 is 0.00). One with more decimals
// that are not zeros is refused with Validation
// "error.amount.too_many_decimals|field=<field>&max=<decimals>" (422): nothing is rounded in
// silence. One too large to be written so is refused as require_amount_in_range refuses it.
[[nodiscard]] Decimal book_amount_in_decimals(const Decimal& amount, std::string_view field, int decimals);
// An amount as it enters the books in their own currency: require_amount_in_range, then
// book_amount_in_decimals at kBookDecimals.
[[nodiscard]] Decimal book_amount(const Decimal& amount, std::string_view field);
// An amount a request writes as text, read as the body reader reads a decimal member
// (Decimal::parse_wire: plain or scientific notation, an optional sign, any number of trailing
// zeros; no decimal comma, no blanks around it), then held by book_amount. A text that is no
// amount is refused with Validation `unreadable`, the road's own refusal where it has one, with
// the parameter "field" naming the member, else with "error.amount.invalid|field=<field>" (422).
[[nodiscard]] Decimal read_book_amount(std::string_view text, std::string_view field, std::string unreadable = {});
// The same reading without holding the amount to the books' range and decimals: for an amount
// whose currency, and so whose decimals, is known only later, or that is no money of the books.
[[nodiscard]] Decimal read_amount(std::string_view text, std::string_view field, std::string unreadable = {});
// Why a text is no decimal, in the words roads name for it: "Invalid decimal: empty",
// "Invalid decimal: two decimal points", "Invalid decimal: more than 28 digits after the point"
// (a fraction the decimal cannot hold exactly), "Invalid decimal: overflow from too many digits"
// (a number too large), else "Invalid decimal: unknown character".
std::string decimal_reason(std::string_view text);

// The years a date in the books may lie in: every year an administration can have.
inline constexpr std::int64_t kFirstBookYear = 1900;
inline constexpr std::int64_t kLastBookYear = 2199;

bool is_book_date(const Date& date);
// "the books hold the years 1900 to 2199": the reason, for refusals written as text.
std::string book_years_reason();
// Refuses a date outside kFirstBookYear..kLastBookYear with Validation
// "error.date.out_of_range|field=<field>&min=1900-01-01&max=2199-12-31" (422).
void require_book_date(const Date& date, std::string_view field);
// The one check of a date a request writes as text, on every road that takes one: read as the
// body reader reads a date member (parse_date, so "2026-1-5" is 5 January 2026) and held to the
// books' years (require_book_date: "+10000-01-01" and "-0001-01-01" are refused so). A text that
// is no day of the calendar ("2026-02-30", "morgen") is refused with Validation `unreadable`, the
// road's own refusal where it has one, with the parameter "field" naming the member, else with
// "error.date.invalid|field=<field>" (422). A road that keeps the date as text keeps it as
// Date::to_string writes it, the form in which stored dates sort as the days they are.
Date book_date(std::string_view text, std::string_view field, std::string unreadable = {});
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
// book_amount. Line members are named as "lines[<index in the list>].amount".
void validate_transaction(const Transaction& tx, Balance balance = Balance::required);
// A booking that validate_transaction took, as it is stored: every base amount, and every amount
// of a line without one (a line in the books' own currency), with exactly kBookDecimals
// decimals. The amount of a line in another currency keeps the decimals of that currency, to
// which the conversion to the base currency held it.
Transaction in_book_decimals(Transaction tx);
// Checks a relation before it is created or changed; throws DomainError (Validation).
void validate_relation(const Relation& relation);

}  // namespace brevanto::core
