/*
 * Builds the SQL text of a filtered, paged list and binds its values by the same numbering: n
 * conditions take ?1 to ?n in the order they were added, the page size takes ?n+1 and the offset
 * ?n+2. The Conditions that shaped a text must therefore also be the one bound to its statement.
 * The count stops after the first n.
 */
#include "storage/paging.h"

#include <algorithm>
#include <limits>

namespace brevanto::storage {

Conditions& Conditions::add(std::string_view fragment, Value value) {
  values_.push_back(std::move(value));
  if (!text_.empty()) text_ += " AND ";
  // The value is already stored, so the size is its own number: after two earlier fragments, "a =
  // ? OR b = ?" becomes "a = ?3 OR b = ?3".
  const std::string parameter = "?" + std::to_string(values_.size());
  for (char c : fragment) {
    if (c == '?') {
      text_ += parameter;
    } else {
      text_ += c;
    }
  }
  return *this;
}

void Conditions::bind(Statement& st) const {
  int index = 0;
  for (const Value& value : values_) {
    ++index;
    std::visit([&](const auto& v) { st.bind(index, v); }, value);
  }
}

std::string page_clause(std::string_view column, std::string_view key, bool descending, int limit_param) {
  const std::string direction = descending ? " DESC" : " ASC";
  std::string order = " ORDER BY " + std::string(column) + direction;
  if (column != key) order += ", " + std::string(key) + direction;
  return order + " LIMIT ?" + std::to_string(limit_param) + " OFFSET ?" + std::to_string(limit_param + 1);
}

std::string count_sql(const PageQuery& query, const Conditions& where) {
  return "SELECT COUNT(*) " + std::string(query.from) + where.where();
}

std::string page_sql(const PageQuery& query, const Conditions& where) {
  return std::string(query.select) + " " + std::string(query.from) + where.where() +
         page_clause(query.column, query.key, query.descending, where.next_parameter());
}

std::uint64_t count_of(Connection& conn, const std::string& sql, const Conditions& where) {
  Statement count = conn.prepare(sql);
  where.bind(count);
  return count.step() ? static_cast<std::uint64_t>(count.row().integer_at(0)) : 0;
}

std::int64_t page_offset(const core::ListParams& params) {
  // Capped before the cast: a larger offset would turn negative, which SQLite reads as 0, showing
  // the first page again.
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(params.offset(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

}  // namespace brevanto::storage
