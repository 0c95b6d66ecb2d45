#pragma once
// The query of POST /api/v1/journals/book, which its route names.

#include "json/query.h"

namespace brevanto::api {

struct BookQuery {
  bool force = false;  // books a booking that looks like a duplicate
};

}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::BookQuery> {
  using T = api::BookQuery;
  static constexpr QueryMember members[] = {query_field<&T::force>("force", kDefaulted)};
};
}  // namespace brevanto::json
