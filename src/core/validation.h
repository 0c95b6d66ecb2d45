#pragma once

#include "core/types.h"

namespace brevanto::core {

// Checks a booking before it is stored; throws DomainError (Validation or NotBalanced).
void validate_transaction(const Transaction& tx);
// Checks a relation before it is created or changed; throws DomainError (Validation).
void validate_relation(const Relation& relation);

}  // namespace brevanto::core
