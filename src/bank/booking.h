#pragma once
// Booking accepted bank lines: every entry becomes one journal transaction, a line on the
// bank's ledger account and one counter line, or one per invoice it settles. The entries of a
// request are booked together or not at all:
//
//   storage::DbTransaction db = storage.begin();
//   for each entry:
//     find the staged line of the entry (refused when all its staged lines are booked);
//     post it with its approval requests (journal::post_with_approval);
//     claim the staged line for the new transaction;
//   db.commit();  then the approvers are mailed
//
// so an entry sent twice, by a retry, a double click or two requests at once, is booked once,
// and a request refused at one entry can be sent again, corrected, as a whole.

#include <cstdint>
#include <optional>
#include <string>

#include "bank/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bank {

// Books the entries in the company, in their order, in one database transaction; the number
// booked (all of them). The staged line of an entry is found by its fingerprint (the date,
// amount at any scale of bank::fingerprint_amounts, direction and description as staged, in
// any statement account; a
// line of a bank connection by that text itself): the lowest-id unbooked one of its repeats is
// marked booked, and the entry is booked in the currency of that line's statement (converted
// to the base currency as every booking is). An entry that no staged line has is booked all
// the same, in the base currency.
// Throws, for the first entry that fails, with the parameter "entry" (its position, from 0)
// added, and nothing booked: Import "Invalid date: <reason>" or "Invalid amount: <reason>" for
// a date that is not "%Y-%m-%d" or an amount that the one reader of amounts does not take (a
// JSON number included); Validation "Invalid split[i].amount '<text>': <reason>" likewise for a
// split; what core::book_date refuses of a date outside the books' years ("date") and
// core::read_book_amount of an amount beyond them ("amount", "splits[<i>].amount");
// Validation "error.bank.already_booked" with "staging_line_id" when staged lines have the
// entry's text but all are booked; Validation "Som van splits (<sum>) klopt niet met
// bank-regel bedrag (<amount>)" when the splits differ from the amount by more than 0.01; what
// the posting and the approval gate throw. maker, the user who books, is recorded on the
// approval requests the bookings open.
std::int64_t book_bank_entries(const storage::SqliteStorage& storage, const std::string& company_id,
                               const BookRequest& request, const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::bank
