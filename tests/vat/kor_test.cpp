// The small-business scheme at service level: which lines make the turnover, how the
// threshold sets percentage, remainder and level, and an enable whose write fails. The
// requests, refusals and audit rows are shown over HTTP (tests/api/kor_test.cpp).

#include "vat/kor.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "journal/store.h"
#include "ledger/store.h"
#include "support/test_db.h"

namespace brevanto::vat {
namespace {

using core::DebitCredit;
using core::Decimal;

// GoogleTest builds a new fixture, and with it a new database member, for every test, so bookings
// and settings of one test never reach the next. The four accounts of "acme" share one type,
// ProfitLoss, so when 70000 and 1800 stay out of the turnover it is their id that decides, not
// their type.
class KorTest : public ::testing::Test {
 protected:
  KorTest() {
    testing::add_test_companies(storage());
    for (const char* id : {"80000", "8", "70000", "1800"}) {
      ledger::create_account(storage(), {"acme", id, id, core::AccountType::ProfitLoss, std::nullopt, std::nullopt});
    }
  }

  const storage::SqliteStorage& storage() const { return db.storage; }

  // Books one line on the first of May of the given year and leaves out any counter line, so the
  // amount under test is the only one written. The base amount stays unset unless given.
  void book(const std::string& account, DebitCredit side, const std::string& amount, std::int32_t year = 2024,
            bool posted = true, const std::optional<std::string>& base_amount = std::nullopt,
            const std::string& company = "acme") const {
    core::Transaction tx;
    tx.company_id = company;
    tx.journal_id = "VERK";
    tx.description = "Omzet";
    tx.period_number = 5;
    tx.fiscal_year = year;
    tx.date = core::Date::from_ymd(year, 5, 1);
    core::TransactionLine line;
    line.line_nr = 1;
    line.account_id = account;
    line.effective_date = tx.date;
    line.description = "Omzet";
    line.amount = Decimal::parse(amount);
    line.debit_credit = side;
    if (base_amount) line.base_amount = Decimal::parse(*base_amount);
    tx.lines = {line};
    const std::int64_t id = journal::create_transaction(storage(), tx);
    // The entry is created as usual and then unposted directly in the table, so it differs from a
    // counted one in this flag alone.
    if (!posted) storage::execute(*storage().acquire(), "UPDATE transactions SET is_posted = 0 WHERE id = ?1", id);
  }
  // A key without a row reads as "-", which keeps a missing setting apart from a stored value.
  std::string setting(const std::string& key) const { return storage::get_setting(storage(), "acme", key, "-"); }

