#pragma once
// The searches for a piece of text in the bookings and their lines read the trigram indexes
// transaction_search and transaction_line_search (migration 181) for their candidates and keep
// the LIKE of a scan as their filter, so they answer exactly as that scan: the index folds case
// beyond ASCII, LIKE only within it.

#include <string_view>

namespace brevanto::storage {

// Whether a search for the text can read a trigram index: only a text with three characters in
// a row that are no wildcard of LIKE ('%', '_') gives the index a trigram to look up; a
// shorter one would read the whole index, so it is searched by a scan of the rows.
bool reads_text_index(std::string_view text);

}  // namespace brevanto::storage
