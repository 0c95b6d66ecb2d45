#pragma once
// Conversion of a booking to the installation's base currency (setting base_currency of company
// "default", "EUR" when absent) before it is stored.
//
// A booking without currency, with an empty one or with the base currency itself (compared
// exactly, so "eur" is foreign) is stripped of its currency, rate and base amounts. A foreign
// booking keeps the rate it was sent with, else takes the latest stored rate on or before its
// date: the direct pair, else 1 divided by the reverse pair, rounded to 8 places. Every line
// without a base amount then gets amount x rate rounded to 2 places (half to even); a base
// amount sent with the line stays. The base debits then equal the base credits: the cent or
// so that rounding line by line leaves over goes to the largest base amount on the short side
// (ties: the lowest line number), and base amounts sent that do not balance are refused.
//
// A booking is never converted one to one in silence: a stored rate that is zero or negative
// counts as no rate, on either pair, one that does not read is refused naming its row, and a
// rate sent with the booking must be above zero.

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::currency {

// The base currency of the installation.
std::string base_currency(const storage::SqliteStorage& storage);

// Changes the booking in place. Throws DomainError::validation
// "error.currency.rate_not_found|currency=<code>&date=<date>" when no usable rate exists,
// "error.currency.invalid_rate|currency=<code>" for a rate sent at or below zero,
// "error.currency.rate_unreadable|currency=<from>&to=<to>&date=<date>" for a stored rate that
// does not read,
// DomainError::not_balanced with the base totals when base amounts sent with the booking do
// not balance while its amounts do, or DomainError::storage when a lookup fails. Reads, never
// writes.
void convert_to_base_currency(const storage::SqliteStorage& storage, core::Transaction& tx);

}  // namespace brevanto::currency
