#pragma once
// The two bookings of the margin scheme, and their posting inside the caller's database
// transaction: the purchase of a good (stock debited, payment credited) and its sale (payment
// debited; sales and margin VAT credited; the good taken out of the stock at cost).

#include <optional>
#include <string>

#include "core/decimal.h"
#include "core/types.h"
#include "margin/margin_vat.h"
#include "storage/sqlite_storage.h"

namespace brevanto::approvals {
struct BookingApproval;
}

namespace brevanto::margin {

// What a booking is about; fiscal_year and period_number are set when it is posted.
struct BookingHead {
  std::string company_id;
  std::string journal_id;
  core::Date date;
  std::string good_description;
  std::optional<std::string> relation_id;
};

// Lines 1 Debit stock, 2 Credit payment, each the purchase price, both with the relation.
core::Transaction purchase_booking(const BookingHead& head, const std::string& stock_account,
                                   const std::string& payment_account, const core::Decimal& purchase_price);

struct SaleAccounts {
  std::string payment, sales, vat, stock, purchase;
};

// Payment Debit the sale price; sales Credit the sale price less the VAT; VAT Credit only
// when there is VAT; stock Credit and purchase Debit the purchase price. The relation is on
// the first two lines only.
core::Transaction sale_booking(const BookingHead& head, const SaleAccounts& accounts, const core::Decimal& sale_price,
                               const core::Decimal& purchase_price, const MarginVat& figures);

// Dates tx in the company's fiscal period that holds its date and posts it with its approval
// requests inside db, recording maker (the user who books) on them; sets tx.id. Throws what the
// posting throws (Validation, PeriodClosed, ...).
approvals::BookingApproval post_in_unit(const storage::SqliteStorage& storage, core::Transaction& tx,
                                        storage::DbTransaction& db, const std::optional<std::string>& maker);

}  // namespace brevanto::margin
