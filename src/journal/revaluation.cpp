/*
 * Values open foreign-currency items against the rate of a date and books the differences.
 * compute_fx_revaluation sums the selected lines per account, relation, invoice and currency, then
 * keeps the items whose base value has moved. post_fx_revaluation runs that computation inside its
 * own write transaction, turns each item into an item line and a counter line, and posts them as
 * one booking. It then marks the item lines in fx_revaluation_lines, the table the next selection
 * reads, so posting and marks have to be committed together.
 */
#include "journal/revaluation.h"

#include <map>
#include <tuple>
#include <utility>

#include "core/date.h"
#include "core/error.h"
#include "core/types.h"
#include "core/unicode.h"
#include "core/validation.h"
#include "currency/rates.h"
#include "journal/references.h"
#include "journal/service.h"
#include "ledger/relation_accounts.h"

namespace brevanto::journal {
namespace {

// Open items are the lines of foreign bookings on the debtor and creditor accounts (?5) with an
// invoice, plus the item lines of earlier revaluations (and of their reversals, which repeat
// the line numbers), which count in base amount only, under the currency they revalued. Only
// those bookings are read: the ones in another currency than the base, through the index of
// currencies, and the revaluations with their reversals; of each one only its invoice lines,
// through the index that holds them by booking, and its row only when it has one.
constexpr std::string_view kSelectItemLines =
    "WITH items (id) AS (SELECT id FROM transactions INDEXED BY idx_transactions_currency "
    "WHERE company_id = ?1 AND currency < ?2 "
    "UNION SELECT id FROM transactions INDEXED BY idx_transactions_currency WHERE company_id = ?1 AND currency > ?2 "
    "UNION SELECT transaction_id FROM fx_revaluation_lines WHERE company_id = ?1 "
    "UNION SELECT id FROM transactions WHERE company_id = ?1 AND reverses_id IN "
    "(SELECT transaction_id FROM fx_revaluation_lines WHERE company_id = ?1)) "
    "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, COALESCE(m.currency, t.currency) AS currency, "
    "tl.debit_credit, CASE WHEN m.currency IS NULL THEN tl.amount ELSE '0' END AS amount, "
    "COALESCE(tl.base_amount, tl.amount) AS amount_base "
    "FROM items CROSS JOIN transaction_lines tl INDEXED BY idx_tl_invoice_lines "
    "ON tl.company_id = ?1 AND tl.transaction_id = items.id "
    "CROSS JOIN transactions t ON t.company_id = ?1 AND t.id = items.id "
    "LEFT JOIN fx_revaluation_lines m ON m.company_id = tl.company_id "
    "AND m.transaction_id = COALESCE(t.reverses_id, t.id) AND m.line_nr = tl.line_nr "
    "WHERE tl.account_id IN (SELECT value FROM json_each(?5)) "
    "AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' "
    "AND (m.currency IS NOT NULL OR t.currency <> ?2) "
    "AND (t.fiscal_year < ?3 OR (t.fiscal_year = ?3 AND t.period_number <= ?4))";

// The mark brings a revaluation line back into the selection: its booking is in the base currency
// and would otherwise be skipped. The marked currency puts the line in the group of the item it
// revalued. Counter lines get no mark and so stay out, although they carry the invoice too.
constexpr std::string_view kMarkItemLine =
    "INSERT INTO fx_revaluation_lines (company_id, transaction_id, line_nr, currency) VALUES (?1, ?2, ?3, ?4)";

// 0.005 in foreign currency: an item with less than this open counts as settled.
const core::Decimal kHalfCent = core::Decimal::from_parts(5, 3);
// 0.01 in base currency, the smallest difference that can be booked.
const core::Decimal kCent = core::Decimal::from_parts(1, 2);

using ItemKey = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, std::string>;

// Totals of one item: the first pair in the item's own currency, the second in the base currency.
// A revaluation line adds zero to the first pair and its amount to the second.
struct Sums {
  core::Decimal debit;
  core::Decimal credit;
  core::Decimal base_debit;
  core::Decimal base_credit;
};

// Missing or unreadable text counts as zero.
core::Decimal amount_of(const std::optional<std::string>& text) {
  if (!text) return {};
  return core::Decimal::try_parse(core::trim(*text)).value_or(core::Decimal());
}

// The selection and the booking both take the base currency from here, so they agree on which
// bookings are foreign.
std::string base_currency_of(const storage::SqliteStorage& storage, const std::string& company_id) {
  return storage::get_setting(storage, company_id, "base_currency", "EUR");
}

void check_revaluation_period(std::uint8_t period) {
  if (period == 0 || period > 12) {
    throw core::DomainError::validation("error.invalid_period|period=" + std::to_string(period));
  }
}

// The as-of date as the books take it; a text that is no date is refused with the reader's reason.
core::Date as_of_date(const std::string& as_of) {
  // Parsed here just for the reader's reason; the date that counts comes from book_date.
  const core::DateParse parsed = core::parse_date(as_of);
  return core::book_date(as_of, "as_of", parsed.date ? "" : "Invalid as_of: " + parsed.error);
}

}  // namespace

std::string default_as_of(std::int32_t year, std::uint8_t period) {
  check_revaluation_period(period);
  const auto first = core::Date::try_from_ymd(year, period, 1);
  if (!first) throw core::DomainError::validation("Invalid year: " + std::to_string(year));
  // The date comes from the year the request sent: a refusal names that.
  core::require_book_date(*first, "year");
  // Going one month on and one day back finds the month's end without a table of lengths: 2024 and
  // 2 give 2024-02-01, then 2024-03-01, then 2024-02-29.
  return first->add_months(1).add_days(-1).to_string();
}

std::vector<RevaluationItem> compute_fx_revaluation(const storage::SqliteStorage& storage,
                                                    const std::string& company_id, std::int32_t fiscal_year,
                                                    std::uint8_t period, const std::string& as_of) {
  check_revaluation_period(period);
  // Rates are compared with this date as text, so it is written out again from the parsed date
  // instead of used as it was sent.
  const std::string on = as_of_date(as_of).to_string();
  const std::string base = base_currency_of(storage, company_id);
  const ledger::RelationAccounts items_accounts = ledger::all_relation_accounts(storage, company_id);
  // The selection takes both sides together; this set tells afterwards which accounts need their
  // sign turned.
  const ledger::RelationAccounts payables =
      ledger::relation_accounts(storage, company_id, ledger::RelationSide::Creditors);
  auto conn = storage.acquire();

  // The map's key order is the order of the result, and with it the line order of the booking. An
  // item without a relation sorts before those with one.
  std::map<ItemKey, Sums> groups;
  storage::query(
      *conn, kSelectItemLines,
      [&](const storage::Row& row) {
        // An invoice, its payments and its earlier revaluations meet in one group when these four
        // values agree.
        Sums& sums = groups[{row.text("account_id"), row.opt_text("relation_id"), row.opt_text("invoice_ref"),
                             row.text("currency")}];
        const std::string side = row.text("debit_credit");
        const core::Decimal amount = amount_of(row.opt_text("amount"));
        const core::Decimal base_amount = amount_of(row.opt_text("amount_base"));
        if (side == "Debit") {
          sums.debit += amount;
          sums.base_debit += base_amount;
        } else if (side == "Credit") {
          sums.credit += amount;
          sums.base_credit += base_amount;
        }
      },
      company_id, base, fiscal_year, static_cast<std::int64_t>(period), items_accounts.json());

  std::vector<RevaluationItem> items;
  for (const auto& [key, sums] : groups) {
    const auto& [account_id, relation_id, invoice_ref, currency] = key;
    core::Decimal foreign = sums.debit - sums.credit;
    core::Decimal booked = sums.base_debit - sums.base_credit;
    // An open payable is a credit balance, so both figures come out negative here. Turning them
    // makes a debt of 500.00 read as 500.00, and a positive delta then means that the debt has
    // grown.
    if (payables.holds(account_id)) {
      foreign = -foreign;
      booked = -booked;
    }
    // A settled item is passed over even when a base difference is left on it.
    if (foreign.abs() < kHalfCent) continue;
    const auto rate = currency::usable_rate(*conn, currency, base, on);
    if (!rate) continue;
    // With 1000.00 open, booked at 900.00, a rate of 0.92 gives 920.00 and a delta of 20.00.
    const core::Decimal current_base = (foreign * *rate).round_dp(2);
    const core::Decimal historical_base = booked.round_dp(2);
    const core::Decimal delta = (current_base - historical_base).round_dp(2);
    // The delta is already rounded to the cent, so this drops just the zero differences.
    if (delta.abs() < kCent) continue;
    items.push_back({account_id, relation_id, invoice_ref, currency, foreign, historical_base, current_base, delta});
  }
  return items;
}

std::optional<RevaluationPosted> post_fx_revaluation(const storage::SqliteStorage& storage,
                                                     const std::string& company_id, std::int32_t fiscal_year,
                                                     std::uint8_t period, const std::string& as_of) {
  // Period and date are checked before the write lock is taken, so a bad request holds up no other
  // writer.
  check_revaluation_period(period);
  const core::Date date = as_of_date(as_of);

  // The write lock from the selection on: a second run waits and then sees this one's marks.
  storage::DbTransaction db = storage.begin();
  const std::vector<RevaluationItem> items =
      compute_fx_revaluation(storage, company_id, fiscal_year, period, date.to_string());
  // Nothing has been written yet, so leaving without a commit loses nothing.
  if (items.empty()) return std::nullopt;

  const std::string gain_account = storage::get_setting(storage, company_id, "fx_gain_account", "80090");
  const std::string loss_account = storage::get_setting(storage, company_id, "fx_loss_account", "40090");
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = storage::get_setting(storage, company_id, "fx_journal_id", "MEMO");
  tx.description = "Herwaardering vreemde valuta \u2014 periode " + std::to_string(period) + "/" +
                   std::to_string(fiscal_year);
  // Period and year come from the caller and not from the date. Later selections filter on these
  // two labels, so they decide from which period on this revaluation counts.
  tx.period_number = period;
  tx.fiscal_year = fiscal_year;
  tx.date = date;
  // Recorded in the base currency, so that no later run takes it for a foreign booking.
  tx.currency = base_currency_of(storage, company_id);

  const ledger::RelationAccounts payables =
      ledger::relation_accounts(storage, company_id, ledger::RelationSide::Creditors);
  RevaluationPosted posted{0, items.size(), {}, {}};
  for (const RevaluationItem& item : items) {
    // A growing delta is good for a receivable and bad for a payable. A payable with delta 20.00
    // is a loss: credit 20.00 on its own account, debit 20.00 on the loss account.
    const bool payable = payables.holds(item.account_id);
    const bool grows = item.delta.is_positive();
    const bool gain = payable ? !grows : grows;
    const core::Decimal amount = item.delta.abs();
    (gain ? posted.total_gain : posted.total_loss) += amount;

    // Holds what both lines share. It is copied into the item line first and moved into the
    // counter line after that; the other way round the copy would find its texts emptied.
    core::TransactionLine line;
    line.effective_date = date;
    line.description = "Koersverschil " + item.currency + " factuur " + item.invoice_ref.value_or("-");
    line.amount = amount;
    // Equal to the amount, as the booking itself is in the base currency.
    line.base_amount = amount;
    line.relation_id = item.relation_id;
    line.invoice_ref = item.invoice_ref;

    core::TransactionLine on_item = line;
    // Item lines get the odd numbers 1, 3, 5 and so on, each followed by its counter line. The
    // marks below work out the line number from this pattern, so an extra line per item would
    // break them.
    on_item.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
    on_item.account_id = item.account_id;
    on_item.doc_ref = item.invoice_ref;
    // The item's side: a receivable grows by a debit, a payable by a credit.
    on_item.debit_credit = grows != payable ? core::DebitCredit::Debit : core::DebitCredit::Credit;
    core::TransactionLine counter = std::move(line);
    counter.line_nr = on_item.line_nr + 1;
    counter.account_id = gain ? gain_account : loss_account;
    counter.debit_credit =
        on_item.debit_credit == core::DebitCredit::Debit ? core::DebitCredit::Credit : core::DebitCredit::Debit;
    tx.lines.push_back(std::move(on_item));
    tx.lines.push_back(std::move(counter));
  }

  // An account is asked for when this run books onto it: a run with gains alone goes through
  // without a usable loss account.
  std::vector<SettingAccount> needed;
  if (posted.total_gain.is_positive()) needed.push_back({"fx_gain_account", gain_account, core::AccountType::ProfitLoss});
  if (posted.total_loss.is_positive()) needed.push_back({"fx_loss_account", loss_account, core::AccountType::ProfitLoss});
  // Asked before the posting, whose own refusal would name the account but not the setting it came
  // from.
  require_references(db.conn(), company_id, "revaluation", SettingJournal{"fx_journal_id", tx.journal_id}, needed);
  // Given the open transaction, so that the booking and its marks are stored together or not at
  // all.
  posted.transaction_id = JournalService(storage).post_transaction(tx, &db);
  for (std::size_t i = 0; i < items.size(); ++i) {
    storage::execute(db.conn(), kMarkItemLine, company_id, posted.transaction_id, static_cast<std::int64_t>(2 * i + 1),
                     items[i].currency);
  }
  db.commit();
  return posted;
}

storage::NamedStatements revaluation_statements() { return {{"kSelectItemLines", kSelectItemLines}}; }

}  // namespace brevanto::journal
