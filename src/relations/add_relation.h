#pragma once
// A new relation, as a user adds it.

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::relations {

// Checks the relation (core::validate_relation), refuses an id the company already has
// (AlreadyExists "Relation"), then writes it with its bank accounts.
void add_relation(const storage::SqliteStorage& storage, const core::Relation& relation);

}  // namespace brevanto::relations
