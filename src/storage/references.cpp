/*
 * Runs a write and, when it fails on a foreign key, turns the database's general refusal into a
 * validation error that carries the member and its value.
 */
#include "storage/references.h"

#include "core/message_key.h"

namespace brevanto::storage {

core::DomainError invalid_reference(std::string_view field, std::string_view value) {
  return core::DomainError::validation("error.invalid_reference|field=" + core::key_param_value(field) +
                                       "&value=" + core::key_param_value(value));
}

void naming_references(Connection& conn, const std::string& company_id, std::initializer_list<Reference> references,
                       const std::function<void()>& write) {
  try {
    write();
  } catch (const core::DomainError& error) {
    // The storage kind covers other failures too, so the message text is matched as well; whatever
    // does not match both passes through unchanged.
    if (error.kind() != core::DomainError::Kind::Storage ||
        error.text().find("FOREIGN KEY constraint failed") == std::string::npos) {
      throw;
    }
    for (const Reference& reference : references) {
      bool found = false;
      query(conn, reference.exists_sql, [&](const Row&) { found = true; }, company_id, reference.value);
      if (!found) throw invalid_reference(reference.field, reference.value);
    }
    throw;
  }
}

}  // namespace brevanto::storage
