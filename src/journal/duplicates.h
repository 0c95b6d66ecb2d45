#pragma once
// The search for an earlier booking that a new one seems to repeat: same company, dated at
// most 3 days apart, with a Debit line of the same account and amount as the new booking's
// largest Debit line (the text it is stored as), and the same Debit total. Amounts are the
// lines' own, never their base amounts. At most 1 + 10 queries; it runs before anything of the
// new booking is stored, so two identical bookings sent at the same moment may both find nothing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

struct DuplicateCandidate {
  std::int64_t id = 0;
  core::Date date;
  std::string description;
  std::string journal_id;
  core::Decimal amount;  // the new booking's Debit total, in its currency's decimals

  friend bool operator==(const DuplicateCandidate&, const DuplicateCandidate&) = default;
};

// At most 3 candidates, latest first (by date, then id). Throws DomainError::storage.
std::vector<DuplicateCandidate> find_duplicate_candidates(const storage::SqliteStorage& storage,
                                                          const core::Transaction& tx);

// The search's two statements, in the order they run, for a look at their plans.
std::array<std::string_view, 2> duplicate_search_statements();

}  // namespace brevanto::journal
