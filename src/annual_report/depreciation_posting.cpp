/*
 * Books a calendar year's depreciation as a single balanced journal entry, with a debit and a
 * credit line for each asset that depreciates in that year. One database transaction covers the
 * settings, the search for an earlier entry, the amounts, the account checks and the posting, so
 * leaving before the commit books nothing. The amounts come from compute_depreciation, and
 * add_line turns each into numbered lines. Approvers are notified after the transaction's scope
 * has closed, which is why the approval is kept outside it.
 */
#include "annual_report/depreciation_posting.h"

#include <optional>

#include "annual_report/asset_store.h"
#include "annual_report/depreciation.h"
#include "annual_report/fields.h"
#include "approvals/engine.h"
#include "core/error.h"
#include "journal/booking.h"
#include "journal/period_rule.h"
#include "journal/references.h"

namespace brevanto::annual_report {
namespace {

using core::DebitCredit;
using core::Decimal;

void add_line(core::Transaction& tx, std::string account_id, DebitCredit side, const Decimal& amount,
              const std::string& description) {
  core::TransactionLine line;
  line.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
  line.account_id = std::move(account_id);
  line.effective_date = tx.date;
  line.description = description;
  line.amount = amount;
  line.debit_credit = side;
  tx.lines.push_back(std::move(line));
}

}  // namespace

DepreciationPosting post_year_depreciation(const storage::SqliteStorage& storage, const std::string& company_id,
                                           std::int32_t year, const std::optional<std::string>& maker) {
  DepreciationPosting out;
  // Filled inside the block and read after it. The early returns leave the function altogether, so
  // it holds a value whenever the notification is reached.
  std::optional<approvals::BookingApproval> approval;
  {
    // The settings are read inside the posting's transaction, as everything that decides it.
    storage::DbTransaction db = storage.begin();
    out.journal_id = storage::get_setting(storage, company_id, "memo_journal", "MEMO");
    const std::string expense_account =
        storage::get_setting(storage, company_id, "depreciation_expense_account", "44400");
    const std::string accumulated_account =
        storage::get_setting(storage, company_id, "depreciation_accumulated_account", "00400");
    const std::string heading = "Afschrijving " + std::to_string(year);
    // The trailing % matches whatever follows the year, including the " - vaste activa" that the
    // entry below is given. Changing the start of that description would stop this search from
    // finding earlier entries, and a year could be booked twice.
    if (auto earlier = find_entry_like(db.conn(), company_id, year, out.journal_id, heading + "%")) {
      out.status = DepreciationPosting::Status::AlreadyPosted;
      out.transaction_id = *earlier;
      return out;
    }
    const std::vector<FixedAsset> assets = assets_for_posting(db.conn(), company_id);
    const std::optional<core::Date> booking_date = core::calendar_day(year, 12, 31);
    if (!booking_date) {
      throw core::DomainError::validation("error.invalid_date|year=" + std::to_string(year) + "&month=12&day=31");
    }

    core::Transaction tx;
    tx.company_id = company_id;
    tx.journal_id = out.journal_id;
    tx.description = heading + " - vaste activa";
    tx.date = *booking_date;
    // Needs tx.date, from which the labels are taken, so it comes after the date is set.
    journal::fill_period_labels(db.conn(), tx, journal::kLabelsFromDate);
    std::vector<journal::SettingAccount> needed;
    for (const FixedAsset& asset : assets) {
      // Dates are read before the amount is known, so an unreadable date stops the whole posting
      // even for an asset with nothing left to depreciate.
      const core::Date purchase = stored_date(asset.purchase_date);
      const std::optional<core::Date> disposal = stored_disposal(asset.disposed_date);
      // For example, price 1000, residual 100, 5 years, bought in March: 180.00 a year, 15.0000 a
      // month, and ten months give 150.00 in the first year.
      const Decimal d = compute_depreciation(stored_amount(asset.purchase_price), stored_amount(asset.residual_value),
                                             purchase, disposal, asset.depreciation_method, asset.depreciation_years,
                                             year)
                            .depreciation_this_year;
      // Assets without depreciation in the year add neither lines nor accounts to check, so a
      // missing account on a written-off asset does not block the others.
      if (!d.is_positive()) continue;
      const std::string text = asset.description + " (" + asset.id + ")";
      const std::pair<std::string, std::string> owner{"asset_id", asset.id};
      // The choice between the asset's own account and the setting must match the value_or calls
      // below, or the accounts checked would differ from those booked. The owner pair goes along
      // with an asset's own account, so that an error can name the asset.
      needed.push_back(asset.expense_account_id
                           ? journal::SettingAccount{"expense_account_id", *asset.expense_account_id,
                                                     core::AccountType::ProfitLoss, owner}
                           : journal::SettingAccount{"depreciation_expense_account", expense_account,
                                                     core::AccountType::ProfitLoss});
      needed.push_back(asset.accumulated_depreciation_account_id
                           ? journal::SettingAccount{"accumulated_depreciation_account_id",
                                                     *asset.accumulated_depreciation_account_id,
                                                     core::AccountType::Balance, owner}
                           : journal::SettingAccount{"depreciation_accumulated_account", accumulated_account,
                                                     core::AccountType::Balance});
      add_line(tx, asset.expense_account_id.value_or(expense_account), DebitCredit::Debit, d, text);
      add_line(tx, asset.accumulated_depreciation_account_id.value_or(accumulated_account), DebitCredit::Credit, d,
               text);
      out.total_depreciation = exact_add(out.total_depreciation, d);
      ++out.asset_count;
    }
    if (tx.lines.empty()) return out;  // NoDepreciation; the transaction rolls back unused
    // Every account the entry books onto, named after the setting or the asset it came from:
    // an expense account outside the chart would drop the depreciation out of the result.
    journal::require_references(db.conn(), company_id, "depreciation",
                       journal::SettingJournal{"memo_journal", out.journal_id}, needed);

    approval = journal::post_with_approval(storage, tx, db, core::Balance::required, maker);
    db.commit();
    out.status = DepreciationPosting::Status::Posted;
    out.transaction_id = tx.id;
  }
  approvals::notify_booking_approvers(storage, *approval);
  return out;
}

}  // namespace brevanto::annual_report
