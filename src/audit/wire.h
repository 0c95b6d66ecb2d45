/*
 * Maps the query parameters of the audit log to AuditQuery, and its rows and page to JSON. The
 * names are the same on both sides, so the tables only bind each text to its field.
 */
#pragma once
// The JSON forms of the audit trail: the audit-log query and the page of rows it answers.

#include <string>

#include "audit/model.h"
#include "json/query.h"
#include "json/record.h"

namespace brevanto::json {

template <>
struct QueryRecord<audit::AuditQuery> {
  using T = audit::AuditQuery;
  // Each of these fields is optional, and one left out stays empty: list_entries then applies no
  // filter for it, or its own default for page and size.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::entity_type>("entity_type"),
      query_field<&T::entity_id>("entity_id"),   query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),
  };
};

template <>
struct JsonRecord<audit::AuditRow> {
  using T = audit::AuditRow;
  static constexpr std::string_view name = "AuditRow";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::timestamp>("timestamp"),
      field<&T::user_id>("user_id"),
      field<&T::username>("username"),
      field<&T::display_name>("display_name"),
      field<&T::action>("action"),
      field<&T::entity_type>("entity_type"),
      field<&T::entity_id>("entity_id"),
      field<&T::details>("details"),
  };
};

template <>
struct JsonRecord<audit::AuditPage> {
  using T = audit::AuditPage;
  static constexpr std::string_view name = "AuditPage";
  // The page and per_page sent back are the values list_entries settled on, so a query without
  // them is answered with 1 and 50.
  static constexpr MemberDesc members[] = {
      field<&T::items>("items"),
      field<&T::total>("total"),
      field<&T::page>("page"),
      field<&T::per_page>("per_page"),
  };
};

}  // namespace brevanto::json
