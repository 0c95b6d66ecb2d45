#pragma once
// The wire forms of the margin scheme: the good, the monthly row and the report as written,
// the request bodies and query strings as read.

#include <string_view>

#include "json/query.h"
#include "json/record.h"
#include "margin/model.h"

namespace brevanto::json {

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
      field<&T::status>("status"),
      field<&T::category>("category"),
      field<&T::created_at>("created_at"),
      field<&T::margin>("margin"),
      field<&T::vat_on_margin>("vat_on_margin"),
  };
};

template <>
struct JsonRecord<margin::PeriodTotal> {
  using T = margin::PeriodTotal;
  static constexpr std::string_view name = "PeriodTotalRow";
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_year>("fiscal_year"), field<&T::period_number>("period_number"),
      field<&T::total_purchases>("total_purchases"), field<&T::total_sales>("total_sales"),
      field<&T::margin>("margin"), field<&T::vat_on_margin>("vat_on_margin"),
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

template <>
struct JsonRecord<margin::CreateGoodBody> {
  using T = margin::CreateGoodBody;
  static constexpr std::string_view name = "CreateGoodBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::description>("description"),
      field<&T::purchase_date>("purchase_date"),
      field<&T::purchase_price>("purchase_price"),
      field<&T::purchase_relation_id>("purchase_relation_id"),
      field<&T::category>("category"),
      field<&T::auto_book>("auto_book"),
      field<&T::payment_account>("payment_account"),
      field<&T::journal_id>("journal_id"),
  };
};

template <>
struct JsonRecord<margin::WriteOffBody> {
  using T = margin::WriteOffBody;
  static constexpr std::string_view name = "WriteOffBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"), field<&T::good_id>("good_id"), field<&T::reason>("reason")};
};

template <>
struct JsonRecord<margin::SellGoodBody> {
  using T = margin::SellGoodBody;
  static constexpr std::string_view name = "SellGoodBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::good_id>("good_id"),
      field<&T::sale_date>("sale_date"),
      field<&T::sale_price>("sale_price"),
      field<&T::sale_relation_id>("sale_relation_id"),
      field<&T::payment_account>("payment_account"),
      field<&T::journal_id>("journal_id"),
  };
};

template <>
struct QueryRecord<margin::GoodsListQuery> {
  using T = margin::GoodsListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::status>("status"),
      query_field<&T::category>("category"),     query_field<&T::date_from>("date_from"),
      query_field<&T::date_to>("date_to"),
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

}  // namespace brevanto::json
