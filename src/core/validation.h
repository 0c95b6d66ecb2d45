#pragma once

#include "core/types.h"

namespace brevanto::core {

// Whether a booking's debits must equal its credits. Only a booking copied from another
// program's books is taken as that program stated it: the copy must show what the books held.
enum class Balance { required, as_stated };

// Checks a booking before it is stored; throws DomainError (Validation or NotBalanced).
void validate_transaction(const Transaction& tx, Balance balance = Balance::required);
// Checks a relation before it is created or changed; throws DomainError (Validation).
void validate_relation(const Relation& relation);

}  // namespace brevanto::core
