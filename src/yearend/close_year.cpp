#include "yearend/close_year.h"

#include <map>

#include "audit/writer.h"
#include "core/date.h"
#include "core/error.h"
#include "core/money.h"
#include "core/types.h"
#include "journal/store.h"
#include "yearend/store.h"

namespace brevanto::yearend {
namespace {

using core::DebitCredit;
using core::Decimal;

const Decimal kSmallestBalance = Decimal::parse("0.001");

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

YearClose close_year(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                     const CloseYearOptions& options) {
  const std::string result_setting = storage::get_setting(storage, company_id, "result_account", "99998");
  const std::string capital_setting = storage::get_setting(storage, company_id, "capital_account", "99997");
  const std::string result_account = options.result_account_id.value_or(result_setting);
  const std::string capital_account = options.capital_account_id.value_or(capital_setting);
  const std::string memo_journal = storage::get_setting(storage, company_id, "memo_journal", "MEMO");
  const std::string opening_journal = storage::get_setting(storage, company_id, "opening_journal", "BEGIN");
  // 64 bits, so the year after the largest 32-bit year never wraps; the closing date below
  // refuses such a year before anything is written.
  const std::int64_t next_year = std::int64_t{year} + 1;
  const std::string y = std::to_string(year);
  const std::string next = std::to_string(next_year);

  YearClose out;
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  const std::optional<std::int64_t> earlier_result =
      find_entry_like(conn, company_id, year, memo_journal, "Year-end closing " + y + "%");
  const std::optional<std::int64_t> earlier_opening =
      find_entry_like(conn, company_id, next_year, opening_journal, "Opening balance " + next + "%");

  const auto [debit, credit] = core::sum_debit_credit(profit_loss_lines(conn, company_id, year));
  out.net_result = credit - debit;

  const core::Date closing_date = readable_day(year, 12, 31);
  out.reused_memo = earlier_result.has_value();
  if (earlier_result) {
    out.result_booking_id = *earlier_result;
  } else {
    core::Transaction result =
        entry(company_id, memo_journal, "Year-end closing " + y + " - result to equity", closing_date, year, 12);
    if (out.net_result.is_negative()) {
      const Decimal loss = -out.net_result;
      add_line(result, capital_account, DebitCredit::Debit, loss, "Loss " + y);
      add_line(result, result_account, DebitCredit::Credit, loss, "Loss " + y + " to equity");
    } else {
      add_line(result, result_account, DebitCredit::Debit, out.net_result, "Result " + y);
      add_line(result, capital_account, DebitCredit::Credit, out.net_result, "Result " + y + " to equity");
    }
    out.result_booking_id = journal::create_transaction(storage, result, &db);
  }

  journal::close_fiscal_year(storage, company_id, year);
  // The closing date above bounds the year to four digits, so the next one is a 32-bit year.
  const auto next_fiscal_year = static_cast<std::int32_t>(next_year);
  journal::create_fiscal_periods(storage, company_id, next_fiscal_year, &db);

  out.reused_opening = earlier_opening.has_value();
  if (!earlier_opening && !options.skip_opening_balance) {
    const auto net = core::net_by_account(balance_lines(conn, company_id, year));
    const std::map<std::string, Decimal> by_account(net.begin(), net.end());  // ascending byte order
    const core::Date opening_date = readable_day(next_year, 1, 1);
    core::Transaction opening =
        entry(company_id, opening_journal, "Opening balance " + next, opening_date, next_fiscal_year, 0);
    Decimal debits;
    Decimal credits;
    for (const auto& [account, balance] : by_account) {
      const Decimal amount = balance.abs();
      if (amount < kSmallestBalance) continue;
      const bool debit_side = balance.is_positive();
      add_line(opening, account, debit_side ? DebitCredit::Debit : DebitCredit::Credit, amount, "Opening balance");
      (debit_side ? debits : credits) += amount;
    }
    if (!opening.lines.empty()) {
      // A year whose balance-sheet lines do not net to zero would open the next year unbalanced.
      if (debits != credits) throw core::DomainError::not_balanced(debits, credits);
      try {
        ensure_opening_journal(conn, company_id, opening_journal);
      } catch (const core::DomainError&) {
        // The entry names the journal all the same; it is looked up by its id.
      }
      journal::create_transaction(storage, opening, &db);
      out.opening_balance_generated = true;
    }
  }
  db.commit();

  audit::insert_audit_log(storage, company_id, out.rerun() ? "year_close_rerun" : "year_close", "fiscal_year", y,
                          "Result: " + out.net_result.to_string() + "; memo-reused: " +
                              (out.reused_memo ? "true" : "false") +
                              "; opening-reused: " + (out.reused_opening ? "true" : "false"));
  return out;
}

}  // namespace brevanto::yearend
