#pragma once
// The JSON forms of the client portal: the query of the booking list and the replies of the
// dashboard, the booking list, the private tag and the upload.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client_portal/portal.h"
#include "client_portal/upload.h"
#include "json/query.h"

namespace brevanto::client_portal {

// page and per_page: decimal digits with an optional "+", at most 4294967295.
struct ClientTransactionsQuery {
  std::optional<std::string> company_id;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> filter;
};

std::string dashboard_json(const ClientDashboard& dashboard);
// Each booking followed by its debit_total, the exact sum answered as a JSON floating-point
// number (0.0 without debit lines).
std::string transactions_page_json(const ClientTransactionsPage& page);
std::string private_tag_json(std::int64_t transaction_id, bool is_private);
std::string upload_json(const std::vector<UploadedFile>& files);

}  // namespace brevanto::client_portal

namespace brevanto::json {

template <>
struct QueryRecord<client_portal::ClientTransactionsQuery> {
  using T = client_portal::ClientTransactionsQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),
      query_field<&T::filter>("filter"),
  };
};

}  // namespace brevanto::json
