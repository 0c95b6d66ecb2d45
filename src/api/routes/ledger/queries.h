/*
 * Holds the query strings for an account's balance and its entries, and maps their fields to the
 * names used in the URL. Absent values stay empty here; the ledger handlers choose the defaults.
 */
#pragma once
// Query strings of the ledger group that no other group reads.

#include <cstdint>
#include <optional>

#include "json/shared_queries.h"

namespace brevanto::api {

struct AccountBalanceQuery {
  json::OptText id;
  json::OptText company_id;
  std::optional<std::int32_t> fiscal_year;
  // Handed to account_balance as it is, so an absent period gets no default on the way.
  std::optional<std::uint8_t> up_to_period;
};

struct LedgerEntriesQuery {
  json::OptText id;
  json::OptText company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
};

}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct QueryRecord<api::AccountBalanceQuery> {
  using T = api::AccountBalanceQuery;
  // A field added to the struct needs an entry here too, under the name callers send.
  static constexpr QueryMember members[] = {
      query_field<&T::id>("id"),
      query_field<&T::company_id>("company_id"),
      query_field<&T::fiscal_year>("fiscal_year"),
      query_field<&T::up_to_period>("up_to_period"),
  };
};

template <>
struct QueryRecord<api::LedgerEntriesQuery> {
  using T = api::LedgerEntriesQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::id>("id"),
      query_field<&T::company_id>("company_id"),
      query_field<&T::fiscal_year>("fiscal_year"),
      query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),
  };
};

}  // namespace brevanto::json
