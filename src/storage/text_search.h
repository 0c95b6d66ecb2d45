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
//
// The index is one for the whole file, so what it gives for a text is every company's matches.
// A search reads it only while that is few (index_narrows_bookings, index_narrows_lines); past
// that, it reads the company's own rows in the order it answers, through an index on the
// company, and the same LIKE decides, so its cost is bounded by what the company holds whatever
// the other companies hold.

#include <chrono>
#include <cstdint>
#include <string>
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

// The most candidates a search takes from a text index, and the most rows past its mark it
// reads by their rowids, before it reads the company's own rows instead: a few milliseconds.
inline constexpr std::int64_t kIndexCandidates = 2000;

// Whether the bookings search for the LIKE pattern reads the text index on conn: the text has a
// trigram (reads_text_index), and the index and the rows past its mark give at most
// kIndexCandidates bookings in the whole file. Costs at most that many candidates.
bool index_narrows_bookings(Connection& conn, std::string_view text, const std::string& pattern);
// The same for the lines, matched on their description or document reference.
bool index_narrows_lines(Connection& conn, std::string_view text, const std::string& pattern);

// The most rows of each index taken in per step, and the time a step aims at: a writer waits at
// most for the step in progress, so a step takes about what a booking takes. The rows of the next
// step follow from the time the last one took.
inline constexpr std::int64_t kTextIndexStep = 2000;
inline constexpr std::chrono::milliseconds kTextIndexStepTime{2};

// Takes the rows the indexes have not taken in yet into them, in rowid order, a step of at most
// kTextIndexStep rows of each table per database transaction, until those written before the
// call are in. After each step the indexes merge their pieces for up to twice as long, in steps
// of a bounded piece of work each, and the call then pauses three times as long as both took,
// so that writers that come meanwhile find the writer free at least three quarters of the time
// and the log the steps write leaves room for theirs. Once rows were taken in, the merges go on
// until no level needs one. Returns how many rows were taken in; nothing once the database file
// has gone (storage/file_watch.h). Throws DomainError on a database failure; what is left waits
// for the next call.
std::int64_t catch_up_text_index(const SqliteStorage& storage);

}  // namespace brevanto::storage
