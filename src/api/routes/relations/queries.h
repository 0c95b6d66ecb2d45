#pragma once
// Query strings of the relations group that no other group reads.

#include <cstdint>
#include <optional>

#include "json/shared_queries.h"

namespace brevanto::api {

// The orders of the list (documentation only: any other sort_by orders by id, any other
// sort_dir ascending).
enum class RelationSortKey { Id, Name, Telephone, TaxIdent, Email, City };
enum class RelationSortDir { Asc, Desc };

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
struct JsonEnum<api::RelationSortKey> {
  static constexpr std::string_view texts[] = {"id", "name", "telephone", "tax_ident", "email", "city"};
};
template <>
struct JsonEnum<api::RelationSortDir> {
  static constexpr std::string_view texts[] = {"asc", "desc"};
};

template <>
struct QueryRecord<api::RelationListQuery> {
  using T = api::RelationListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::search>("search"),
      query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),
      query_field<&T::company_id>("company_id"),
      documented_as<api::RelationSortKey>(query_field<&T::sort_by>("sort_by")),
      documented_as<api::RelationSortDir>(query_field<&T::sort_dir>("sort_dir")),
  };
};

template <>
struct QueryRecord<api::KvkLookupQuery> {
  using T = api::KvkLookupQuery;
  static constexpr QueryMember members[] = {query_field<&T::nr>("nr")};
};

}  // namespace brevanto::json
