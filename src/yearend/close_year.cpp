#include "yearend/close_year.h"

#include <map>

#include "audit/store.h"
#include "companies/fiscal_year.h"
#include "core/date.h"
#include "core/error.h"
#include "core/money.h"
#include "core/types.h"
#include "journal/references.h"
#include "journal/store.h"
#include "yearend/store.h"

namespace brevanto::yearend {
namespace {

using core::DebitCredit;
using core::Decimal;

// The day, when the calendar holds it and its "%Y-%m-%d" text reads back as the same day
// (stored dates beyond four year digits could not be read again).
core::Date readable_day(std::int64_t year, unsigned month, unsigned day) {
  const std::optional<core::Date> date = core::calendar_day(year, month, day);
  if (!date || core::try_parse_date(date->to_string()) != date) {
    throw core::DomainError::validation("error.invalid_date|year=" + std::to_string(year) +
                                        "&month=" + std::to_string(month) + "&day=" + std::to_string(day));
  }
  return *date;
}

void add_line(core::Transaction& tx, std::string account_id, DebitCredit side, const Decimal& amount,
              std::string description) {
  core::TransactionLine line;
  line.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
  line.account_id = std::move(account_id);
  line.effective_date = tx.date;
  line.description = std::move(description);
  line.amount = amount;
  line.debit_credit = side;
  tx.lines.push_back(std::move(line));
}

core::Transaction entry(const std::string& company_id, const std::string& journal_id, std::string description,
                        core::Date date, std::int32_t fiscal_year, std::uint8_t period) {
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = journal_id;
  tx.description = std::move(description);
  tx.date = date;
  tx.fiscal_year = fiscal_year;
  tx.period_number = period;
  return tx;
}

}  // namespace

ClosingAccounts closing_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const CloseYearOptions& options) {
  ClosingAccounts out;
  const std::string result_setting = storage::get_setting(storage, company_id, "result_account", "99998");
  const std::string capital_setting = storage::get_setting(storage, company_id, "capital_account", "99997");
  out.result_account = options.result_account_id.value_or(result_setting);
  out.capital_account = options.capital_account_id.value_or(capital_setting);
  if (options.result_account_id) out.result_source = "result_account_id";
  if (options.capital_account_id) out.capital_source = "capital_account_id";
  out.memo_journal = storage::get_setting(storage, company_id, "memo_journal", "MEMO");
  out.opening_journal = storage::get_setting(storage, company_id, "opening_journal", "BEGIN");
  return out;
}

std::vector<journal::ReferenceFinding> closing_findings(storage::Connection& conn, const std::string& company_id,
                                                        const ClosingAccounts& accounts) {
  // The result account may be of either type; the equity account carries the result into the
  // next year's balance sheet, so it must be a balance account.
  const journal::SettingAccount needed[] = {
      {accounts.result_source, accounts.result_account, std::nullopt},
      {accounts.capital_source, accounts.capital_account, core::AccountType::Balance},
  };
  return journal::find_missing_references(conn, company_id, "yearend",
                                          journal::SettingJournal{"memo_journal", accounts.memo_journal}, needed);
}

