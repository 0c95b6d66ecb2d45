/*
 * Keeps the register of margin goods: adds them, writes them off and reads them back with their
 * margin. Registering checks its input first, then stores the good and, if asked, books and links
 * the purchase in one transaction, and notifies approvers only after the commit. Margin and VAT
 * are worked out from the prices on reading, so there is no stored figure to keep in step. The
 * refusal, price and margin helpers are shared with the sale and the report.
 */
#include "margin/goods.h"

#include "approvals/engine.h"
#include "core/money.h"
#include "core/uuid.h"
#include "core/validation.h"
#include "margin/booking.h"
#include "margin/margin_vat.h"
#include "margin/store.h"

namespace brevanto::margin {

core::DomainError not_in_stock(const std::string& status) {
  return core::DomainError::validation("Good is not in stock (status: " + status + ")");
}

core::Decimal stored_price(std::string_view text) { return core::parse_decimal_or_zero(text); }

// Without a sale price the margin would be the whole cost as a loss: a purchase of 100.00 gives
// -100.00 and VAT 0. The list and the single read therefore call this only for goods that have
// one.
void fill_margin(MarginGood& good) {
  const MarginVat figures = margin_vat(good.purchase_price, good.sale_price.value_or(core::Decimal{}));
  good.margin = figures.margin;
  good.vat_on_margin = figures.vat;
}

Registered register_good(const storage::SqliteStorage& storage, const std::string& company_id,
                         const CreateGoodBody& body, const std::optional<std::string>& maker) {
  // Date and price are read before the transaction opens, so bad input is refused without touching
  // the database.
  const core::Date purchase_date = core::book_date(body.purchase_date, "purchase_date", "error.margin.invalid_date");
  const core::Decimal purchase_price = core::read_book_amount(body.purchase_price, "purchase_price", "Invalid purchase_price");
  // The id is made here, not by the insert, because the link and the answer need it too.
  const NewGoodRow good{core::new_uuid(), company_id, body.description, purchase_date, purchase_price.to_string(),
                        body.purchase_relation_id, body.category.value_or("general")};
  Registered registered{good.id, std::nullopt};
  // Declared outside the block so that it outlives the transaction; it stays empty when nothing is
  // booked.
  std::optional<approvals::BookingApproval> approval;
  {
    storage::DbTransaction db = storage.begin();
    insert_good(db.conn(), good);
    if (body.auto_book.value_or(false)) {
      const std::string stock_account = storage::get_setting(storage, company_id, "margin_stock_account", "30000");
      core::Transaction tx = purchase_booking(
          {company_id, body.journal_id.value_or("INKOOP"), purchase_date, body.description, body.purchase_relation_id},
          stock_account, body.payment_account.value_or("11000"), purchase_price);
      approval = post_in_unit(storage, tx, db, maker);
      // Comes after the posting, which sets tx.id, and after the insert, which makes the row to
      // link.
      link_purchase(db.conn(), company_id, good.id, tx.id);
      registered.transaction_id = tx.id;
    }
    db.commit();
  }
  // Only after the commit, so that no approver hears of a booking that was rolled back.
  if (approval) approvals::notify_booking_approvers(storage, *approval);
  return registered;
}

void write_off_good(const storage::SqliteStorage& storage, const std::string& company_id,
                    const std::string& good_id) {
  auto conn = storage.acquire();
  // The update itself tells whether the good could be written off; the status is read only
  // afterwards, to choose the right refusal.
  if (mark_written_off(*conn, company_id, good_id)) return;
  // Nothing changed: the good is unknown, or has left the stock for good.
  const std::optional<std::string> status = good_status(*conn, company_id, good_id);
  if (!status) throw core::DomainError::not_found("MarginGood", good_id);
  throw not_in_stock(*status);
}

std::vector<MarginGood> list_margin_goods(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const GoodsListQuery& filter) {
  std::vector<MarginGood> goods = list_goods(storage, company_id, filter);
  for (MarginGood& good : goods) {
    if (good.sale_price) fill_margin(good);
  }
  return goods;
}

MarginGood get_margin_good(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& id) {
  std::optional<MarginGood> good = get_good(storage, company_id, id);
  if (!good) throw core::DomainError::not_found("MarginGood", id);
  if (good->sale_price) fill_margin(*good);
  return *good;
}

}  // namespace brevanto::margin
