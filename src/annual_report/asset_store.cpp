/*
 * Holds the statements on fixed_assets and one lookup in transactions, and turns rows into
 * FixedAsset values. Reads of assets run through assets_of, which binds the arguments and converts
 * each row with asset_from_row. Functions that take a Connection work on the caller's, so several
 * can share one transaction; those that take the storage acquire a connection for the single call.
 * Values are bound by position, so the argument order of a call has to follow the ?n numbers of
 * its statement.
 */
#include "annual_report/asset_store.h"

#include "core/error.h"

namespace brevanto::annual_report {
namespace {

using storage::Connection;
using storage::Row;

// The numbers follow the member order of FixedAsset. A taken id makes this statement fail, where
// the next one skips the row.
constexpr std::string_view kInsertAsset =
    "INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, purchase_price, "
    "depreciation_method, depreciation_years, asset_account_id, accumulated_depreciation_account_id, "
    "expense_account_id, disposed_date, residual_value, notes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// In SQLite, OR IGNORE skips a row that breaks a uniqueness, NOT NULL or CHECK rule without an
// error. A broken foreign key is not covered by it and still fails.
constexpr std::string_view kInsertAssetIfNew =
    "INSERT OR IGNORE INTO fixed_assets (id, company_id, description, category, purchase_date, purchase_price, "
    "depreciation_method, depreciation_years, asset_account_id, accumulated_depreciation_account_id, "
    "expense_account_id, disposed_date, residual_value, notes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

constexpr std::string_view kClearAssets = "DELETE FROM fixed_assets WHERE company_id = ?1";

// Numbered as in the insert, id ?1 and company ?2 first, so both take the same argument list.
// Those two only select the row and are not set.
constexpr std::string_view kUpdateAsset =
    "UPDATE fixed_assets SET description = ?3, category = ?4, purchase_date = ?5, purchase_price = ?6, "
    "depreciation_method = ?7, depreciation_years = ?8, asset_account_id = ?9, "
    "accumulated_depreciation_account_id = ?10, expense_account_id = ?11, disposed_date = ?12, "
    "residual_value = ?13, notes = ?14 WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kDeleteAsset = "DELETE FROM fixed_assets WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kFindAsset =
    "SELECT id, company_id, description, category, purchase_date, purchase_price, depreciation_method, "
    "depreciation_years, asset_account_id, accumulated_depreciation_account_id, expense_account_id, disposed_date, "
    "residual_value, notes FROM fixed_assets WHERE id = ?1 AND company_id = ?2";

// An absent filter is bound as NULL and lets every row through, so the text stays one constant.
// The dates compare as stored texts: held in the year means bought on or before its last day
// and not disposed of before its first.
constexpr std::string_view kListAssets =
    "SELECT id, company_id, description, category, purchase_date, purchase_price, depreciation_method, "
    "depreciation_years, asset_account_id, accumulated_depreciation_account_id, expense_account_id, disposed_date, "
    "residual_value, notes FROM fixed_assets WHERE company_id = ?1 AND (?2 IS NULL OR category = ?2) "
    "AND (?3 IS NULL OR purchase_date <= ?3) AND (?4 IS NULL OR disposed_date IS NULL OR disposed_date >= ?4) "
    "ORDER BY purchase_date, description";

// The id breaks ties between assets bought on one day, so the same rows come back in the same
// order each time. There is no date condition: assets disposed of long ago or bought later are
// returned too.
constexpr std::string_view kAssetsForPosting =
    "SELECT id, company_id, description, category, purchase_date, purchase_price, depreciation_method, "
    "depreciation_years, asset_account_id, accumulated_depreciation_account_id, expense_account_id, disposed_date, "
    "residual_value, notes FROM fixed_assets WHERE company_id = ?1 ORDER BY purchase_date, id";

// In the pattern % stands for any run of characters and _ for a single one, and SQLite's LIKE
// ignores the case of ASCII letters by default. With several matches the lowest id wins.
constexpr std::string_view kEntryLike =
    "SELECT id FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND journal_id = ?3 "
    "AND description LIKE ?4 ORDER BY id LIMIT 1";

// SQLite would read a text as 0 here; a useful life that is no number is a damaged row.
std::int64_t strict_years(const Row& row) {
  // The type is asked before the value, because reading the integer first would already have
  // converted a text such as "abc" to 0.
  if (row.type("depreciation_years") != storage::ColumnType::Integer) {
    throw core::DomainError::storage("fixed_assets.depreciation_years holds no integer");
  }
  return row.integer("depreciation_years");
}

// Columns are read by name, so a SELECT may list them in any order but must name all fourteen. The
// values then fill FixedAsset by position; a member moved in the struct has to move here as well.
FixedAsset asset_from_row(const Row& row) {
  return FixedAsset{
      row.text("id"),
      row.text("company_id"),
      row.text("description"),
      row.opt_text("category"),
      row.text("purchase_date"),
      row.text("purchase_price"),
      row.text("depreciation_method"),
      strict_years(row),
      row.opt_text("asset_account_id"),
      row.opt_text("accumulated_depreciation_account_id"),
      row.opt_text("expense_account_id"),
      row.opt_text("disposed_date"),
      row.text("residual_value"),
      row.opt_text("notes"),
  };
}

// The arguments after the SQL are bound in order, the first to ?1. No match gives an empty vector.
template <class... Args>
std::vector<FixedAsset> assets_of(Connection& conn, std::string_view sql, const Args&... args) {
  std::vector<FixedAsset> assets;
  storage::query(conn, sql, [&](const Row& row) { assets.push_back(asset_from_row(row)); }, args...);
  return assets;
}

}  // namespace

void insert_asset(Connection& conn, const FixedAsset& a) {
  storage::execute(conn, kInsertAsset, a.id, a.company_id, a.description, a.category, a.purchase_date,
                   a.purchase_price, a.depreciation_method, a.depreciation_years, a.asset_account_id,
                   a.accumulated_depreciation_account_id, a.expense_account_id, a.disposed_date, a.residual_value,
                   a.notes);
}

// Does not tell whether the row was stored or skipped.
void insert_asset_if_new(Connection& conn, const FixedAsset& a) {
  storage::execute(conn, kInsertAssetIfNew, a.id, a.company_id, a.description, a.category, a.purchase_date,
                   a.purchase_price, a.depreciation_method, a.depreciation_years, a.asset_account_id,
                   a.accumulated_depreciation_account_id, a.expense_account_id, a.disposed_date, a.residual_value,
                   a.notes);
}

// Removes the whole register of the company, whatever the year or disposal state.
void clear_assets(Connection& conn, const std::string& company_id) {
  storage::execute(conn, kClearAssets, company_id);
}

void update_asset(Connection& conn, const FixedAsset& a) {
  storage::execute(conn, kUpdateAsset, a.id, a.company_id, a.description, a.category, a.purchase_date,
                   a.purchase_price, a.depreciation_method, a.depreciation_years, a.asset_account_id,
                   a.accumulated_depreciation_account_id, a.expense_account_id, a.disposed_date, a.residual_value,
                   a.notes);
}

bool delete_asset(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // Kept in a variable so that the delete and the count use the same connection; changes() speaks
  // of the last statement on its own connection.
  auto conn = storage.acquire();
  // The statement wants the id first, the reverse of this function's parameters. Both are texts,
  // so a swap would compile and match nothing.
  storage::execute(*conn, kDeleteAsset, id, company_id);
  return conn->changes() > 0;
}

// An id that belongs to another company gives nullopt, just like an unknown one.
std::optional<FixedAsset> find_asset(Connection& conn, const std::string& company_id, const std::string& id) {
  std::vector<FixedAsset> found = assets_of(conn, kFindAsset, id, company_id);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<FixedAsset> list_assets(const storage::SqliteStorage& storage, const std::string& company_id,
                                    const AssetFilter& filter) {
  auto conn = storage.acquire();
  // held_until goes to ?3, the bound on the purchase, and held_from to ?4, the bound on the
  // disposal.
  return assets_of(*conn, kListAssets, company_id, filter.category, filter.held_until, filter.held_from);
}

std::vector<FixedAsset> assets_for_posting(Connection& conn, const std::string& company_id) {
  return assets_of(conn, kAssetsForPosting, company_id);
}

std::optional<std::int64_t> find_entry_like(Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                                            const std::string& journal_id, const std::string& pattern) {
  // Stays empty when nothing matches; LIMIT 1 means the callback sets it at most once.
  std::optional<std::int64_t> id;
  storage::query(conn, kEntryLike, [&](const Row& row) { id = row.integer("id"); }, company_id, fiscal_year,
                 journal_id, pattern);
  return id;
}

}  // namespace brevanto::annual_report
