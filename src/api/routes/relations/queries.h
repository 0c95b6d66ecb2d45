#pragma once
// Query strings of the relations group that no other group reads.

#include <cstdint>
#include <optional>

#include "json/shared_queries.h"

namespace brevanto::api {

struct RelationListQuery {
  json::OptText search;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  json::OptText company_id;
  json::OptText sort_by;
  json::OptText sort_dir;
};

struct KvkLookupQuery {
  json::OptText nr;
};

}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct QueryRecord<api::RelationListQuery> {
  using T = api::RelationListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::search>("search"),
      query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),
      query_field<&T::company_id>("company_id"),
      query_field<&T::sort_by>("sort_by"),
      query_field<&T::sort_dir>("sort_dir"),
  };
};

template <>
struct QueryRecord<api::KvkLookupQuery> {
  using T = api::KvkLookupQuery;
  static constexpr QueryMember members[] = {query_field<&T::nr>("nr")};
};

}  // namespace brevanto::json
