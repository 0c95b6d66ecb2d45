/*
 * Pairs plain structs with tables that tie their members to names on the wire. Handlers ask for a
 * struct through query or json_body and get it filled from the request. The structs decide nothing
 * themselves: the company, the permission and the meaning of text values are settled in the
 * handlers. A new member therefore needs both a field in the struct and an entry in its table.
 */
#pragma once
// The query and body records of the journal and booking routes, which their registrations name.

#include <cstdint>
#include <optional>
#include <string>

#include "journal/wire.h"
#include "json/query.h"
#include "json/ranges.h"
#include "json/record.h"
#include "json/shared_queries.h"

namespace brevanto::api {

struct BookQuery {
  bool force = false;  // books a booking that looks like a duplicate
};

// The numbers are optional so that an absent page or period stays distinct from a given 0; no
// paging default is set here.
struct TransactionListQuery {
  json::OptText company_id;
  json::OptText journal_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint8_t> period_number;
  json::OptText search;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  json::OptText sort_by;
  json::OptText sort_dir;
};

// The company is only what the caller states; reverse_booking resolves it before testing the
// permission and uses the resolved one.
struct ReverseBody {
  json::OptText company_id;
  std::int64_t id = 0;
  json::OptText reason;
};

// The kind stays text here and becomes a QuickKind in the handler, which also moves the strings,
// date and amount out of this record.
struct QuickBookBody {
  std::optional<std::string> company_id;
  std::string kind;
  core::Decimal amount_inc_vat;  // a JSON string; a JSON number is refused
  std::uint8_t vat_rate = 0;
  core::Date date;
  std::optional<std::string> description;
  std::string category_account_id;
  std::string payment_account_id;
  std::optional<std::string> relation_id;
};

// The status is text until review_transaction parses it, before anything is stored.
struct ReviewBody {
  std::optional<std::string> company_id;
  std::int64_t id = 0;
  std::string status;
  std::optional<std::string> note;
};

}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::BookQuery> {
  using T = api::BookQuery;
  // Marked as defaulted because the member is a plain bool: without the parameter it keeps its
  // initial false, and a suspected duplicate is not forced through.
  static constexpr QueryMember members[] = {query_field<&T::force>("force", kDefaulted)};
};

template <>
struct QueryRecord<api::TransactionListQuery> {
  using T = api::TransactionListQuery;
  // The quoted names are the public parameters; renaming a member leaves callers unaffected,
  // renaming a string does not.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::journal_id>("journal_id"),
      query_field<&T::fiscal_year>("fiscal_year"), query_field<&T::period_number>("period_number"),
      query_field<&T::search>("search"),         query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),     query_field<&T::sort_by>("sort_by"),
      query_field<&T::sort_dir>("sort_dir"),
  };
};

template <>
struct JsonRecord<api::ReverseBody> {
  using T = api::ReverseBody;
  static constexpr std::string_view name = "ReverseBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::reason>("reason"),
  };
};

template <>
struct JsonRecord<api::QuickBookBody> {
  using T = api::QuickBookBody;
  static constexpr std::string_view name = "QuickBookBody";
  // The amount and the date each name their own error function, so a bad value in either gets its
  // own message. The kind is documented as QuickKind although the member holds a string.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      documented_as<journal::QuickKind>(field<&T::kind>("kind")),
      documented_as<PositiveDecimal>(
          amount_field<&T::amount_inc_vat, &journal::quickbook_invalid_amount>("amount_inc_vat")),
      documented_as<Bounded<std::uint8_t, 0, journal::kMaxQuickVatRate>>(field<&T::vat_rate>("vat_rate")),
      date_field<&T::date, &journal::quickbook_invalid_date>("date"),
      field<&T::description>("description"),
      field<&T::category_account_id>("category_account_id"),
      field<&T::payment_account_id>("payment_account_id"),
      field<&T::relation_id>("relation_id"),
  };
};

template <>
struct JsonRecord<api::ReviewBody> {
  using T = api::ReviewBody;
  static constexpr std::string_view name = "ReviewBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      documented_as<journal::ReviewStatus>(field<&T::status>("status")),
      field<&T::note>("note"),
  };
};
}  // namespace brevanto::json
