/*
 * Turns the request bodies of the register into checked rows and hands them to the asset store,
 * which holds the SQL. Registration and change share the helpers of the unnamed namespace, so a
 * date or an amount gets the same stored form by either way in. That form matters beyond looks,
 * because the store filters and sorts the dates as plain texts. A check that fails throws before
 * the store is asked to write.
 */
#include "annual_report/asset_register.h"

#include "annual_report/asset_store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "core/validation.h"

namespace brevanto::annual_report {
namespace {

void check_description(std::string_view description) {
  if (core::is_blank(description)) throw core::DomainError::validation("description is required");
}

void check_years(std::int64_t years) {
  if (years < 1) throw core::DomainError::validation("depreciation_years must be >= 1");
}

// An amount of the register in cents; a text that is no amount is refused naming the member.
core::Decimal asset_amount(std::string_view text, std::string_view field) {
  return core::read_book_amount(text, field, "Invalid decimal for '" + std::string(field) + "': " + std::string(text));
}

// What the asset cost: below zero it would depreciate into a yearly gain.
std::string purchase_price(std::string_view text) {
  const core::Decimal price = asset_amount(text, "purchase_price");
  core::require_not_negative(price, "purchase_price");
  return price.to_string();
}

// Read like the price but without its sign check; "100" becomes "100.00".
std::string residual_value(std::string_view text) { return asset_amount(text, "residual_value").to_string(); }

// The rewriting keeps text order equal to date order. Left as sent, "2024-3-5" would sort after
// "2024-12-31", since '3' is above '1', and the list of 2024 would miss the asset.
std::string asset_date(std::string_view text, std::string_view field) {
  return core::book_date(text, field, "Invalid date: " + std::string(text)).to_string();
}

}  // namespace

void check_depreciation_method(std::string_view method) {
  if (method == "linear" || method == "none") return;
  throw core::DomainError::validation("Invalid depreciation_method '" + std::string(method) +
                                      "' (must be 'linear' or 'none')");
}

std::string register_fixed_asset(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const CreateFixedAssetBody& body) {
  check_description(body.description);
  const std::string purchase_date = asset_date(body.purchase_date, "purchase_date");
  const std::string price = purchase_price(body.purchase_price);
  const std::string method = body.depreciation_method.value_or("linear");
  check_depreciation_method(method);
  const std::int64_t years = body.depreciation_years.value_or(5);
  check_years(years);
  const std::string residual = residual_value(body.residual_value.value_or("0"));
  std::optional<std::string> disposed_date = body.disposed_date;
  if (disposed_date) disposed_date = asset_date(*disposed_date, "disposed_date");

  // Filled by position in the member order of FixedAsset. Many neighbours are texts, so a swapped
  // pair would still compile.
  const FixedAsset asset{core::new_uuid(),
                         company_id,
                         body.description,
                         body.category,
                         purchase_date,
                         price,
                         method,
                         years,
                         body.asset_account_id,
                         body.accumulated_depreciation_account_id,
                         body.expense_account_id,
                         disposed_date,
                         residual,
                         body.notes};
  insert_asset(*storage.acquire(), asset);
  return asset.id;
}

std::vector<FixedAsset> list_fixed_assets(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const FixedAssetListQuery& query) {
  // Without a year both date bounds stay absent and the list is not limited by date.
  AssetFilter filter{query.category, std::nullopt, std::nullopt};
  if (query.year) {
    // For 2024 the bounds are 2024-01-01 and 2024-12-31. An asset bought on the last day or
    // disposed of on the first is still listed; one disposed of on 2023-12-31 is not.
    const auto first = core::calendar_day(*query.year, 1, 1);
    const auto last = core::calendar_day(*query.year, 12, 31);
    if (!first || !last) throw core::DomainError::validation("Invalid year: " + std::to_string(*query.year));
    filter.held_until = last->to_string();
    filter.held_from = first->to_string();
  }
  return list_assets(storage, company_id, filter);
}

void change_fixed_asset(const storage::SqliteStorage& storage, const std::string& company_id,
                        const UpdateFixedAssetBody& body) {
  // One unit, so an asset deleted meanwhile is reported missing rather than "updated".
  storage::DbTransaction db = storage.begin();
  std::optional<FixedAsset> stored = find_asset(db.conn(), company_id, body.id);
  if (!stored) throw core::DomainError::not_found("FixedAsset", body.id);
  FixedAsset asset = std::move(*stored);
  // Generic because it serves text, optional text and integer columns alike. An absent member
  // leaves the column alone, so a set category, account or note can be replaced but not turned
  // back into NULL here.
  const auto keep_or_take = [](auto& column, const auto& given) {
    if (given) column = *given;
  };

  keep_or_take(asset.description, body.description);
  // Judges the merged text, so the stored description is checked again even when the body gives
  // none; the years below are treated the same way.
  check_description(asset.description);
  keep_or_take(asset.category, body.category);
  if (body.purchase_date) asset.purchase_date = asset_date(*body.purchase_date, "purchase_date");
  if (body.purchase_price) asset.purchase_price = purchase_price(*body.purchase_price);
  // Only a given method is judged, and before it is merged; the stored one passes unchecked.
  if (body.depreciation_method) check_depreciation_method(*body.depreciation_method);
  keep_or_take(asset.depreciation_method, body.depreciation_method);
  keep_or_take(asset.depreciation_years, body.depreciation_years);
  check_years(asset.depreciation_years);
  keep_or_take(asset.asset_account_id, body.asset_account_id);
  keep_or_take(asset.accumulated_depreciation_account_id, body.accumulated_depreciation_account_id);
  keep_or_take(asset.expense_account_id, body.expense_account_id);
  if (body.disposed_date) {
    // Tested before asset_date, which would otherwise be handed the empty text as a date.
    if (body.disposed_date->empty()) {
      asset.disposed_date.reset();
    } else {
      asset.disposed_date = asset_date(*body.disposed_date, "disposed_date");
    }
  }
  if (body.residual_value) asset.residual_value = residual_value(*body.residual_value);
  keep_or_take(asset.notes, body.notes);

  // update_asset does not report whether a row changed; the find above, in the same transaction,
  // is what establishes that the asset exists.
  update_asset(db.conn(), asset);
  db.commit();
}

void delete_fixed_asset(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // No read beforehand: the store tells from the number of deleted rows whether the company had
  // the asset.
  if (!delete_asset(storage, company_id, id)) throw core::DomainError::not_found("FixedAsset", id);
}

}  // namespace brevanto::annual_report