YearClose close_year(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                     const CloseYearOptions& options) {
  // Opened before the settings are read: every read below decides what the close writes.
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  const ClosingAccounts accounts = closing_accounts(storage, company_id, options);
  const std::string& result_account = accounts.result_account;
  const std::string& capital_account = accounts.capital_account;
  // 64 bits, so the year after the largest 32-bit year never wraps; the closing date below
  // refuses such a year before anything is written.
  const std::int64_t next_year = std::int64_t{year} + 1;
  const std::string y = std::to_string(year);
  const std::string next = std::to_string(next_year);

  YearClose out;
  const std::vector<journal::ReferenceFinding> findings = closing_findings(conn, company_id, accounts);
  if (!findings.empty()) throw core::DomainError::validation(findings.front().text());

  const std::optional<std::int64_t> earlier_result =
      find_entry_like(conn, company_id, year, accounts.memo_journal, "Year-end closing " + y + "%");
  const std::optional<std::int64_t> earlier_opening =
      find_entry_like(conn, company_id, next_year, accounts.opening_journal, "Opening balance " + next + "%");

  YearBalances balances = year_balances(conn, company_id, year);
  out.net_result = balances.net_result;

  const core::Date closing_date = readable_day(year, 12, 31);
  out.reused_memo = earlier_result.has_value();
  // A result account on the balance sheet already stands in equity: a transfer from it inside
  // the closed year would only leave it with the result's opposite, which the balance sheet
  // shows as an asset (or, after a loss, the equity account). Its year's result goes to the
  // equity account in the next year's opening instead.
  const bool result_in_equity = is_balance_account(conn, company_id, result_account);
  if (earlier_result) {
    out.result_booking_id = *earlier_result;
  } else if (!result_in_equity) {
    core::Transaction result = entry(company_id, accounts.memo_journal, "Year-end closing " + y + " - result to equity",
                                     closing_date, year, 12);
    if (out.net_result.is_negative()) {
      const Decimal loss = -out.net_result;
      add_line(result, capital_account, DebitCredit::Debit, loss, "Loss " + y);
      add_line(result, result_account, DebitCredit::Credit, loss, "Loss " + y + " to equity");
    } else {
      add_line(result, result_account, DebitCredit::Debit, out.net_result, "Result " + y);
      add_line(result, capital_account, DebitCredit::Credit, out.net_result, "Result " + y + " to equity");
    }
    out.result_booking_id = journal::create_transaction(storage, result, &db);
    // The balances were summed before the entry: its equity line opens the next year as well.
    for (const core::TransactionLine& line : result.lines) {
      if (line.account_id != capital_account) continue;
      balances.balance_net[capital_account] += line.debit_credit == DebitCredit::Debit ? line.amount : -line.amount;
    }
  }

  // Every period of the year, period 0 and missing ones included, so that the year reads as
  // closed and refuses bookings on every road.
  companies::complete_fiscal_periods(storage, company_id, year, db);
  journal::close_fiscal_year(storage, company_id, year);
  // The closing date above bounds the year to four digits, so the next one is a 32-bit year.
  const auto next_fiscal_year = static_cast<std::int32_t>(next_year);
  journal::create_fiscal_periods(storage, company_id, next_fiscal_year, &db);

  out.reused_opening = earlier_opening.has_value();
  if (!earlier_opening && !options.skip_opening_balance) {
    std::map<std::string, Decimal>& by_account = balances.balance_net;
    // The result account holds the year's result only and opens every year at zero: the
    // result entry has carried that result to equity, or the opening does below. Whatever else
    // it holds (booked on it by hand, or carried in from an earlier opening) belongs to equity
    // as well.
    if (const auto result_balance = by_account.find(result_account); result_balance != by_account.end()) {
      Decimal rest = result_balance->second;
      if (out.result_booking_id) {
        const auto [entry_debit, entry_credit] =
            core::sum_debit_credit(entry_account_lines(conn, company_id, *out.result_booking_id, result_account));
        rest -= entry_debit - entry_credit;
      }
      by_account.erase(result_balance);
      if (!rest.is_zero()) by_account[capital_account] += rest;
    }
    // Without a result entry the year's result is still on the profit-and-loss accounts.
    if (!out.result_booking_id && !out.net_result.is_zero()) by_account[capital_account] -= out.net_result;
    const core::Date opening_date = readable_day(next_year, 1, 1);
    core::Transaction opening =
        entry(company_id, accounts.opening_journal, "Opening balance " + next, opening_date, next_fiscal_year, 0);
    Decimal debits;
    Decimal credits;
    // Every balance that is not zero, however small: leaving one out would open the next year
    // unbalanced.
    for (const auto& [account, balance] : by_account) {
      if (balance.is_zero()) continue;
      const Decimal amount = balance.abs();
      const bool debit_side = balance.is_positive();
      add_line(opening, account, debit_side ? DebitCredit::Debit : DebitCredit::Credit, amount, "Opening balance");
      (debit_side ? debits : credits) += amount;
    }
    if (!opening.lines.empty()) {
      // Not into a next year that is closed already: its balances and the opening after it stand.
      companies::refuse_closed_period(conn, company_id, next_fiscal_year, 0);
      // A year whose balance-sheet lines do not net to zero (lines on accounts outside the
      // chart) would open the next year unbalanced.
      if (debits != credits) throw core::DomainError::not_balanced(debits, credits);
      try {
        ensure_opening_journal(conn, company_id, accounts.opening_journal);
      } catch (const core::DomainError&) {
        // The entry names the journal all the same; it is looked up by its id.
      }
      journal::create_transaction(storage, opening, &db);
      out.opening_balance_generated = true;
    }
  }
  // Part of the close: a close that is stored has its audit row, and one that is not has none.
  audit::insert_handler_row(conn, company_id, out.rerun() ? "year_close_rerun" : "year_close", "fiscal_year", y,
                            "Result: " + out.net_result.to_string() + "; memo-reused: " +
                                (out.reused_memo ? "true" : "false") +
                                "; opening-reused: " + (out.reused_opening ? "true" : "false"));
  db.commit();
  return out;
}

}  // namespace brevanto::yearend
