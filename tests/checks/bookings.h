/*
 * Builds transactions out of short line specs and writes them to the database for tests. The debit
 * and credit helpers make the specs, make_booking turns them into a numbered transaction without
 * touching the database, and store_booking saves that and hands back its id, so a test can keep
 * the transaction for a later step. The accounts are made apart, through add_account. The two
 * sides are not compared while building, so an unbalanced booking can be made too.
 */
#pragma once
// Bookings for the check and approval tests, stored straight through the repository (no
// checks, no gate), so a test can lay down whatever history it needs. Header-only: the
// approval tests use it too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "ledger/store.h"
#include "journal/store.h"
#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// The helpers below fill the fields by position, so their order counts. The amount is a text, so
// that the scale a test writes, "10" or "10.00", reaches the Decimal parser unchanged.
struct LineSpec {
  std::string account_id;
  core::DebitCredit side = core::DebitCredit::Debit;
  std::string amount;
  std::optional<std::string> relation_id = std::nullopt;
  std::optional<std::string> invoice_ref = std::nullopt;
};

inline LineSpec debit(std::string account, std::string amount, std::optional<std::string> relation = std::nullopt,
                      std::optional<std::string> invoice = std::nullopt) {
  return {std::move(account), core::DebitCredit::Debit, std::move(amount), std::move(relation), std::move(invoice)};
}

inline LineSpec credit(std::string account, std::string amount, std::optional<std::string> relation = std::nullopt,
                       std::optional<std::string> invoice = std::nullopt) {
  return {std::move(account), core::DebitCredit::Credit, std::move(amount), std::move(relation), std::move(invoice)};
}

inline core::Transaction make_booking(const std::string& company_id, const std::string& date,
                                      const std::vector<LineSpec>& lines, const std::string& description = "boeking",
                                      const std::string& journal_id = "MEMO") {
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = journal_id;
  tx.description = description;
  // The text has to be a valid date, because the optional is dereferenced without a look.
  tx.date = *core::try_parse_date(date);
  tx.fiscal_year = static_cast<std::int32_t>(tx.date.year());
  // The period is the calendar month and the fiscal year the calendar year: 2024-06-15 gives
  // period 6 of 2024.
  tx.period_number = static_cast<std::uint8_t>(tx.date.month());
  std::int64_t nr = 0;
  for (const LineSpec& wanted : lines) {
    core::TransactionLine line;
    line.line_nr = ++nr;
    line.account_id = wanted.account_id;
    line.effective_date = tx.date;
    line.description = description;
    line.amount = core::Decimal::parse(wanted.amount);
    line.debit_credit = wanted.side;
    line.relation_id = wanted.relation_id;
    line.invoice_ref = wanted.invoice_ref;
    tx.lines.push_back(std::move(line));
  }
  return tx;
}

// Stores the booking as it stands; returns its id.
inline std::int64_t store_booking(const storage::SqliteStorage& storage, const core::Transaction& tx) {
  return journal::create_transaction(storage, tx);
}

inline void add_account(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id,
                        const std::string& description, core::AccountType type) {
  ledger::create_account(storage, {company_id, id, description, type, std::nullopt, std::nullopt});
}

}  // namespace brevanto::testing
