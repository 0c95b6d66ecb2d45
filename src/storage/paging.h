#pragma once
// The shared parts of the lists: the condition of the filters present, and the tail of a page
// (order, page size and offset).

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

// "SELECT COUNT(*) <from> <where>": the number of rows that meet the conditions.
std::string count_sql(const PageQuery& query, const Conditions& where);
// "<select> <from> <where> <order, limit and offset>": the rows of a page, the page size and
// offset numbered after the condition's values.
std::string page_sql(const PageQuery& query, const Conditions& where);

// The rows of the requested page on conn, each made an item by to_item(const Row&).
template <class T, class ToItem>
std::vector<T> page_rows(Connection& conn, const PageQuery& query, const Conditions& where,
                         const core::ListParams& params, ToItem&& to_item) {
  std::vector<T> items;
  Statement page = conn.prepare(page_sql(query, where));
  where.bind(page);
  const int limit = where.next_parameter();
  page.bind(limit, params.per_page).bind(limit + 1, page_offset(params));
  while (page.step()) items.push_back(to_item(page.row()));
  return items;
}

// The same page of a list of `total` rows (their count in the same state of the books), read from
// the nearer end: a page past the middle is read in the reverse order from the last row and
// turned round, so that the last pages cost what the first ones do.
template <class T, class ToItem>
std::vector<T> page_rows_from_nearer_end(Connection& conn, const PageQuery& query, const Conditions& where,
                                         const core::ListParams& params, std::uint64_t total, ToItem&& to_item) {
  const std::uint64_t offset = params.offset();
  if (offset >= total) return {};
  const std::uint64_t end = std::min<std::uint64_t>(offset + params.per_page, total);
  if (total - end >= offset) return page_rows<T>(conn, query, where, params, std::forward<ToItem>(to_item));
  PageQuery reverse = query;
  reverse.descending = !query.descending;
  std::vector<T> items;
  Statement page = conn.prepare(page_sql(reverse, where));
  where.bind(page);
  const int limit = where.next_parameter();
  page.bind(limit, static_cast<std::int64_t>(end - offset)).bind(limit + 1, static_cast<std::int64_t>(total - end));
  while (page.step()) items.push_back(to_item(page.row()));
  std::reverse(items.begin(), items.end());
  return items;
}

// The number of rows that a count statement over the conditions answers.
std::uint64_t count_of(Connection& conn, const std::string& sql, const Conditions& where);

// The count of every row that meets the conditions and the rows of the requested page, both
// on conn, each row made an item by to_item(const Row&).
template <class T, class ToItem>
core::PaginatedResult<T> page_of(Connection& conn, const PageQuery& query, const Conditions& where,
                                 const core::ListParams& params, ToItem&& to_item) {
  core::PaginatedResult<T> result;
  result.page = params.page;
  result.per_page = params.per_page;
  result.total = count_of(conn, count_sql(query, where), where);
  result.items = page_rows<T>(conn, query, where, params, std::forward<ToItem>(to_item));
  return result;
}

}  // namespace brevanto::storage
