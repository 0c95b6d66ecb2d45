/*
 * Keeps the goods and the monthly totals of the margin scheme in SQLite: fixed statements at the
 * top, row readers after them, and one thin function per statement below. A good is inserted as in
 * stock, can have its purchase booking linked, and leaves the stock by a sale or a write-off; a
 * sale then gets its own booking linked. Functions given a storage take a connection for one
 * query, while those given a Connection& work inside the caller's transaction. Values are bound by
 * position, so the arguments of a call must follow the ?n of its statement.
 */
#include "margin/store.h"

#include "core/error.h"
#include "storage/row_readers.h"

namespace brevanto::margin {
namespace {

using storage::Connection;
using storage::Row;

// The status is a literal, so a good cannot be inserted as already sold. The sale columns and both
// transaction links are left out; link_purchase, mark_sold and link_sale fill them later.
constexpr std::string_view kInsertGood =
    "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, purchase_relation_id, "
    "status, category) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'in_stock', ?7)";

// There is no status condition: the link is written whether or not the good is still in stock, and
// a second call overwrites the first.
constexpr std::string_view kLinkPurchase =
    "UPDATE margin_goods SET purchase_transaction_id = ?3 WHERE company_id = ?1 AND id = ?2";

// The column list is the same in kListGoods and kSoldBetween, because good_from_row reads these
// columns by name from all three. A column added for it has to go into each of them.
constexpr std::string_view kSelectGood =
    "SELECT id, company_id, description, purchase_date, purchase_price, purchase_relation_id, "
    "purchase_transaction_id, sale_date, sale_price, sale_relation_id, sale_transaction_id, status, category, "
    "created_at FROM margin_goods WHERE company_id = ?1 AND id = ?2";

// An absent filter is bound as NULL and lets every row through, so the text stays one constant.
constexpr std::string_view kListGoods =
    "SELECT id, company_id, description, purchase_date, purchase_price, purchase_relation_id, "
    "purchase_transaction_id, sale_date, sale_price, sale_relation_id, sale_transaction_id, status, category, "
    "created_at FROM margin_goods WHERE company_id = ?1 AND (?2 IS NULL OR status = ?2) "
    "AND (?3 IS NULL OR category = ?3) AND (?4 IS NULL OR purchase_date >= ?4) "
    "AND (?5 IS NULL OR purchase_date <= ?5) ORDER BY purchase_date DESC";

// The status is selected rather than filtered on, so the caller can tell a good that has left the
// stock from one that does not exist.
constexpr std::string_view kGoodForSale =
    "SELECT status, purchase_price, description FROM margin_goods WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kGoodStatus = "SELECT status FROM margin_goods WHERE company_id = ?1 AND id = ?2";

// The status condition makes the change the claim: of two requests taking the same good out
// of the stock, only the first changes a row.
constexpr std::string_view kMarkSold =
    "UPDATE margin_goods SET status = 'sold', sale_date = ?3, sale_price = ?4, sale_relation_id = ?5 "
    "WHERE company_id = ?1 AND id = ?2 AND status = 'in_stock'";

// Carries the same status condition as kMarkSold, so a sale and a write-off of one good exclude
// each other. The sale columns stay as they are.
constexpr std::string_view kMarkWrittenOff =
    "UPDATE margin_goods SET status = 'written_off' WHERE company_id = ?1 AND id = ?2 AND status = 'in_stock'";

// Separate from kMarkSold because the good is claimed first and the id of the booking is known
// only afterwards.
constexpr std::string_view kLinkSale =
    "UPDATE margin_goods SET sale_transaction_id = ?3 WHERE company_id = ?1 AND id = ?2";

// The dates are compared as text, which follows the calendar because year, month and day stand in
// that order with leading zeros: month 09 sorts before month 10.
constexpr std::string_view kSoldBetween =
    "SELECT id, company_id, description, purchase_date, purchase_price, purchase_relation_id, "
    "purchase_transaction_id, sale_date, sale_price, sale_relation_id, sale_transaction_id, status, category, "
    "created_at FROM margin_goods WHERE company_id = ?1 AND status = 'sold' AND sale_date >= ?2 "
    "AND sale_date <= ?3 ORDER BY sale_date";

// Counts the stock as it is now; no date is involved, so this is not the stock at the end of some
// period.
constexpr std::string_view kCountInStock =
    "SELECT COUNT(*) FROM margin_goods WHERE company_id = ?1 AND status = 'in_stock'";

// Without a status condition, writing a good off later does not lower the purchases of the month
// it was bought in.
constexpr std::string_view kPurchasePricesBetween =
    "SELECT purchase_price FROM margin_goods WHERE company_id = ?1 AND purchase_date >= ?2 AND purchase_date <= ?3";

constexpr std::string_view kSalePricesBetween =
    "SELECT sale_price FROM margin_goods WHERE company_id = ?1 AND status = 'sold' AND sale_date >= ?2 "
    "AND sale_date <= ?3";

// ON CONFLICT needs a unique key over exactly these three columns, or SQLite rejects the
// statement. The new amounts replace the old ones and are not added to them, so the caller passes
// complete sums, and saving the same month twice leaves the same row.
constexpr std::string_view kSavePeriodTotal =
    "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, total_sales, "
    "margin, vat_on_margin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT(company_id, fiscal_year, period_number) DO UPDATE SET total_purchases = excluded.total_purchases, "
    "total_sales = excluded.total_sales, margin = excluded.margin, vat_on_margin = excluded.vat_on_margin";

constexpr std::string_view kPeriodTotalsOfYear =
    "SELECT fiscal_year, period_number, total_purchases, total_sales, margin, vat_on_margin "
    "FROM margin_period_totals WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY period_number";

// SQLite would read a text as 0 here; a link that is no number is a damaged row.
std::optional<std::int64_t> strict_integer(const Row& row, std::string_view column) {
  // The stored type is looked at before the value, since an ordinary SQLite column can hold text,
  // a real or a blob whatever type it was declared with. Null is normal: no booking is linked.
  switch (row.type(column)) {
    case storage::ColumnType::Null: return std::nullopt;
    case storage::ColumnType::Integer: return row.integer(column);
    default:
      throw core::DomainError::storage("margin_goods." + std::string(column) + " holds no integer");
  }
}

// Expects a row that has all the good's columns, so the shorter selects for a sale or a status
// cannot use it. The sale fields go through the optional readers because they are null until the
// good is sold.
MarginGood good_from_row(const Row& row) {
  MarginGood good;
  good.id = row.text("id");
  good.company_id = row.text("company_id");
  good.description = row.text("description");
  good.purchase_date = storage::stored_date(row, "purchase_date");
  good.purchase_price = storage::stored_decimal(row, "purchase_price");
  good.purchase_relation_id = row.opt_text("purchase_relation_id");
  good.purchase_transaction_id = strict_integer(row, "purchase_transaction_id");
  good.sale_date = storage::stored_opt_date(row, "sale_date");
  good.sale_price = storage::stored_opt_decimal(row, "sale_price");
  good.sale_relation_id = row.opt_text("sale_relation_id");
  good.sale_transaction_id = strict_integer(row, "sale_transaction_id");
  good.status = row.text("status");
  good.category = row.text("category");
  good.created_at = row.text("created_at");
  return good;
}

// Binds the company and the first and last day as ?1 to ?3 and reads column 0, so it suits only
// statements laid out that way. Each view is copied into a string of its own, since SQLite may
// reuse the column's memory at the next row.
std::vector<std::string> first_column_texts(Connection& conn, std::string_view sql, const std::string& company_id,
                                            const std::string& first, const std::string& last) {
  std::vector<std::string> texts;
  storage::query(
      conn, sql, [&](const Row& row) { texts.emplace_back(row.view_at(0)); }, company_id, first, last);
  return texts;
}

}  // namespace

void insert_good(Connection& conn, const NewGoodRow& good) {
  storage::execute(conn, kInsertGood, good.id, good.company_id, good.description, good.purchase_date,
                   good.purchase_price, good.purchase_relation_id, good.category);
}

void link_purchase(Connection& conn, const std::string& company_id, const std::string& id,
                   std::int64_t transaction_id) {
  storage::execute(conn, kLinkPurchase, company_id, id, transaction_id);
}

std::optional<MarginGood> get_good(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const std::string& id) {
  std::optional<MarginGood> good;
  // The result of acquire() is a temporary that lives until the whole query has finished. If no
  // row matches, the callback does not run and good stays empty.
  storage::query(*storage.acquire(), kSelectGood, [&](const Row& row) { good = good_from_row(row); }, company_id, id);
  return good;
}

std::vector<MarginGood> list_goods(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const GoodsListQuery& filter) {
  std::vector<MarginGood> goods;
  // The filters follow the company as ?2 to ?5. With only a category given, ?2, ?4 and ?5 are NULL
  // and just the category narrows the list.
  storage::query(
      *storage.acquire(), kListGoods, [&](const Row& row) { goods.push_back(good_from_row(row)); }, company_id,
      filter.status, filter.category, filter.date_from, filter.date_to);
  return goods;
}

// The status read here allows an early and exact refusal; whether the good can still be taken is
// settled by mark_sold. The purchase price is handed on as stored text, so the caller has to read
// it as a decimal.
std::optional<GoodForSale> good_for_sale(Connection& conn, const std::string& company_id, const std::string& id) {
  std::optional<GoodForSale> good;
  storage::query(
      conn, kGoodForSale,
      [&](const Row& row) { good = GoodForSale{row.text("status"), row.text("purchase_price"), row.text("description")}; },
      company_id, id);
  return good;
}

// Tells a missing good (empty) from one that has left the stock, which the false of
// mark_written_off cannot do.
std::optional<std::string> good_status(Connection& conn, const std::string& company_id, const std::string& id) {
  std::optional<std::string> status;
  storage::query(conn, kGoodStatus, [&](const Row& row) { status = row.text("status"); }, company_id, id);
  return status;
}

bool mark_sold(Connection& conn, const std::string& company_id, const std::string& id, const core::Date& sale_date,
               const std::string& sale_price, const OptText& sale_relation_id) {
  storage::execute(conn, kMarkSold, company_id, id, sale_date, sale_price, sale_relation_id);
  // The count must be read straight after the update, as another write on this connection would
  // replace it. 1 means this call took the good out; 0 means it is missing, belongs to another
  // company or had already left the stock.
  return conn.changes() == 1;
}

bool mark_written_off(Connection& conn, const std::string& company_id, const std::string& id) {
  storage::execute(conn, kMarkWrittenOff, company_id, id);
  return conn.changes() == 1;
}

// Belongs in the same transaction as mark_sold: otherwise a failure between the two would leave a
// good sold without a link to its booking.
void link_sale(Connection& conn, const std::string& company_id, const std::string& id, std::int64_t transaction_id) {
  storage::execute(conn, kLinkSale, company_id, id, transaction_id);
}

std::vector<MarginGood> sold_between(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& first, const std::string& last) {
  std::vector<MarginGood> goods;
  storage::query(
      *storage.acquire(), kSoldBetween, [&](const Row& row) { goods.push_back(good_from_row(row)); }, company_id,
      first, last);
  return goods;
}

std::int64_t count_in_stock(const storage::SqliteStorage& storage, const std::string& company_id) {
  // COUNT(*) gives a row even when nothing matches, so a company without goods gets 0.
  return storage::query_int(*storage.acquire(), kCountInStock, company_id);
}

std::vector<std::string> purchase_prices_between(Connection& conn, const std::string& company_id,
                                                 const std::string& first, const std::string& last) {
  return first_column_texts(conn, kPurchasePricesBetween, company_id, first, last);
}

std::vector<std::string> sale_prices_between(Connection& conn, const std::string& company_id,
                                             const std::string& first, const std::string& last) {
  return first_column_texts(conn, kSalePricesBetween, company_id, first, last);
}

void save_period_total(Connection& conn, const std::string& company_id, const PeriodTotal& total) {
  storage::execute(conn, kSavePeriodTotal, company_id, total.fiscal_year, total.period_number, total.total_purchases,
                   total.total_sales, total.margin, total.vat_on_margin);
}

std::vector<PeriodTotal> period_totals_of_year(const storage::SqliteStorage& storage, const std::string& company_id,
                                               std::int32_t fiscal_year) {
  std::vector<PeriodTotal> totals;
  storage::query(
      *storage.acquire(), kPeriodTotalsOfYear,
      [&](const Row& row) {
        // The braces fill PeriodTotal by position. The four amounts share one reader, so swapping
        // two of them would still compile and mix up the totals. The cast is there because braces
        // refuse to narrow a wider integer to 32 bits.
        totals.push_back({static_cast<std::int32_t>(row.integer("fiscal_year")), row.integer("period_number"),
                          storage::stored_decimal(row, "total_purchases"), storage::stored_decimal(row, "total_sales"),
                          storage::stored_decimal(row, "margin"), storage::stored_decimal(row, "vat_on_margin")});
      },
      company_id, fiscal_year);
  return totals;
}

}  // namespace brevanto::margin
