#pragma once
// The records of the margin scheme: goods traded under it (bought once, then sold or written
// off once), the request bodies and queries of its routes, the monthly totals and the report.
//
// Prices are kept as the texts that were sent, once they have been read as exact decimals; a
// stored text that does not read counts as 0 wherever the scheme computes with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::margin {

using OptText = std::optional<std::string>;

// One row of margin_goods. margin and vat_on_margin are computed, not stored.
struct MarginGood {
  std::string id;
  std::string company_id;
  std::string description;
  core::Date purchase_date;
  core::Decimal purchase_price;
  OptText purchase_relation_id;
  std::optional<std::int64_t> purchase_transaction_id;
  std::optional<core::Date> sale_date;
  std::optional<core::Decimal> sale_price;
  OptText sale_relation_id;
  std::optional<std::int64_t> sale_transaction_id;
  std::string status;  // "in_stock", "sold" or "written_off"
  std::string category;  // "general", "art", "antique" or "collectors"
  std::string created_at;
  std::optional<core::Decimal> margin;
  std::optional<core::Decimal> vat_on_margin;
};

// POST /margin/goods
struct CreateGoodBody {
  OptText company_id;
  std::string description;
  std::string purchase_date;
  std::string purchase_price;
  OptText purchase_relation_id;
  OptText category;  // absent: "general"
  std::optional<bool> auto_book;  // absent: no purchase booking
  OptText payment_account;  // absent: "11000"
  OptText journal_id;  // absent: "INKOOP"
};

// POST /margin/goods/write-off; the reason is read and kept nowhere.
struct WriteOffBody {
  OptText company_id;
  std::string good_id;
  OptText reason;
};

// POST /margin/goods/sell
struct SellGoodBody {
  OptText company_id;
  std::string good_id;
  std::string sale_date;
  std::string sale_price;
  OptText sale_relation_id;
  OptText payment_account;  // absent: "13000"
  OptText journal_id;  // absent: the setting sales_journal, "VERKAE"
};

// GET /margin/goods: absent filters filter nothing; values are compared as texts.
struct GoodsListQuery {
  OptText company_id;
  OptText status;
  OptText category;
  std::optional<core::Date> date_from;  // purchase date, inclusive
  std::optional<core::Date> date_to;    // purchase date, inclusive
};

// GET /margin/report
struct MarginReportQuery {
  OptText company_id;
  std::int32_t fiscal_year = 0;
  std::optional<std::uint8_t> quarter;  // absent: the whole year
};

// One row of margin_period_totals: a calendar month, its own margin, and the VAT on that margin
// less the losses of the year's earlier months not yet set off.
struct PeriodTotal {
  std::int32_t fiscal_year = 0;
  std::int64_t period_number = 0;
  core::Decimal total_purchases;
  core::Decimal total_sales;
  core::Decimal margin;
  core::Decimal vat_on_margin;
};

// The goods sold in a year or quarter, each taxed by itself.
struct MarginReport {
  std::string period;  // "2024" or "Q2 2024"
  std::string method;  // the setting margin_scheme_method, for show only
  core::Decimal total_purchases;
  core::Decimal total_sales;
  core::Decimal total_margin;
  core::Decimal total_vat;
  std::int64_t goods_in_stock = 0;
  std::int64_t goods_sold = 0;
  std::vector<MarginGood> items;
};

}  // namespace brevanto::margin
