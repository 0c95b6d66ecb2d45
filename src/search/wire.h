#pragma once
// The query and reply of GET /api/v1/search.

#include <optional>
#include <string>
#include <vector>

#include "json/query.h"
#include "search/search.h"

namespace brevanto::search {

struct SearchQuery {
  std::string q;  // required; searched exactly as sent
  std::optional<std::string> company_id;
};

// {results: [{type, id, label, url}], total}
std::string search_reply_json(const std::vector<SearchHit>& hits);

}  // namespace brevanto::search

namespace brevanto::json {

template <>
struct QueryRecord<search::SearchQuery> {
  using T = search::SearchQuery;
  static constexpr QueryMember members[] = {query_field<&T::q>("q"), query_field<&T::company_id>("company_id")};
};

}  // namespace brevanto::json
