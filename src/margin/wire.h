/*
 * Ties the C++ structs of the margin scheme to their JSON and query member names, through template
 * specialisations in brevanto::json that each hold a compile-time table of member pointers and
 * names. The tables describe shapes and carry no business rules: the date and price of a sale, for
 * example, are judged in sell_good. Replies to writes take their status from a constant in the
 * table, so their structs have no such member. A member added to a struct stays off the wire until
 * its table lists it.
 */
#pragma once
// The wire forms of the margin scheme: the good, the monthly row and the report as written,
// the request bodies and query strings as read, and the replies of the writes.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "json/query.h"
#include "json/record.h"
#include "margin/goods.h"
#include "margin/model.h"

namespace brevanto::margin {

// The texts the table admits (documentation only: the members are read as text).
enum class GoodStatus { InStock, Sold, WrittenOff };
enum class GoodCategory { General, Art, Antique, Collectors };

// POST /margin/goods/sell: {"status":"sold", ...}.
struct GoodSold {
  std::string id;
  std::int64_t transaction_id = 0;
  // These two are the figures of the sale just made, worked out from the good's purchase price and
  // the sale price.
  core::Decimal margin;
  core::Decimal vat_on_margin;
};

struct GoodWrittenOff {  // POST /margin/goods/write-off
  std::string id;
};

}  // namespace brevanto::margin

namespace brevanto::json {

// The texts stand in the order of the enumerators: InStock comes first with "in_stock", WrittenOff
// last with "written_off". The statements in store.cpp hold the same spellings as literals, so a
// change here has to be made there too.
template <>
struct JsonEnum<margin::GoodStatus> {
  static constexpr std::string_view texts[] = {"in_stock", "sold", "written_off"};
};
// Here too the order follows the enumerators, from General with "general" to Collectors with
// "collectors"; a new category goes to the same place in both lists.
template <>
struct JsonEnum<margin::GoodCategory> {
  static constexpr std::string_view texts[] = {"general", "art", "antique", "collectors"};
};

// The last two members do not come from the database: good_from_row leaves margin and
// vat_on_margin alone, so a use case has to set them before the good is written.
template <>
struct JsonRecord<margin::MarginGood> {
  using T = margin::MarginGood;
  static constexpr std::string_view name = "MarginGood";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::description>("description"),
      field<&T::purchase_date>("purchase_date"),
      field<&T::purchase_price>("purchase_price"),
      field<&T::purchase_relation_id>("purchase_relation_id"),
      field<&T::purchase_transaction_id>("purchase_transaction_id"),
      field<&T::sale_date>("sale_date"),
      field<&T::sale_price>("sale_price"),
      field<&T::sale_relation_id>("sale_relation_id"),
      field<&T::sale_transaction_id>("sale_transaction_id"),
      documented_as<margin::GoodStatus>(field<&T::status>("status")),
      documented_as<margin::GoodCategory>(field<&T::category>("category")),
      field<&T::created_at>("created_at"),
      field<&T::margin>("margin"),
      field<&T::vat_on_margin>("vat_on_margin"),
  };
};

// The row carries no company_id, although the table is keyed by it: the caller already named the
// company when asking for the year.
template <>
struct JsonRecord<margin::PeriodTotal> {
  using T = margin::PeriodTotal;
  static constexpr std::string_view name = "PeriodTotalRow";
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_year>("fiscal_year"), field<&T::period_number>("period_number"),
      field<&T::total_purchases>("total_purchases"),
      field<&T::total_sales>("total_sales"),
      field<&T::margin>("margin"),
      field<&T::vat_on_margin>("vat_on_margin"),
  };
};

template <>
struct JsonRecord<margin::MarginReport> {
  using T = margin::MarginReport;
  static constexpr std::string_view name = "MarginReportResponse";
  static constexpr MemberDesc members[] = {
      field<&T::period>("period"),
      field<&T::method>("method"),
      field<&T::total_purchases>("total_purchases"),
      field<&T::total_sales>("total_sales"),
      field<&T::total_margin>("total_margin"),
      field<&T::total_vat>("total_vat"),
      field<&T::goods_in_stock>("goods_in_stock"),
      field<&T::goods_sold>("goods_sold"),
      field<&T::items>("items"),
  };
};

