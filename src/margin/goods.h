#pragma once
// The goods register: registering a good (with its purchase booked at once when asked),
// writing it off, and reading it back with its margin.
//
//   const Registered r = register_good(storage, company, body);   // r.transaction_id when booked
//   write_off_good(storage, company, r.id);                         // once; then refused
//
// The company is the one the caller may use; the routes check that and the permission.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "margin/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::margin {

// The refusal of a good that has left the stock: "Good is not in stock (status: <status>)".
core::DomainError not_in_stock(const std::string& status);

// A stored price as the scheme counts it: a text that does not read is 0.
core::Decimal stored_price(std::string_view text);

struct Registered {
  std::string id;
  std::optional<std::int64_t> transaction_id;  // the purchase booking, when auto_book
};

// Refused, in this order: the date (core::book_date, "purchase_date"), the price
// (core::read_book_amount, "purchase_price"; stored in cents), the insert (Storage: unknown
// company, a category outside the set), the purchase booking (Validation, PeriodClosed, ...). The
// good, its purchase booking (stock account debited, payment account credited, in the fiscal
// period holding the purchase date) and the link between them are one database transaction: a
// refused booking leaves no good. maker: the user who registers, recorded on the booking's
// approval requests.
Registered register_good(const storage::SqliteStorage& storage, const std::string& company_id,
                         const CreateGoodBody& body, const std::optional<std::string>& maker = std::nullopt);

// Takes an in-stock good out of the stock without a sale; books nothing. NotFound
// "MarginGood" for an id the company lacks, not_in_stock for a good that left the stock.
void write_off_good(const storage::SqliteStorage& storage, const std::string& company_id,
                    const std::string& good_id);

// margin and vat_on_margin filled for sold goods (null while sale_price is).
std::vector<MarginGood> list_margin_goods(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const GoodsListQuery& filter);
// NotFound "MarginGood" for an id the company lacks (also another company's good).
MarginGood get_margin_good(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& id);

// Fills margin and vat_on_margin from the stored prices, a missing sale price counting 0.
void fill_margin(MarginGood& good);

}  // namespace brevanto::margin
