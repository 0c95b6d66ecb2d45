#pragma once
// Relations (customers and suppliers) of a company with their bank accounts. Every call is
// scoped to one company and throws core::DomainError; a "get" of a missing relation returns
// std::nullopt. The order of a relation's bank accounts is not fixed.

#include <optional>
#include <string>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::relations {

std::optional<core::Relation> get_relation(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const std::string& id);

// A page of relations, sorted by "name", "telephone", "tax_ident", "email", "city" or "id"
// (the default); a search matches part of the name or the id. The total counts every match.
core::PaginatedResult<core::Relation> list_relations(const storage::SqliteStorage& storage,
                                                     const std::string& company_id,
                                                     const std::optional<std::string>& search,
                                                     const core::ListParams& params);

// Writes the relation with its bank accounts as one unit, inside the caller's transaction when
// one is given (see storage::with_transaction). An id the company already has fails on the
// primary key.
void create_relation(const storage::SqliteStorage& storage, const core::Relation& relation,
                     storage::DbTransaction* db = nullptr);
// Replaces the row and every bank account. An unknown id changes nothing, unless it has bank
// accounts to write, which are then refused naming the id (storage::invalid_reference).
void update_relation(const storage::SqliteStorage& storage, const core::Relation& relation,
                     storage::DbTransaction* db = nullptr);
// Refused with Validation "Cannot delete relation '<id>': <n> transaction lines reference it"
// while lines of the company name the relation; the bank accounts go along. An unknown id
// deletes nothing.
void delete_relation(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);
bool relation_exists(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

}  // namespace brevanto::relations
