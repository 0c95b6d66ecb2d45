#pragma once
// The request records of the exports routes: the query of the bundle download and the body of
// the bundle mail; and the reply of the bundle mail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/query.h"
#include "json/record.h"

namespace brevanto::exports {

// GET /exports/accountant: the company (absent: "default"), the fiscal year, and whether the
// documents go along ("true" or "false"; absent: true).
struct AccountantExportQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  bool include_attachments = true;
};

// POST /exports/accountant/email. Also read as an array in member order, whose last element
// may be left out.
struct EmailBundleBody {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::optional<std::string> to;
  std::optional<std::string> message;
  bool include_attachments = true;
};

// The bundle mail went out: to whom, and the attached archive.
struct BundleMailSent {
  std::string to;
  std::string filename;
  std::int64_t size_bytes = 0;
};

}  // namespace brevanto::exports

namespace brevanto::json {

template <>
struct QueryRecord<exports::AccountantExportQuery> {
  using T = exports::AccountantExportQuery;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"), query_field<&T::year>("year"),
                                            query_field<&T::include_attachments>("include_attachments", kDefaulted)};
};

template <>
struct JsonRecord<exports::EmailBundleBody> {
  using T = exports::EmailBundleBody;
  static constexpr std::string_view name = "EmailBundleBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::year>("year"),
      field<&T::to>("to"),
      field<&T::message>("message"),
      field<&T::include_attachments>("include_attachments", kDefaulted),
  };
};

template <>
struct JsonRecord<exports::BundleMailSent> {
  using T = exports::BundleMailSent;
  static constexpr std::string_view name = "BundleMailSent";
  static constexpr MemberDesc members[] = {
      constant<"sent">("status"),
      written<&T::to>("to"),
      written<&T::filename>("filename"),
      written<&T::size_bytes>("size_bytes"),
  };
};

}  // namespace brevanto::json
