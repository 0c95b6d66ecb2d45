/*
 * Pairs each query struct with a QueryRecord specialisation that binds its members to the keys of
 * the query string. A handler names the struct in query<T>(ctx) and the route table names the same
 * struct in reads<T>(). A new parameter therefore needs both a member in the struct and a
 * query_field entry in its record.
 */
#pragma once
// Query strings of the analysis group that no other group reads.

#include <cstdint>

#include "json/shared_queries.h"

namespace brevanto::api {

struct DimensionValuesQuery {
  json::OptText company_id;
  json::OptText dimension_id;  // empty: every dimension
  bool include_archived = false;
};

struct LineTagsQuery {
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  json::OptText company_id;
};

struct ValueUsageQuery {
  json::OptText company_id;
  std::string value_id;
};

}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct QueryRecord<api::DimensionValuesQuery> {
  using T = api::DimensionValuesQuery;
  // Only include_archived is marked kDefaulted. It is a plain bool that starts as false, while the
  // other two are OptText and can show by themselves that nothing was given.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::dimension_id>("dimension_id"),
      query_field<&T::include_archived>("include_archived", kDefaulted),
  };
};

template <>
struct QueryRecord<api::LineTagsQuery> {
  using T = api::LineTagsQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::transaction_id>("transaction_id"),
      query_field<&T::line_nr>("line_nr"),
      query_field<&T::company_id>("company_id"),
  };
};

template <>
struct QueryRecord<api::ValueUsageQuery> {
  using T = api::ValueUsageQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::value_id>("value_id"),
  };
};

}  // namespace brevanto::json
