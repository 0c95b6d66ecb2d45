// The balances read the lines' own copy of their booking's year, period and posted flag. After
// a random mix of every road that changes bookings, they must equal the balances summed the
// long way: each line joined to its booking.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/error.h"
#include "journal/reversal.h"
#include "journal/service.h"
#include "journal/store.h"
#include "ledger/store.h"
#include "support/chart_rows.h"
#include "support/test_db.h"

namespace brevanto::journal {
namespace {

using core::Decimal;

const std::vector<std::string> kAccounts{"1000", "1300", "4000", "8000"};
const std::vector<std::int32_t> kYears{2023, 2024};

using Totals = std::map<std::string, std::pair<Decimal, Decimal>>;  // account -> (debit, credit)

// The long way: every posted line of the year joined to its booking, up to the period when one is given.
Totals joined_totals(const storage::SqliteStorage& storage, std::int32_t year, int up_to_period = 99) {
  Totals totals;
  storage::query(
      *storage.acquire(),
      "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
      "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
      "WHERE tl.company_id = 'acme' AND t.fiscal_year = ?1 AND t.is_posted = 1 AND t.period_number <= ?2",
      [&](const storage::Row& row) {
        auto& [debit, credit] = totals[*row.text_at(0)];
        (*row.text_at(1) == "Debit" ? debit : credit) += Decimal::parse(*row.text_at(2));
      },
      year, up_to_period);
  return totals;
}

core::Transaction random_booking(std::mt19937& rng) {
  std::uniform_int_distribution<int> cents(1, 500000);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(kAccounts.size()) - 1);
  std::uniform_int_distribution<int> period(0, 12);
  core::Transaction tx;
  tx.company_id = "acme";
  tx.journal_id = "MEMO";
  tx.description = "mix";
  tx.fiscal_year = kYears[rng() % kYears.size()];
  tx.period_number = static_cast<std::uint8_t>(period(rng));
  tx.date = core::Date::from_ymd(tx.fiscal_year, 6, 1);
  const Decimal amount = Decimal::from_parts(cents(rng), 2);
  for (int nr = 1; nr <= 2; ++nr) {
    core::TransactionLine line;
    line.line_nr = nr;
    line.account_id = kAccounts[static_cast<std::size_t>(pick(rng))];
    line.effective_date = tx.date;
    line.description = "regel";
    line.amount = amount;
    line.debit_credit = nr == 1 ? core::DebitCredit::Debit : core::DebitCredit::Credit;
    if (rng() % 4 == 0) line.base_amount = Decimal::from_parts(cents(rng), 3);  // a foreign-currency line
    tx.lines.push_back(line);
  }
  return tx;
}

TEST(BalanceConsistency, FastTotalsEqualTheJoinedLinesAfterEveryKindOfChange) {
  testing::TestDb db;
  const storage::SqliteStorage& storage = db.storage;
  testing::add_test_companies(storage);
  for (const std::string& id : kAccounts) ledger::create_account(storage, {"acme", id, "rekening " + id, {}, {}, {}});
  for (std::int32_t year : kYears) create_fiscal_periods(storage, "acme", year);
  testing::add_chart(storage, "acme", {}, {"MEMO"});
  const JournalService service(storage);

  std::mt19937 rng(20261217);
  std::vector<std::int64_t> ids;
  const auto any_id = [&] { return ids[rng() % ids.size()]; };
  for (int step = 0; step < 600; ++step) {
    try {
      const unsigned what = ids.empty() ? 0 : rng() % 8;
      if (what <= 1) {
        ids.push_back(service.post_transaction(random_booking(rng)));
      } else if (what == 2) {
        core::Transaction changed = random_booking(rng);
        changed.id = any_id();
        service.update_transaction(changed);
      } else if (what == 3) {
        service.delete_transaction("acme", any_id());
      } else if (what == 4) {
        ids.push_back(reverse(storage, "acme", any_id(), std::nullopt).reversal_id);
      } else if (what == 5) {
        // An approval decision takes a booking out of the books or puts it back.
        set_posted(*storage.acquire(), "acme", any_id(), rng() % 2 == 0);
      } else if (what == 6) {
        // A road outside the booking code: the booking moves in plain SQL.
        storage::execute(*storage.acquire(),
                         "UPDATE transactions SET fiscal_year = ?1, period_number = ?2 WHERE company_id = 'acme' "
                         "AND id = ?3",
                         kYears[rng() % kYears.size()], static_cast<int>(rng() % 13), any_id());
      } else if (step > 400) {
        close_fiscal_period(storage, "acme", kYears[rng() % kYears.size()], static_cast<std::uint8_t>(rng() % 13));
      }
    } catch (const core::DomainError&) {
      // Refusals (a closed period, an unposted or reversed booking) are part of the mix.
    }
  }

  for (std::int32_t year : kYears) {
    SCOPED_TRACE(year);
    const Totals expected = joined_totals(storage, year);
    Totals fast;
    for (const ledger::AccountTotals& t : ledger::year_totals(storage, "acme", year)) {
      fast[t.account_id] = {t.debit, t.credit};
    }
    EXPECT_EQ(fast, expected);
    ASSERT_FALSE(expected.empty());

    const Totals to_period_six = joined_totals(storage, year, 6);
    for (const std::string& account : kAccounts) {
      const core::AccountBalance balance = ledger::account_balance(storage, "acme", account, year, 6);
      const auto it = to_period_six.find(account);
      const std::pair<Decimal, Decimal> want = it == to_period_six.end() ? std::pair<Decimal, Decimal>{} : it->second;
      EXPECT_EQ(std::make_pair(balance.debit, balance.credit), want) << account;
    }
  }
}

}  // namespace
}  // namespace brevanto::journal
