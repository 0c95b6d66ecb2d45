#include "relations/add_relation.h"

#include "core/error.h"
#include "core/validation.h"
#include "relations/store.h"

namespace brevanto::relations {

void add_relation(const storage::SqliteStorage& storage, const core::Relation& relation) {
  core::validate_relation(relation);
  // A create racing this one past the check fails on the primary key: 409 all the same.
  if (relation_exists(storage, relation.company_id, relation.id)) {
    throw core::DomainError::already_exists("Relation", relation.id);
  }
  create_relation(storage, relation);
}

}  // namespace brevanto::relations
