#pragma once
// The query planner's statistics while the server runs. A server started on empty books and
// filled while it runs (an import, a restore, months of use) would otherwise plan with the
// statistics of the empty books until its next start.
//
//   import_everything(storage);
//   storage::refresh_statistics(storage);  // the books may be far larger now

#include "storage/sqlite_storage.h"

namespace brevanto::storage {

// PRAGMA optimize over every table: gathers statistics again for the tables that have none or
// have grown many times over since they were gathered, each from a bounded sample, so that a
// round costs about the same on any size of books and little when nothing grew. Runs in the
// writers' turn like any write. Never throws; a failure is logged and the next round tries again.
void refresh_statistics(const SqliteStorage& storage) noexcept;

// ANALYZE of every table of the schema's own, each index from a bounded sample, so that it costs
// the same on any size of database. The tables in which the text indexes keep their index
// (FTS5's shadow tables) get no statistics: FTS5 reads and deletes its rows there by key, and a
// count taken while an index was small has the planner scan the table it has grown into at
// every merge of the index. Throws DomainError on a database failure.
void analyze_tables(Connection& conn);

}  // namespace brevanto::storage
