#pragma once
// The search box: one text looked for in a company's relations, ledger accounts, booking
// headers and booking lines at once.

#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::search {

struct SearchHit {
  std::string type;   // "relation", "account", "transaction" or "transaction_line"
  std::string id;     // relation id, account id, or booking number in decimal
  std::string label;
  std::string url;    // the kind's list page, searching for the same text
};

// Up to ten hits of each kind, relations first, then accounts, bookings and booking lines, bookings
// and lines in the order of their numbers, the others in the database's order. The text matches anywhere in a value by SQLite's LIKE (so "%"
// and "_" in it act as wildcards, ASCII letters ignore case); it is bound as one value in every
// statement. A booking with several matching lines of one description gives one line hit.
// Throws Storage when a statement fails; no partial list.
std::vector<SearchHit> global_search(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& text);

}  // namespace brevanto::search
