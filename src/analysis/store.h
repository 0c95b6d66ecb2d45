#pragma once
// The analysis tables of a company: dimensions, their values, and the tags on transaction
// lines. Every call is scoped to one company and throws core::DomainError; a failing statement
// is Storage with SQLite's text (a unique code "UNIQUE constraint failed", a missing company the
// company trigger's text); an unknown dimension, value or transaction is named
// (storage::invalid_reference).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::analysis {

// ---- dimensions ----

// Active and inactive alike, by sort_order, then code in byte order.
std::vector<Dimension> list_dimensions(const storage::SqliteStorage& storage, const std::string& company_id);
// Writes the row as given (the caller trims and checks); the timestamps take the table's default.
void insert_dimension(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id,
                      const DimensionPayload& dimension);
// Changes the members the body gives, as given, and stamps updated_at. An unknown id changes
// nothing.
void update_dimension(const storage::SqliteStorage& storage, const std::string& company_id,
                      const UpdateDimensionPayload& change);
// False when the company has no such dimension. Its values go with it; while a tag names the
// dimension or one of its values the database refuses the whole delete.
bool delete_dimension(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

// ---- values ----

// The company's values by code in byte order; of one dimension when dimension_id is given
// and not empty, the archived ones only with include_archived.
std::vector<Value> list_values(const storage::SqliteStorage& storage, const std::string& company_id,
                               const OptText& dimension_id, bool include_archived);
// Writes the row as given (the caller trims and checks); status and timestamps take the
// table's defaults. A dimension the company lacks fails on its reference.
void insert_value(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id,
                  const ValuePayload& value);
// As update_dimension; a status other than "active" or "archived" fails on the table's check.
void update_value(const storage::SqliteStorage& storage, const std::string& company_id,
                  const UpdateValuePayload& change);

enum class ValueDeletion { Deleted, InUse, NotFound };
// Counts the value's tags and deletes it only when there are none, under one write lock, so a
// tag written in between cannot slip past the count.
ValueDeletion delete_unused_value(const storage::SqliteStorage& storage, const std::string& company_id,
                                  const std::string& id);

// ---- tags ----

// Puts each line under the value for the dimension, in list order, in one database
// transaction: a line's earlier value for that dimension is replaced, and the first item that
// fails takes the whole list back. The line itself is not looked up. A transaction, dimension or
// value the company does not have is refused naming its member and value
// (storage::invalid_reference): "value_id", or "tags[2].value_id" with the list member "tags".
// A value that belongs to another dimension is refused as an unknown one: a value is of one
// dimension, so that a line never carries it twice.
void tag_lines(const storage::SqliteStorage& storage, const std::string& company_id,
               std::span<const TagBatchItem> tags, std::string_view list_member = {});
// Removes the line's value for the dimension; nothing to remove is no error.
void untag_line(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t transaction_id,
                std::int64_t line_nr, const std::string& dimension_id);

// The tags of one line, by the dimension's sort_order and code.
std::vector<LineTag> line_tags(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int64_t transaction_id, std::int64_t line_nr);
// The tags of every line of a transaction, by line, then the dimension's sort_order and code.
std::vector<TransactionLineTag> transaction_line_tags(const storage::SqliteStorage& storage,
                                                      const std::string& company_id, std::int64_t transaction_id);
// The value's tags in the company; an unknown value counts none.
ValueUsage value_usage(const storage::SqliteStorage& storage, const std::string& company_id,
                       const std::string& value_id);

}  // namespace brevanto::analysis
