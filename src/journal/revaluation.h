#pragma once
// Revaluation of open foreign-currency items: receivables (accounts 13...) and payables
// (16...) booked in a currency other than the base currency, grouped by account, relation,
// invoice and currency. At the end of a period each item's open foreign amount is valued at
// the rate of the as-of date (currency/rates.h, usable_rate) and the difference with its base
// amount is shown or booked as an exchange gain or loss.
//
// A gain or loss follows the economic effect: a receivable that grows, or a payable that
// shrinks, is a gain. Revaluation bookings are marked line by line (fx_revaluation_lines):
// their item lines count in the item's base amount from then on, so a second run for the same
// date books nothing and a later run books only the further change. The selection and the
// booking share one database transaction, so two runs at once cannot both book a difference.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

struct RevaluationItem {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  std::string currency;
  core::Decimal original_amount;  // open foreign amount, unrounded (payables counted positive)
  core::Decimal historical_base;  // open base amount as booked (and revalued), to the cent
  core::Decimal current_base;     // original_amount x the rate of the as-of date, to the cent
  core::Decimal delta;            // current_base - historical_base
};

// The last day of calendar month `period` of `year`, "%Y-%m-%d". Validation
// "error.invalid_period|period=<n>" unless the period is 1 to 12, "Invalid year: <year>" beyond
// the calendar, "error.date.out_of_range|field=year&..." outside the books' years.
std::string default_as_of(std::int32_t year, std::uint8_t period);

// The open items of the company in fiscal years before `year` and in `year` up to `period`,
// valued at the rates on or before as_of (compared as text) into the base currency (setting
// base_currency of the company, else of "default", else "EUR"). An item whose currency has no
// usable rate is left out; so is one whose open foreign amount is below 0.005 or whose
// difference is below 0.01. In order of account, relation, invoice and currency. Reads only;
// throws Validation "error.invalid_period|period=<n>" unless the period is 1 to 12, what
// core::book_date refuses of as_of (naming "as_of"),
// "error.currency.rate_unreadable|..." for a stored rate that does not read (usable_rate), or
// Storage.
std::vector<RevaluationItem> compute_fx_revaluation(const storage::SqliteStorage& storage,
                                                    const std::string& company_id, std::int32_t fiscal_year,
                                                    std::uint8_t period, const std::string& as_of);

struct RevaluationPosted {
  std::int64_t transaction_id = 0;
  std::size_t count = 0;
  core::Decimal total_gain;
  core::Decimal total_loss;
};

// Books the items of compute_fx_revaluation as one transaction in the base currency, dated
// as_of, in journal fx_journal_id ("MEMO") and the given period: per item a line on its
// account (doc_ref its invoice) and a counter line on fx_gain_account ("80090") or
// fx_loss_account ("40090"), both for the absolute difference. Nothing when there are no
// items. Throws Validation "error.invalid_period|period=<n>" and the refusal of as_of as above,
// "error.revaluation.journal_missing|setting=fx_journal_id&journal_id=.."
// and "error.revaluation.account_missing|setting=fx_gain_account&account_id=.." (or
// fx_loss_account; "account_wrong_type" with expected=ProfitLoss for a balance account) for
// what the booking needs and the company lacks, the refusals of the posting (Validation, NotBalanced, PeriodClosed
// for a closed period) or Storage; then nothing is stored.
std::optional<RevaluationPosted> post_fx_revaluation(const storage::SqliteStorage& storage,
                                                     const std::string& company_id, std::int32_t fiscal_year,
                                                     std::uint8_t period, const std::string& as_of);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements revaluation_statements();

}  // namespace brevanto::journal
