/*
 * Describes the search query and its reply to the query and JSON layers. The reply itself is
 * written by search_reply_json, so these descriptions and that function must name the same
 * members.
 */
#pragma once
// The query and reply of GET /api/v1/search.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "json/query.h"
#include "json/record.h"
#include "search/search.h"

namespace brevanto::search {

struct SearchQuery {
  std::string q;  // required; searched exactly as sent
  std::optional<std::string> company_id;
};

struct SearchReply {
  std::vector<SearchHit> results;
  // Not the number of matches in the books: global_search stops at ten hits for each of four
  // kinds, so this is at most 40.
  std::size_t total = 0;  // of the results
};

}  // namespace brevanto::search

namespace brevanto::json {

template <>
struct QueryRecord<search::SearchQuery> {
  using T = search::SearchQuery;
  static constexpr QueryMember members[] = {query_field<&T::q>("q"), query_field<&T::company_id>("company_id")};
};

template <>
struct JsonRecord<search::SearchHit> {
  using T = search::SearchHit;
  static constexpr std::string_view name = "SearchHit";
  static constexpr MemberDesc members[] = {
      written<&T::type>("type"),
      written<&T::id>("id"),
      written<&T::label>("label"),
      written<&T::url>("url"),
  };
};

template <>
struct JsonRecord<search::SearchReply> {
  using T = search::SearchReply;
  // The record name differs from the C++ type name, SearchReply.
  static constexpr std::string_view name = "SearchResults";
  static constexpr MemberDesc members[] = {written<&T::results>("results"), written<&T::total>("total")};
};

}  // namespace brevanto::json
