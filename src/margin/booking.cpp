/*
 * Builds the journal entries for the purchase and the sale of a margin good and posts them. The
 * two builders share the same helpers for the head and the lines and work in memory only, so they
 * can run before or inside a database transaction. The posting step takes the finished entry into
 * the caller's transaction and leaves the commit to the caller, who can still link the good to the
 * booking first.
 */
#include "margin/booking.h"

#include <utility>

#include "journal/booking.h"
#include "journal/period_rule.h"

namespace brevanto::margin {
namespace {

using core::DebitCredit;

core::Transaction head_of(const BookingHead& head, std::string description) {
  core::Transaction tx;
  tx.company_id = head.company_id;
  tx.journal_id = head.journal_id;
  tx.description = std::move(description);
  tx.date = head.date;
  return tx;
}

void add_line(core::Transaction& tx, std::string account_id, DebitCredit side, const core::Decimal& amount,
              std::string description, std::optional<std::string> relation_id) {
  core::TransactionLine line;
  // Counted before the push, so the first line gets number 1 and the order of the calls is the
  // order of the lines.
  line.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
  line.account_id = std::move(account_id);
  line.effective_date = tx.date;
  line.description = std::move(description);
  line.amount = amount;
  line.debit_credit = side;
  line.relation_id = std::move(relation_id);
  tx.lines.push_back(std::move(line));
}

}  // namespace

core::Transaction purchase_booking(const BookingHead& head, const std::string& stock_account,
                                   const std::string& payment_account, const core::Decimal& purchase_price) {
  const std::string text = "Inkoop margegoed: " + head.good_description;
  core::Transaction tx = head_of(head, text);
  add_line(tx, stock_account, DebitCredit::Debit, purchase_price, text, head.relation_id);
  add_line(tx, payment_account, DebitCredit::Credit, purchase_price, text, head.relation_id);
  return tx;
}

// The entry balances because sales and VAT together make up the sale price and the last two lines
// carry the same cost. Bought at 100.00 and sold at 221.00, the margin is 121.00 and its VAT
// 21.00: Debit 221.00 and 100.00, Credit 200.00, 21.00 and 100.00, so 321.00 on both sides.
core::Transaction sale_booking(const BookingHead& head, const SaleAccounts& accounts, const core::Decimal& sale_price,
                               const core::Decimal& purchase_price, const MarginVat& figures) {
  const std::string& what = head.good_description;
  const std::string text = "Verkoop margegoed: " + what;
  core::Transaction tx = head_of(head, text);
  add_line(tx, accounts.payment, DebitCredit::Debit, sale_price, text, head.relation_id);
  add_line(tx, accounts.sales, DebitCredit::Credit, sale_price - figures.vat, text, head.relation_id);
  // Rounding can also bring the VAT to 0: a margin of 0.01 has a net of 0.01. Sales then gets the
  // whole sale price and the entry has four lines.
  if (figures.vat.is_positive()) add_line(tx, accounts.vat, DebitCredit::Credit, figures.vat, "BTW marge: " + what, {});
  add_line(tx, accounts.stock, DebitCredit::Credit, purchase_price, "Uitboeken voorraad: " + what, {});
  add_line(tx, accounts.purchase, DebitCredit::Debit, purchase_price, "Kostprijs margegoed: " + what, {});
  return tx;
}

approvals::BookingApproval post_in_unit(const storage::SqliteStorage& storage, core::Transaction& tx,
                                        storage::DbTransaction& db, const std::optional<std::string>& maker) {
  // The labels go into tx before the posting reads it, over the connection that holds the open
  // transaction.
  journal::fill_period_labels(db.conn(), tx, journal::kLabelsFromDate);
  return journal::post_with_approval(storage, tx, db, core::Balance::required, maker);
}

}  // namespace brevanto::margin
