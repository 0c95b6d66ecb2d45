#pragma once
// The query of the statement upload, which its route names.

#include <optional>
#include <string>

#include "json/query.h"

namespace brevanto::api {

struct BankParseQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> format;
  std::optional<std::string> account_iban;
};

}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct QueryRecord<api::BankParseQuery> {
  using T = api::BankParseQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::format>("format"),
      query_field<&T::account_iban>("account_iban"),
  };
};

}  // namespace brevanto::json
