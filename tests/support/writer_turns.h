#pragma once
// Another writer beside a long write: for the tests that a write gives the writer up between
// its steps, seen on the pool's writer queue rather than by timing.

#include <functional>

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// Runs work on a thread of its own while this thread takes turns of the writer: it holds the
// first turn until work waits in line, so work waits from its first transaction on, and from
// then on asks for a turn again as soon as it has had one, calling in_turn in each, until work
// ends. Rethrows what work threw; returns the number of turns taken after the first.
int take_turns_beside(const storage::SqliteStorage& storage, const std::function<void()>& work,
                      const std::function<void(storage::DbTransaction&)>& in_turn);

}  // namespace brevanto::testing
