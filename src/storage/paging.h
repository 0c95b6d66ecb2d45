#pragma once
// The shared parts of the lists: the condition of the filters present, and the tail of a page
// (order, page size and offset).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/types.h"
#include "storage/sqlite.h"

namespace brevanto::storage {

// A condition made of the constant fragments of the filters a request gives, joined by AND,
// so that SQLite plans each combination on its own (a count over the company alone reads a
// covering index). Each fragment writes '?' where its one value goes (used once or more);
// the values are numbered from 1 in the order the fragments are added.
class Conditions {
 public:
  using Value = std::variant<std::int64_t, std::string>;

  Conditions& add(std::string_view fragment, Value value);

  // " WHERE <fragments>", or nothing when no fragment was added.
  std::string where() const { return text_.empty() ? std::string() : " WHERE " + text_; }
  // The number of the first parameter after the condition's.
  int next_parameter() const { return static_cast<int>(values_.size()) + 1; }
  void bind(Statement& st) const;

 private:
  std::string text_;
  std::vector<Value> values_;
};

// " ORDER BY <column> ASC|DESC, <key> ASC|DESC LIMIT ?<n> OFFSET ?<n+1>": the row's unique key
// comes last, so rows that tie on the column keep one order from page to page and none is
// skipped or shown twice. Column and key come from a list's own fixed names, never from the
// request.
std::string page_clause(std::string_view column, std::string_view key, bool descending, int limit_param);

// The first row of the page, capped so that a page beyond any table is simply empty.
std::int64_t page_offset(const core::ListParams& params);

// What a paged list asks of its table: "<select> <from>" gives the rows, "SELECT COUNT(*)
// <from>" their number; column and key order the page as page_clause says.
struct PageQuery {
  std::string_view select;  // e.g. "SELECT t.*"
  std::string_view from;    // e.g. "FROM transactions t"
  std::string_view column;
  std::string_view key;
  bool descending = false;
};

// The count of every row that meets the conditions and the rows of the requested page, both
// on conn, each row made an item by to_item(const Row&).
template <class T, class ToItem>
core::PaginatedResult<T> page_of(Connection& conn, const PageQuery& query, const Conditions& where,
                                 const core::ListParams& params, ToItem&& to_item) {
  core::PaginatedResult<T> result;
  result.page = params.page;
  result.per_page = params.per_page;
  const std::string from = " " + std::string(query.from) + where.where();
  {
    Statement count = conn.prepare("SELECT COUNT(*)" + from);
    where.bind(count);
    if (count.step()) result.total = static_cast<std::uint64_t>(count.row().integer_at(0));
  }
  const int limit = where.next_parameter();
  Statement page =
      conn.prepare(std::string(query.select) + from + page_clause(query.column, query.key, query.descending, limit));
  where.bind(page);
  page.bind(limit, params.per_page).bind(limit + 1, page_offset(params));
  while (page.step()) result.items.push_back(to_item(page.row()));
  return result;
}

}  // namespace brevanto::storage
