#pragma once

#include <cstdint>
#include <string_view>

#include "core/types.h"

namespace brevanto::core {

// The largest amount, in absolute value, that enters the books: the amounts of many years at
// this size still add up far below the decimal's range, so no total or report overflows.
inline constexpr std::int64_t kMaxAmount = 1'000'000'000'000'000;

// Refuses an amount beyond kMaxAmount in absolute value with Validation
// "error.amount.too_large|field=<field>&max=1000000000000000", which the API answers with 422.
void require_amount_in_range(const Decimal& amount, std::string_view field);

// Whether a booking's debits must equal its credits. Only a booking copied from another
// program's books is taken as that program stated it: the copy must show what the books held.
enum class Balance { required, as_stated };

// Checks a booking before it is stored; throws DomainError (Validation or NotBalanced). Every
// line's amount and base amount are held to require_amount_in_range, named as
// "lines[<index in the list>].amount" or ".base_amount".
void validate_transaction(const Transaction& tx, Balance balance = Balance::required);
// Checks a relation before it is created or changed; throws DomainError (Validation).
void validate_relation(const Relation& relation);

}  // namespace brevanto::core
