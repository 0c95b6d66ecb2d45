#pragma once
// The rows of the margin scheme: margin_goods and margin_period_totals. Every statement is
// scoped to one company and throws core::DomainError::storage when it fails; a "get" of a
// missing good returns std::nullopt. Functions taking a Connection& run on the caller's
// connection, inside the caller's transaction.
//
// A good leaves the stock once: the changes that take it out apply only while its status is
// still "in_stock" and say whether they did.
//
// Goods come back without margin and vat_on_margin: computing them is the use cases' rule.
// A stored row whose integer columns hold something else fails with Storage.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "margin/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::margin {

// ---- goods ----

struct NewGoodRow {
  std::string id;
  std::string company_id;
  std::string description;
  core::Date purchase_date;
  std::string purchase_price;  // in cents, as register_good read it
  OptText purchase_relation_id;
  std::string category;
};

void insert_good(storage::Connection& conn, const NewGoodRow& good);
void link_purchase(storage::Connection& conn, const std::string& company_id, const std::string& id,
                   std::int64_t transaction_id);

std::optional<MarginGood> get_good(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const std::string& id);
// Newest purchase date first; goods of the same date in no defined order.
std::vector<MarginGood> list_goods(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const GoodsListQuery& filter);

// What a sale reads of a good.
struct GoodForSale {
  std::string status;
  std::string purchase_price;
  std::string description;
};
std::optional<GoodForSale> good_for_sale(storage::Connection& conn, const std::string& company_id,
                                         const std::string& id);
std::optional<std::string> good_status(storage::Connection& conn, const std::string& company_id,
                                       const std::string& id);

// Each true when the good was in stock and has now left it; false changes nothing.
bool mark_sold(storage::Connection& conn, const std::string& company_id, const std::string& id,
               const core::Date& sale_date, const std::string& sale_price, const OptText& sale_relation_id);
bool mark_written_off(storage::Connection& conn, const std::string& company_id, const std::string& id);
void link_sale(storage::Connection& conn, const std::string& company_id, const std::string& id,
               std::int64_t transaction_id);

// The goods sold on the days from first to last (both "%Y-%m-%d", inclusive), by sale date.
std::vector<MarginGood> sold_between(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& first, const std::string& last);
std::int64_t count_in_stock(const storage::SqliteStorage& storage, const std::string& company_id);

// ---- monthly totals ----

// The purchase prices of the goods bought on those days, whatever their status, and the sale
// prices of the goods sold on them; stored texts as they are (a missing one as "").
std::vector<std::string> purchase_prices_between(storage::Connection& conn, const std::string& company_id,
                                                 const std::string& first, const std::string& last);
std::vector<std::string> sale_prices_between(storage::Connection& conn, const std::string& company_id,
                                             const std::string& first, const std::string& last);

// Inserts or overwrites the row of (company, fiscal_year, period_number).
void save_period_total(storage::Connection& conn, const std::string& company_id, const PeriodTotal& total);
// The stored rows of the year, by period number.
std::vector<PeriodTotal> period_totals_of_year(const storage::SqliteStorage& storage, const std::string& company_id,
                                               std::int32_t fiscal_year);

}  // namespace brevanto::margin
