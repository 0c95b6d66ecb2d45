#pragma once
// The sale of a registered good: out of the stock, the sale booked with VAT on the margin,
// the booking linked to the good and the month's totals rewritten, as one database
// transaction. Of two sales (or a sale and a write-off) of one good, only the first succeeds.

#include <cstdint>
#include <optional>
#include <string>

#include "margin/margin_vat.h"
#include "margin/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::margin {

struct Sold {
  std::int64_t transaction_id = 0;
  MarginVat figures;  // of the good's purchase price and the sale price
};

// Refused, in this order, and then nothing has changed: the date (core::book_date, "sale_date"),
// the price (core::read_book_amount, "sale_price"; stored in cents; "Invalid sale_price" when the
// margin leaves the range of exact decimals), NotFound "MarginGood", a good that has left the
// stock (not_in_stock, goods.h), missing ledger accounts
// ("error.margin.accounts_missing|accounts=name=id,..." over payment_account and the settings
// margin_sales_account, margin_vat_account, margin_stock_account, margin_purchase_account), an
// account of the other type
// ("error.margin.account_wrong_type|setting=..&account_id=..&expected=..": sales and purchase
// ProfitLoss, the others Balance), a journal the company lacks
// ("error.margin.journal_missing|setting=..&journal_id=..": the body's journal_id, else the
// setting sales_journal, "VERKAE"), the posting (Validation, PeriodClosed, ...). The booking is
// dated in the fiscal period that holds the sale date; the totals row is the calendar month's.
// maker: the user who sells, recorded on the booking's approval requests.
Sold sell_good(const storage::SqliteStorage& storage, const std::string& company_id, const SellGoodBody& body,
               const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::margin