  testing::TestDb db;
};

TEST_F(KorTest, TurnoverIsCreditMinusDebitOnTheRevenueAccountsOfTheYear) {
  book("80000", DebitCredit::Credit, "1000.00");
  book("80000", DebitCredit::Debit, "100.00");                    // lowers the turnover
  book("8", DebitCredit::Credit, "50");                            // an id that begins with 8
  book("80000", DebitCredit::Credit, "100", 2024, true, "90.00");  // in the base currency
  book("81000", DebitCredit::Credit, "5");                         // not in the chart
  book("70000", DebitCredit::Credit, "7");
  book("1800", DebitCredit::Credit, "3");
  book("80000", DebitCredit::Credit, "1000", 2024, false);  // not posted
  book("80000", DebitCredit::Credit, "1000", 2023);
  book("80000", DebitCredit::Credit, "1000", 2024, true, std::nullopt, "default");
  // 1000.00 - 100.00 + 50 + 90.00 = 1040.00. The foreign line counts for its base amount 90.00,
  // not for 100. Each excluded line would shift the sum: account 81000, for example, would make it
  // 1045.00.
  EXPECT_EQ(kor_status(storage(), "acme", 2024).ytd_revenue.to_string(), "1040.00");
  EXPECT_EQ(kor_status(storage(), "acme", 2023).ytd_revenue.to_string(), "1000");
  EXPECT_EQ(kor_status(storage(), "acme", 2025).ytd_revenue.to_string(), "0");
}

// The turnover stays at 1040.00 and only the threshold moves. Against 20000.00 that is 5.2 percent
// with 18960.00 left; 2080, 1300 and 1040 land exactly on 50, 80 and 100 percent, the first values
// of their levels. Switched off, the figures stay the same but the level is "none". A threshold of
// zero or less gives 0.0 percent and no remainder.
TEST_F(KorTest, TheThresholdSetsPercentageRemainderAndLevel) {
  book("80000", DebitCredit::Credit, "1040.00");
  struct Case {
    std::optional<std::string> stored;
    bool enabled;
    const char* threshold;
    const char* pct;
    const char* remaining;
    const char* level;
  };
  const Case cases[] = {
      {std::nullopt, true, "20000.00", "5.2", "18960.00", "none"},
      {"20.000,00", true, "20000.00", "5.2", "18960.00", "none"},  // no decimal: the default
      {"2080", true, "2080", "50.0", "1040.00", "notice"},
      {"1300", true, "1300", "80.0", "260.00", "warning"},
      {"1040", true, "1040", "100.0", "0", "exceeded"},
      {"1040", false, "1040", "100.0", "0", "none"},
      {"0", true, "0", "0.0", "0", "none"},
      {"-5.0", true, "-5.0", "0.0", "0", "none"},
  };
  for (const Case& c : cases) {
    // Clears what the case before stored, so a case without a threshold really has no row,
    // wherever it stands in the table.
    storage::execute(*storage().acquire(), "DELETE FROM settings WHERE key LIKE 'kor_%'");
    // Written straight to the settings instead of through enable_kor, so kor_status meets the raw
    // text, "20.000,00" and "-5.0" included.
    if (c.stored) storage::set_setting(*storage().acquire(), "acme", "kor_threshold", *c.stored);
    storage::set_setting(*storage().acquire(), "acme", "kor_enabled", c.enabled ? "true" : "false");
    const KorStatus s = kor_status(storage(), "acme", 2024);
    const std::string what = c.stored.value_or("none") + (c.enabled ? " on" : " off");
    EXPECT_EQ(s.enabled, c.enabled) << what;
    EXPECT_EQ(s.threshold.to_string(), c.threshold) << what;
    EXPECT_EQ(s.pct_of_threshold.to_string(), c.pct) << what;
    EXPECT_EQ(s.remaining.to_string(), c.remaining) << what;
    EXPECT_EQ(s.warning_level, c.level) << what;
  }
}

TEST_F(KorTest, AnEnableWhoseWriteFailsLeavesAllThreeSettings) {
  // Enabling and then disabling leaves a known start state: the switch is off, while the start
  // date and the threshold stay stored.
  enable_kor(storage(), "acme", std::string("2023-01-01"), std::string("30000"));
  disable_kor(storage(), "acme");
  // The trigger refuses the threshold row alone, so writes of the other two keys can succeed
  // before or after it. That is what makes a half-finished enable possible to observe.
  storage::execute(*storage().acquire(),
                   "CREATE TRIGGER refuse_threshold BEFORE INSERT ON settings WHEN NEW.key = 'kor_threshold' "
                   "BEGIN SELECT RAISE(ABORT, 'threshold refused'); END");
  EXPECT_THROW(enable_kor(storage(), "acme", std::string("2024-05-01"), std::string("25000")), core::DomainError);
  // The old values must all be back. Without one transaction around the three writes, the new date
  // 2024-05-01 or "true" could remain beside the old threshold. The "30000" passed in reads back
  // as "30000.00".
  EXPECT_EQ(setting("kor_enabled") + " " + setting("kor_start_date") + " " + setting("kor_threshold"),
            "false 2023-01-01 30000.00");
  EXPECT_FALSE(kor_status(storage(), "acme", 2024).enabled);
}

}  // namespace
}  // namespace brevanto::vat
