/*
 * Declares the portal's query and reply structs and, through specialisations of QueryRecord and
 * JsonRecord, the names their members carry outside. The structs hold plain values;
 * transactions_reply builds the booking list from a loaded page. The member tables point at struct
 * fields, so renaming a field here leaves the outside name alone, while changing a quoted name
 * changes what clients see.
 */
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
#include "json/record.h"

namespace brevanto::client_portal {

// page and per_page: decimal digits with an optional "+", at most 4294967295.
struct ClientTransactionsQuery {
  std::optional<std::string> company_id;
  // Absence is kept rather than filled in, because ClientTransactionsRequest tells an absent
  // per_page (50) from a 0 (1).
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  // Taken as free text: an unknown filter is not refused but lists all bookings.
  std::optional<std::string> filter;
};

// The replies; GET /client/dashboard answers the ClientDashboard.

// A booking of the list followed by its debit_total, the exact sum answered as a JSON
// floating-point number (0.0 without debit lines).
struct ClientTransactionListing {
  // Held whole, so the list and the dashboard describe a booking with the same members.
  ClientTransaction transaction;
  double debit_total = 0;
};

// transactions_reply fills this by position. page and per_page have the same type, so swapping
// them here would compile and silently exchange their values.
struct ClientTransactionList {  // GET /client/transactions
  std::vector<ClientTransactionListing> items;
  std::int64_t total = 0;
  std::uint32_t page = 1;
  // The size the page carries, which can differ from the one asked: a query for 500 is answered
  // with 200.
  std::uint32_t per_page = kDefaultPerPage;
};
// Copies the bookings in the order of the page. A failed read of the totals leaves that map empty,
// and every booking then shows 0.0.
ClientTransactionList transactions_reply(const ClientTransactionsPage& page);

// is_private is the state after the flip, as toggle_transaction_private returns it.
struct PrivateTag {  // POST /client/transactions/:id/toggle-private
  std::int64_t id = 0;
  bool is_private = false;
};

struct ClientUploaded {  // POST /client/upload
  std::vector<UploadedFile> files;
};

}  // namespace brevanto::client_portal

namespace brevanto::json {

// Ties the query names to the struct; the types of the fields set what is accepted, so page and
// per_page take unsigned 32-bit numbers and the others text.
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

template <>
struct JsonRecord<client_portal::ClientTransaction> {
  using T = client_portal::ClientTransaction;
  static constexpr std::string_view name = "ClientTransaction";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::date>("date"),
      written<&T::journal_id>("journal_id"),
      written<&T::description>("description"),
      written<&T::is_private>("is_private"),
  };
};

template <>
struct JsonRecord<client_portal::ClientDashboard> {
  using T = client_portal::ClientDashboard;
  static constexpr std::string_view name = "ClientDashboard";
  static constexpr MemberDesc members[] = {
      written<&T::total_transactions>("total_transactions"),
      written<&T::private_transactions>("private_transactions"),
      written<&T::pending_uploads>("pending_uploads"),
      written<&T::processed_uploads>("processed_uploads"),
      written<&T::recent_transactions>("recent_transactions"),
  };
};

template <>
struct JsonRecord<client_portal::ClientTransactionListing> {
  using T = client_portal::ClientTransactionListing;
  static constexpr std::string_view name = "ClientTransactionListing";
  // spread places the booking's own members beside debit_total instead of nesting them under
  // "transaction", so no member of ClientTransaction may be called "debit_total".
  static constexpr MemberDesc members[] = {spread<&T::transaction>(), written<&T::debit_total>("debit_total")};
};

template <>
struct JsonRecord<client_portal::ClientTransactionList> {
  using T = client_portal::ClientTransactionList;
  static constexpr std::string_view name = "ClientTransactionList";
  static constexpr MemberDesc members[] = {
      written<&T::items>("items"),
      written<&T::total>("total"),
      written<&T::page>("page"),
      written<&T::per_page>("per_page"),
  };
};

template <>
struct JsonRecord<client_portal::PrivateTag> {
  using T = client_portal::PrivateTag;
  // The record name differs from the C++ type name, PrivateTag.
  static constexpr std::string_view name = "ClientPrivateTag";
  // "status" has no field behind it: it is the fixed text "ok".
  static constexpr MemberDesc members[] = {constant<"ok">("status"), written<&T::id>("id"),
                                           written<&T::is_private>("is_private")};
};

template <>
struct JsonRecord<client_portal::UploadedFile> {
  using T = client_portal::UploadedFile;
  static constexpr std::string_view name = "ClientUploadedFile";
  static constexpr MemberDesc members[] = {
      written<&T::message_id>("message_id"),
      written<&T::filename>("filename"),
      written<&T::bytes>("bytes"),
  };
};

template <>
struct JsonRecord<client_portal::ClientUploaded> {
  using T = client_portal::ClientUploaded;
  static constexpr std::string_view name = "ClientUploaded";
  // The fixed "uploaded" stands beside the stored files. Files without content were skipped on
  // storing, so this list can be shorter than the one sent.
  static constexpr MemberDesc members[] = {constant<"uploaded">("status"), written<&T::files>("files")};
};

}  // namespace brevanto::json
