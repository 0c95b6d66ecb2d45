/*
 * Turns one gross amount into a balanced booking and posts it. quick_book tests the amount and
 * rate before it opens a transaction, splits the amount, then looks up the VAT account, journal
 * and period and builds the lines. JournalService posts them in that same transaction, and the
 * commit comes last, so a refusal on the way leaves nothing booked.
 */
#include "journal/quick_booking.h"

#include <tuple>

#include "core/error.h"
#include "core/validation.h"
#include "journal/service.h"
#include "journal/store.h"

namespace brevanto::journal {
namespace {

// A code matches on the rate of its period valid on the date, or on its own rate; rates are
// text, so they compare by value. The date is bound as "%Y-%m-%d", the only form date() reads.
// One statement per account column, chosen by the kind.
constexpr std::string_view kVatAccountToPay =
    "SELECT vc.to_pay_account_id AS acc FROM vat_codes vc LEFT JOIN vat_rate_periods vrp "
    "ON vrp.company_id = vc.company_id AND vrp.vat_code_id = vc.id AND date(?2) BETWEEN date(vrp.valid_from) "
    "AND COALESCE(date(vrp.valid_to), date('9999-12-31')) WHERE vc.company_id = ?1 "
    "AND ( CAST(vrp.rate AS REAL) = ?3 OR CAST(vc.rate AS REAL) = ?3 ) AND vc.to_pay_account_id IS NOT NULL "
    "ORDER BY vc.id LIMIT 1";

constexpr std::string_view kVatAccountToClaim =
    "SELECT vc.to_claim_account_id AS acc FROM vat_codes vc LEFT JOIN vat_rate_periods vrp "
    "ON vrp.company_id = vc.company_id AND vrp.vat_code_id = vc.id AND date(?2) BETWEEN date(vrp.valid_from) "
    "AND COALESCE(date(vrp.valid_to), date('9999-12-31')) WHERE vc.company_id = ?1 "
    "AND ( CAST(vrp.rate AS REAL) = ?3 OR CAST(vc.rate AS REAL) = ?3 ) AND vc.to_claim_account_id IS NOT NULL "
    "ORDER BY vc.id LIMIT 1";

}  // namespace

QuickKind parse_quick_kind(std::string_view text) {
  if (text == "income") return QuickKind::Income;
  if (text == "expense") return QuickKind::Expense;
  throw core::DomainError::validation("error.quickbook.invalid_kind");
}

std::pair<core::Decimal, core::Decimal> split_gross_amount(const core::Decimal& gross, std::uint8_t rate) {
  if (rate == 0) return {core::Decimal(), gross};
  // Net is what VAT leaves of the gross amount, so the two add up to it again. For 10.00 at 21
  // percent, 210 / 121 = 1.7355 gives VAT 1.74 and net 8.26.
  const core::Decimal vat = (gross * core::Decimal(rate) / core::Decimal(100 + rate)).round_dp(2);
  return {vat, (gross - vat).round_dp(2)};
}

std::optional<std::string> find_vat_account(storage::Connection& conn, const std::string& company_id, core::Date date,
                                            std::uint8_t rate, QuickKind kind) {
  std::optional<std::string> account;
  // LIMIT 1 means the callback runs at most once, and without a match account stays empty. The
  // rate is bound as a double because the SQL compares REAL values, so a stored "21" and "21.00"
  // both match 21.
  storage::query(
      conn, kind == QuickKind::Income ? kVatAccountToPay : kVatAccountToClaim,
      [&](const storage::Row& row) { account = row.opt_text("acc"); }, company_id, date.to_string(),
      static_cast<double>(rate));
  return account;
}

QuickBooked quick_book(const storage::SqliteStorage& storage, const std::string& company_id,
                       const QuickBooking& request) {
  const core::Decimal gross = core::book_amount(request.amount_inc_vat, "amount_inc_vat");
  // Negative amounts are refused here too, under the same key as zero.
  if (!gross.is_positive()) throw core::DomainError::validation("error.quickbook.amount_zero");
  if (request.vat_rate > kMaxQuickVatRate) throw core::DomainError::validation("error.quickbook.vat_rate_too_high");
  const core::Date& date = request.date;

  QuickBooked booked;
  std::tie(booked.vat_amount, booked.net_amount) = split_gross_amount(gross, request.vat_rate);
  const bool income = request.kind == QuickKind::Income;
  // From here on every read decides the posting: they run inside its transaction, so a period
  // closed or an account deleted meanwhile is seen.
  storage::DbTransaction db = storage.begin();
  // VAT that has no account of its own is refused: booked onto the category it would vanish.
  if (booked.vat_amount.is_positive()) {
    // VAT that rounds to nothing needs no VAT code: 0.01 at 21 percent gives 0.21 / 121 = 0.0017,
    // rounded to 0.00, and the lookup is skipped.
    booked.vat_account_used = find_vat_account(db.conn(), company_id, date, request.vat_rate, request.kind);
    if (!booked.vat_account_used) {
      throw core::DomainError::validation("error.quickbook.vat_code_missing|rate=" +
                                          std::to_string(request.vat_rate));
    }
  }

  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = storage::get_setting(storage, company_id, income ? "sales_journal" : "purchase_journal",
                                       income ? "VERKOOP" : "INKOOP");
  tx.description = request.description.value_or(income ? "Inkomst" : "Uitgave");
  tx.date = date;
  const PeriodKey period = period_of_date(storage, company_id, date, &db);
  // Both labels come from the booking's own date, the one require_bookable_period compares them
  // with.
  tx.fiscal_year = period.fiscal_year;
  tx.period_number = period.period_number;

  const std::optional<std::string>& vat_account = booked.vat_account_used;
  const auto add = [&](const std::string& account, const core::Decimal& amount, core::DebitCredit side) {
    // This reference holds only until the next emplace_back, which may move the lines, so each
    // call fills its line completely.
    core::TransactionLine& line = tx.lines.emplace_back();
    line.line_nr = static_cast<std::int64_t>(tx.lines.size());
    line.account_id = account;
    line.effective_date = tx.date;
    line.description = tx.description;
    line.amount = amount;
    line.debit_credit = side;
    line.relation_id = request.relation_id;
  };
  // The payment account takes the gross amount on one side, net and VAT stand on the other. Income
  // of 121.00 at 21 percent debits 121.00 and credits 100.00 and 21.00; an expense swaps the
  // sides.
  if (income) {
    add(request.payment_account_id, gross, core::DebitCredit::Debit);
    add(request.category_account_id, booked.net_amount, core::DebitCredit::Credit);
    if (vat_account) add(*vat_account, booked.vat_amount, core::DebitCredit::Credit);
  } else {
    add(request.category_account_id, booked.net_amount, core::DebitCredit::Debit);
    if (vat_account) add(*vat_account, booked.vat_amount, core::DebitCredit::Debit);
    add(request.payment_account_id, gross, core::DebitCredit::Credit);
  }

  // Passing db makes the posting part of the transaction opened above, so the reads that decided
  // the booking and its writes stand or fall together.
  booked.id = JournalService(storage).post_transaction(tx, &db);
  db.commit();
  return booked;
}

}  // namespace brevanto::journal
