#pragma once
// Naming what a write refers to that is not there. The database's refusal of a foreign key says
// only that one failed; a write that refers to rows of other tables lists its references, and
// when the database refuses it for a key, the first reference that finds no row is named:
//
//   storage::naming_references(conn, company_id, {{"dimension_id", v.dimension_id, kDimensionExists}},
//                              [&] { execute(conn, kInsertValue, ...); });
//
// The lookups run only after such a refusal, on the write's own connection (inside its
// transaction, when it has one).

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/sqlite.h"

namespace brevanto::storage {

// A member of a request that names a row of another table.
struct Reference {
  std::string field;            // the member as the caller wrote it ("tags[2].value_id")
  std::string value;            // its value as text
  std::string_view exists_sql;  // yields a row when it is there: ?1 the company, ?2 the value
};

// Validation "error.invalid_reference|field=<field>&value=<value>": answered 400 with the key
// and text of the database's own refusal, and the member and value as its parameters.
core::DomainError invalid_reference(std::string_view field, std::string_view value);

// Runs the write. When the database refuses it for a foreign key, throws invalid_reference for
// the first of the references that finds no row; when each finds its row, the refusal itself.
void naming_references(Connection& conn, const std::string& company_id, std::initializer_list<Reference> references,
                       const std::function<void()>& write);

}  // namespace brevanto::storage
