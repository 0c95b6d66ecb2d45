#pragma once
// Conversion of a booking to the installation's base currency (setting base_currency of company
// "default", "EUR" when absent) before it is stored.
//
// A booking without currency, with an empty one or with the base currency itself (compared
// exactly, so "eur" is foreign) is stripped of its currency, rate and base amounts. A foreign
// booking keeps the rate it was sent with, else takes the latest stored rate on or before its
// date: the direct pair, else 1 divided by the reverse pair, rounded to 8 places. Every line
// without a base amount then gets amount x rate rounded to 2 places (half to even); a base
// amount sent with the line stays. The base debits then equal the base credits: what rounding
// line by line, or a base amount sent beside computed ones, leaves over goes to the largest
// computed base amount on the short side (ties: the lowest line number); base amounts sent
// that leave no computed line on that side are refused when they do not balance.
//
// A booking is never converted one to one in silence: a stored rate that is zero or negative
// counts as no rate, on either pair, one that does not read is refused naming its row, a
// rate sent with the booking must be above zero, and a booking whose amounts are not all zero
// but whose base amounts all come to zero is refused. A line's amount has no more decimals than its
// currency has in the currency list (2 when it is not listed), and never more than 2; it is
// written with exactly that many (a yen amount with none).

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::currency {

// The base currency of the installation.
std::string base_currency(const storage::SqliteStorage& storage);

// The decimals an amount of the currency may have: those the currency list gives it (2 when it
// is not listed), never more than the books keep. DomainError::storage when the lookup fails.
int amount_decimals(const storage::SqliteStorage& storage, const std::string& currency);

// Changes the booking in place. Throws DomainError::validation
// "error.currency.rate_not_found|currency=<code>&date=<date>" when no usable rate exists,
// "error.currency.invalid_rate|currency=<code>" for a rate sent at or below zero,
// "error.currency.converts_to_zero|currency=<code>&date=<date>" for a booking worth nothing,
// "error.amount.too_many_decimals|field=lines[<i>].amount&max=<n>" for a line amount with more
// decimals than its currency has,
// "error.currency.rate_unreadable|currency=<from>&to=<to>&date=<date>" for a stored rate that
// does not read,
// DomainError::not_balanced with the base totals when base amounts sent with the booking do
// not balance while its amounts do, or DomainError::storage when a lookup fails. Reads, never
// writes.
void convert_to_base_currency(const storage::SqliteStorage& storage, core::Transaction& tx);

}  // namespace brevanto::currency
