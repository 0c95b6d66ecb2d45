/*
 * Sells a margin good: marks it sold, books the sale, links the two and brings the monthly totals
 * up to date, all in one database transaction. Accounts and journal come from the request or the
 * company's settings and are checked before the entry is built. A refusal at any step before the
 * commit leaves the good unsold and nothing booked. Approvers are notified once the commit is
 * done.
 */
#include "margin/sale.h"

#include <array>
#include <optional>
#include <utility>

#include "approvals/engine.h"
#include "core/validation.h"
#include "journal/references.h"
#include "ledger/store.h"
#include "margin/booking.h"
#include "margin/goods.h"
#include "margin/period_totals.h"
#include "margin/store.h"

namespace brevanto::margin {
namespace {

// Only the payment account can be chosen per sale; the other four come from the company's
// settings, with a fallback for a setting that is absent.
SaleAccounts sale_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                           const SellGoodBody& body) {
  const auto setting = [&](const char* key, const char* fallback) {
    return storage::get_setting(storage, company_id, key, fallback);
  };
  SaleAccounts accounts;
  accounts.payment = body.payment_account.value_or("13000");
  accounts.sales = setting("margin_sales_account", "80000");
  accounts.vat = setting("margin_vat_account", "15030");
  accounts.stock = setting("margin_stock_account", "30000");
  accounts.purchase = setting("margin_purchase_account", "30100");
  return accounts;
}

// Every account the company lacks, named after where it came from, in one refusal.
void require_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                      const SaleAccounts& accounts) {
  // The entries point into accounts instead of copying it. The names are the request field or
  // setting to correct, and they end up in the refusal.
  const std::array<std::pair<const char*, const std::string*>, 5> named = {{
      {"payment_account", &accounts.payment},
      {"margin_sales_account", &accounts.sales},
      {"margin_vat_account", &accounts.vat},
      {"margin_stock_account", &accounts.stock},
      {"margin_purchase_account", &accounts.purchase},
  }};
  std::string missing;
  for (const auto& [name, account] : named) {
    if (ledger::account_exists(storage, company_id, *account)) continue;
    // The comma goes before every entry but the first, as in
    // "payment_account=13000,margin_vat_account=15030".
    missing += (missing.empty() ? "" : ",") + std::string(name) + "=" + *account;
  }
  if (!missing.empty()) throw core::DomainError::validation("error.margin.accounts_missing|accounts=" + missing);
}

// The body's journal, else the company's sales journal; named after where it came from.
journal::SettingJournal sale_journal(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const SellGoodBody& body) {
  // The name travels with the journal id, so a refusal can point at the request field or at the
  // setting.
  if (body.journal_id) return {"journal_id", *body.journal_id};
  return {"sales_journal", storage::get_setting(storage, company_id, "sales_journal", "VERKAE")};
}

// The journal, and each account of the type its line needs, so that the sale lands in the
// year's result and the stock where the reports look for them.
void require_types_and_journal(storage::Connection& conn, const std::string& company_id,
                               const journal::SettingJournal& journal, const SaleAccounts& accounts) {
  using core::AccountType;
  // The same five accounts as in require_accounts, now with their type: sales and purchase count
  // towards the result, the other three belong on the balance sheet. A sixth account in
  // SaleAccounts would have to be added to both lists.
  const journal::SettingAccount typed[] = {
      {"payment_account", accounts.payment, AccountType::Balance},
      {"margin_sales_account", accounts.sales, AccountType::ProfitLoss},
      {"margin_vat_account", accounts.vat, AccountType::Balance},
      {"margin_stock_account", accounts.stock, AccountType::Balance},
      {"margin_purchase_account", accounts.purchase, AccountType::ProfitLoss},
  };
  journal::require_references(conn, company_id, "margin", journal, typed);
}

}  // namespace

Sold sell_good(const storage::SqliteStorage& storage, const std::string& company_id, const SellGoodBody& body,
               const std::optional<std::string>& maker) {
  // Date and price are refused before the write lock is taken, so bad input holds up no other
  // writer.
  const core::Date sale_date = core::book_date(body.sale_date, "sale_date", "error.margin.invalid_date");
  const core::Decimal sale_price = core::read_book_amount(body.sale_price, "sale_price", "Invalid sale_price");

  // Both outlive the block below: the approval is needed after the commit and the figures go back
  // to the caller.
  Sold sold;
  approvals::BookingApproval approval;
  {
    // The write lock is held from the first read, so the good read here is the good sold.
    storage::DbTransaction db = storage.begin();
    const std::optional<GoodForSale> good = good_for_sale(db.conn(), company_id, body.good_id);
    if (!good) throw core::DomainError::not_found("MarginGood", body.good_id);
    if (good->status != "in_stock") throw not_in_stock(good->status);
    // A stored price that does not read counts as 0, which makes the whole sale price the margin.
    const core::Decimal purchase_price = stored_price(good->purchase_price);
    try {
      // Worked out once, so the figures returned to the caller are the ones that are booked.
      sold.figures = margin_vat(purchase_price, sale_price);
    } catch (const core::DecimalOverflow&) {
      // The two prices can be readable one by one while their difference is out of range; the
      // request gets the blame, as the purchase price is already stored.
      throw core::DomainError::validation("Invalid sale_price");
    }
    // The update has the last word on whether the good can be sold. If it changes nothing, the
    // status is read again for the message, with the earlier one as fallback should the good no
    // longer be found.
    if (!mark_sold(db.conn(), company_id, body.good_id, sale_date, sale_price.to_string(), body.sale_relation_id)) {
      throw not_in_stock(good_status(db.conn(), company_id, body.good_id).value_or(good->status));
    }

    const SaleAccounts accounts = sale_accounts(storage, company_id, body);
    // Runs before the check on types, so missing accounts are reported together, by name, before a
    // wrong type is looked at.
    require_accounts(storage, company_id, accounts);
    const journal::SettingJournal journal = sale_journal(storage, company_id, body);
    require_types_and_journal(db.conn(), company_id, journal, accounts);
    core::Transaction tx =
        sale_booking({company_id, journal.journal_id, sale_date, good->description, body.sale_relation_id}, accounts,
                     sale_price, purchase_price, sold.figures);
    approval = post_in_unit(storage, tx, db, maker);
    // Needs the tx.id that the posting has just set.
    link_sale(db.conn(), company_id, body.good_id, tx.id);
    sold.transaction_id = tx.id;
    // Has to follow mark_sold and run inside db, as the totals are computed from the goods as they
    // stand and must see this sale. The months after the sale are rewritten too, because a loss
    // carries forward. It never throws: a failure is logged, the old totals stay and the sale
    // still goes through.
    recompute_margin_period_totals(storage, company_id, static_cast<std::int32_t>(sale_date.year()),
                                   static_cast<std::uint8_t>(sale_date.month()), &db);
    db.commit();
  }
  // Outside the block, when the sale is final and the write lock is released.
  approvals::notify_booking_approvers(storage, approval);
  return sold;
}

}  // namespace brevanto::margin
