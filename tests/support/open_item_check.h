#pragma once
// The open items the database keeps (open_item_balances) against the company's lines, added
// up here independently of the triggers that keep them.

#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// One text per item whose kept line count, exactness or balance differs from its lines, or that
// is kept without lines or has lines without being kept. Throws DomainError on a database failure.
std::vector<std::string> open_item_differences(const storage::SqliteStorage& storage, const std::string& company);

}  // namespace brevanto::testing
