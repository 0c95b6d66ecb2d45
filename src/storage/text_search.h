#pragma once
// The searches for a piece of text in the bookings and their lines read the trigram indexes
// transaction_search and transaction_line_search (migration 181) for their candidates and keep
// the LIKE of a scan as their filter, so they answer exactly as that scan: the index folds case
// beyond ASCII, LIKE only within it.
//
// A write never waits for the indexes: what a write stores inside its transaction is merged
// with what the index holds, so it would cost what the whole file holds. The rows are taken in
// after the commit instead, in steps (catch_up_text_index), and an index holds exactly the rows
// up to the highest rowid it has taken in (migration 240 keeps it so through deletes and
// changed texts). The candidates of a search are the index's and every row past that rowid, so
// a row written a moment ago is found as well.

#include <cstdint>
#include <string_view>

#include "storage/sqlite_storage.h"

namespace brevanto::storage {

// Whether a search for the text can read a trigram index: only a text with three characters in
// a row that are no wildcard of LIKE ('%', '_') gives the index a trigram to look up; a
// shorter one would read the whole index, so it is searched by a scan of the rows.
bool reads_text_index(std::string_view text);

// The rowids of the bookings, and of the lines, that the text index has not taken in yet: read
// beside the index's candidates.
inline constexpr std::string_view kBookingsNotIndexed =
    "SELECT rowid FROM transactions WHERE rowid > (SELECT IFNULL(MAX(id), 0) FROM transaction_search_docsize)";
inline constexpr std::string_view kLinesNotIndexed =
    "SELECT rowid FROM transaction_lines WHERE rowid > "
    "(SELECT IFNULL(MAX(id), 0) FROM transaction_line_search_docsize)";

// The rows of each index taken in per step: a step holds the writer for a few milliseconds, some
// tens when the index merges its pieces.
inline constexpr std::int64_t kTextIndexStep = 2000;

// Takes the rows the indexes have not taken in yet into them, in rowid order, a step of at most
// kTextIndexStep rows of each table per database transaction, until those written before the
// call are in; writers that come meanwhile go in between the steps. Returns how many rows were
// taken in; nothing once the database file has gone (storage/file_watch.h). Throws DomainError on
// a database failure; what is left waits for the next call.
std::int64_t catch_up_text_index(const SqliteStorage& storage);

}  // namespace brevanto::storage
