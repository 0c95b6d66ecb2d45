#pragma once
// The fixed-asset register: registering an asset, listing, changing and deleting it. The
// company is the one the caller may use; the routes check that and the permission.
//
//   const std::string id = register_fixed_asset(storage, company, body);
//   change_fixed_asset(storage, company, {.id = id, .notes = "verkocht"});  // the rest kept
//
// Amounts are read by core::read_book_amount and stored in cents (1500, 1500.000 and +1500 are
// 1500.00); dates are read by core::book_date and stored as Date::to_string writes them
// (2024-3-5 is 2024-03-05).

#include <string>
#include <string_view>
#include <vector>

#include "annual_report/asset_model.h"
#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// Exactly "linear" or "none"; Validation "Invalid depreciation_method '<text>' (must be
// 'linear' or 'none')" else.
void check_depreciation_method(std::string_view method);

// Refused, in this order, with nothing written: a blank description ("description is
// required"), the purchase date ("Invalid date: <text>", or a year outside the books'), the
// purchase price ("Invalid decimal for 'purchase_price': <text>", more than cents, or below
// zero: "error.amount.negative|field=purchase_price", 422), the method, years below 1
// ("depreciation_years must be >= 1"), the residual value, the disposal date; then the insert
// (Storage: an unknown company). Returns the new id.
std::string register_fixed_asset(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const CreateFixedAssetBody& body);

// Validation "Invalid year: <year>" for a year outside the calendar.
std::vector<FixedAsset> list_fixed_assets(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const FixedAssetListQuery& query);

// Each member the body gives replaces the stored column, every other column is kept; an empty
// disposed_date clears the disposal. NotFound "FixedAsset" for an id the company lacks, then
// the checks of the registration on the merged asset (the method and the amounts and dates
// only when given). The read and the write are one database transaction.
void change_fixed_asset(const storage::SqliteStorage& storage, const std::string& company_id,
                        const UpdateFixedAssetBody& body);

// NotFound "FixedAsset" for an id the company lacks. Bookings made for the asset stay.
void delete_fixed_asset(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

}  // namespace brevanto::annual_report