// The date, price and category are documented by their meaning, while the struct's own members
// decide how they are read. What auto_book leads to shows in the reply: without a purchase booking
// its transaction_id is null.
template <>
struct JsonRecord<margin::CreateGoodBody> {
  using T = margin::CreateGoodBody;
  static constexpr std::string_view name = "CreateGoodBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::description>("description"),
      documented_as<core::Date>(field<&T::purchase_date>("purchase_date")),
      documented_as<core::Decimal>(field<&T::purchase_price>("purchase_price")),
      field<&T::purchase_relation_id>("purchase_relation_id"),
      documented_as<margin::GoodCategory>(field<&T::category>("category")),
      field<&T::auto_book>("auto_book"),
      field<&T::payment_account>("payment_account"),
      field<&T::journal_id>("journal_id"),
  };
};

// The reason is accepted here but does not reach the good's row: kMarkWrittenOff changes only the
// status.
template <>
struct JsonRecord<margin::WriteOffBody> {
  using T = margin::WriteOffBody;
  static constexpr std::string_view name = "WriteOffBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"), field<&T::good_id>("good_id"), field<&T::reason>("reason")};
};

// The documented types describe what a client should send; sell_good does the checking, first the
// date and then the price, and refuses with the names "sale_date" and "sale_price" used here.
// Without a journal_id it falls back to the setting sales_journal.
template <>
struct JsonRecord<margin::SellGoodBody> {
  using T = margin::SellGoodBody;
  static constexpr std::string_view name = "SellGoodBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::good_id>("good_id"),
      documented_as<core::Date>(field<&T::sale_date>("sale_date")),
      documented_as<core::Decimal>(field<&T::sale_price>("sale_price")),
      field<&T::sale_relation_id>("sale_relation_id"),
      field<&T::payment_account>("payment_account"),
      field<&T::journal_id>("journal_id"),
  };
};

// In kListGoods an absent member drops its condition, and both dates are inclusive. The status is
// matched as text, so a spelling the table does not hold finds no rows.
template <>
struct QueryRecord<margin::GoodsListQuery> {
  using T = margin::GoodsListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      documented_as<margin::GoodStatus>(query_field<&T::status>("status")),
      documented_as<margin::GoodCategory>(query_field<&T::category>("category")),
      date_query_field<&T::date_from>("date_from"),
      date_query_field<&T::date_to>("date_to"),
  };
};

template <>
struct QueryRecord<margin::MarginReportQuery> {
  using T = margin::MarginReportQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::fiscal_year>("fiscal_year"),
      query_field<&T::quarter>("quarter"),
  };
};

template <>
struct JsonRecord<margin::Registered> {
  using T = margin::Registered;
  static constexpr std::string_view name = "GoodRegistered";
  static constexpr MemberDesc members[] = {
      constant<"created">("status"),
      written<&T::id>("id"),
      written<&T::transaction_id>("transaction_id"),  // null without a purchase booking
  };
};

// The id is that of the good and transaction_id that of the sale's booking, the value link_sale
// stores on the good.
template <>
struct JsonRecord<margin::GoodSold> {
  using T = margin::GoodSold;
  static constexpr std::string_view name = "GoodSold";
  static constexpr MemberDesc members[] = {
      constant<"sold">("status"),
      written<&T::id>("id"),
      written<&T::transaction_id>("transaction_id"),
      written<&T::margin>("margin"),
      written<&T::vat_on_margin>("vat_on_margin"),
  };
};

// A write-off answers with no transaction_id or amounts, only the fixed status and the good's id.
template <>
struct JsonRecord<margin::GoodWrittenOff> {
  using T = margin::GoodWrittenOff;
  static constexpr std::string_view name = "GoodWrittenOff";
  static constexpr MemberDesc members[] = {constant<"written_off">("status"), written<&T::id>("id")};
};

}  // namespace brevanto::json
