#pragma once
// The cash position of a company: its trend over the twelve periods of a fiscal year, and a
// forecast week by week from today. Cash and bank are the ledger accounts whose number starts
// with "10" or "11", receivables and payables the debtor and creditor accounts
// (ledger/relation_accounts.h); every line counts at its base-currency amount where one is
// stored.
//
// The balance brought forward. Closing a year books the next year's period-0 opening entry
// from the full balance of the year, so from the latest year (up to the one asked) that has
// posted period-0 lines, its opening entry stands in for every line before it: that year's
// period-0 lines and the lines of the other periods from that year on count, and nothing
// earlier. Without any period-0 lines, every earlier line counts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "reports/series.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct LiquidityTrend {
  std::int32_t fiscal_year = 0;
  core::Decimal opening_balance;
  std::vector<std::string> labels;
  std::vector<TrendSeries> series;  // one: "Liquiditeit", the balance at the end of each period
};

LiquidityTrend liquidity_trend(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t fiscal_year);

struct ForecastWeek {
  std::uint32_t week = 0;  // 1 to weeks
  core::Date week_ending;
  core::Decimal inflow;
  core::Decimal outflow;  // as a positive amount
  core::Decimal net;
  core::Decimal balance;  // starting balance plus the net of this week and the weeks before
};

struct LiquidityForecast {
  core::Decimal starting_balance;  // cash and bank, lines dated today or earlier
  core::Date as_of;
  std::uint32_t weeks = 0;
  std::int64_t payment_days = 0;
  std::vector<ForecastWeek> items;
};

// `weeks` is limited to 1..52. Open invoices (lines on debtor and creditor accounts with an invoice
// reference, outside period 0 and opening journals, grouped by account and reference) are due
// `payment_days` after their latest effective date, overdue ones in week 1, later ones than the
// horizon in the last week; an open debit is a receipt and an open credit a payment, whichever
// account group it sits on. Recurring templates add each run from today up to the horizon
// (at most 100 run dates looked at per template) by their effect on cash and bank.
LiquidityForecast liquidity_forecast(const storage::SqliteStorage& storage, const std::string& company_id,
                                     std::uint32_t weeks, std::int64_t payment_days, core::Date today);

// A template's `lines` text (a JSON array of line objects): the net effect of its lines on
// cash and bank accounts, positive when money comes in. Only string amounts count; a line
// without a string debit_credit is a debit. Text that is no JSON array gives zero.
core::Decimal template_cash_effect(std::string_view lines);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements liquidity_statements();

}  // namespace brevanto::reports
