/*
 * Checks the balance and the entry list of a single ledger account over HTTP. The fixture opens
 * accounts 1100 and 4000, post() books transactions straight into the store, and unpost() turns
 * one back into an unposted booking. The tests then ask for /balance or /entries and compare exact
 * amounts, order and paging. Year, period, date and currency amount are varied separately, so each
 * expected figure shows which bookings were counted.
 */
#include <gtest/gtest.h>

#include "ledger/store.h"
#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

using core::DebitCredit;

class LedgerCard : public MasterDataStack {
 protected:
  LedgerCard() {
    ledger::create_account(db.storage, core::LedgerAccount{"acme", "1100", "Bank", core::AccountType::Balance,
                                                           std::nullopt, std::nullopt});
    ledger::create_account(db.storage, core::LedgerAccount{"acme", "4000", "Kosten", core::AccountType::ProfitLoss,
                                                           std::nullopt, std::nullopt});
  }

  // Year and period are given apart from the date and are not derived from it. The lines need not
  // balance: some tests book one side alone.
  std::int64_t post(std::int32_t year, std::uint8_t period, const core::Date& date,
                    std::vector<core::TransactionLine> lines, const std::string& description = "Boeking") const {
    core::Transaction tx;
    tx.company_id = "acme";
    tx.journal_id = "MEMO";
    tx.description = description;
    tx.period_number = period;
    tx.fiscal_year = year;
    tx.date = date;
    tx.lines = std::move(lines);
    return journal::create_transaction(db.storage, tx);
  }
  // The connection from acquire() is a temporary that lives to the end of the statement, so it is
  // held for the whole update.
  void unpost(std::int64_t id) const {
    storage::execute(*db.storage.acquire(), "UPDATE transactions SET is_posted = 0 WHERE id = ?1", id);
  }
  static core::Date day(int year, unsigned month, unsigned d) { return core::Date::from_ymd(year, month, d); }
};

TEST_F(LedgerCard, BalanceOfAFiscalYear) {
  post(2025, 0, day(2025, 1, 1), {line(1, "1100", "100.00", DebitCredit::Debit, std::nullopt),
                                  line(2, "0900", "100.00", DebitCredit::Credit, std::nullopt)});
  post(2025, 3, day(2025, 3, 2), {line(1, "1100", "20.5", DebitCredit::Credit, std::nullopt),
                                  line(2, "4000", "20.5", DebitCredit::Debit, std::nullopt)});
  // The amount of 50.00 differs from the base amount of 45.10, so the totals below reveal which of
  // the two is summed.
  core::TransactionLine usd = line(1, "1100", "50.00", DebitCredit::Debit, std::nullopt);
  usd.base_amount = core::Decimal::parse("45.10");
  post(2025, 4, day(2025, 4, 9), {usd, line(2, "4000", "45.10", DebitCredit::Credit, std::nullopt)});
  unpost(post(2025, 5, day(2025, 5, 1), {line(1, "1100", "999.00", DebitCredit::Debit, std::nullopt)}));
  post(2024, 12, day(2024, 12, 31), {line(1, "1100", "7.00", DebitCredit::Debit, std::nullopt)});

  struct Case {
    std::string query;
    std::string balance;
  };
  const std::string head = R"({"account_id":"1100","description":"Bank","account_type":"Balance",)";
  // Debit is 100.00 + 45.10 = 145.10, from the base amount; less 20.5 credit that leaves 124.60.
  // The unposted 999.00 is left out. Without fiscal_year the figures are those of 2025, without
  // the 7.00 of 2024. up_to_period includes the period it names, so 0 keeps the booking in period
  // 0. A year without bookings gives zeros, not a 404.
  const Case cases[] = {
      {"id=1100", head + R"("debit":"145.10","credit":"20.5","balance":"124.60"})"},
      {"id=1100&fiscal_year=2025&up_to_period=3", head + R"("debit":"100.00","credit":"20.5","balance":"79.50"})"},
      {"id=1100&up_to_period=0", head + R"("debit":"100.00","credit":"0","balance":"100.00"})"},
      {"id=1100&fiscal_year=2024", head + R"("debit":"7.00","credit":"0","balance":"7.00"})"},
      {"id=1100&fiscal_year=2023", head + R"("debit":"0","credit":"0","balance":"0"})"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = get("/api/v1/ledger/balance?company_id=acme&" + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.body, c.balance) << c.query;
  }
}

TEST_F(LedgerCard, EntriesInBookingOrderWithTheirTransaction) {
  const std::int64_t late =
      post(2025, 3, day(2025, 3, 20),
           {line(1, "4000", "5.00", DebitCredit::Debit, "R1"),
            line(2, "1100", "5.00", DebitCredit::Credit, std::nullopt)},
           "Later");
  core::TransactionLine doc = line(2, "4000", "12.00", DebitCredit::Debit, std::nullopt);
  doc.doc_ref = "F-17";
  core::TransactionLine foreign = line(3, "4000", "30.00", DebitCredit::Credit, std::nullopt);
  foreign.base_amount = core::Decimal::parse("27.60");
  const std::int64_t early =
      post(2025, 2, day(2025, 2, 1), {line(1, "1100", "1.00", DebitCredit::Debit, std::nullopt), doc, foreign},
           "Eerder");
  // Shares its date and period with the booking made first, so their order in the list rests on
  // which was booked earlier.
  const std::int64_t same_day = post(2025, 3, day(2025, 3, 20), {line(1, "4000", "1.50", DebitCredit::Debit, "R2")});
  unpost(post(2025, 1, day(2025, 1, 5), {line(1, "4000", "8.00", DebitCredit::Debit, std::nullopt)}));
  post(2024, 6, day(2024, 6, 1), {line(1, "4000", "3.00", DebitCredit::Debit, std::nullopt)});

  // Four lines remain: two of the February booking, then one from each booking of 20 March. The
  // unposted line and the one of 2024 drop out.
  const Json page = body_of(get("/api/v1/ledger/entries?company_id=acme&id=4000"));
  ASSERT_EQ(page["items"].size(), 4u) << page.dump();
  EXPECT_EQ(page["items"][0].dump(),
            R"({"transaction_id":)" + std::to_string(early) +
                R"(,"line_nr":2,"journal_id":"MEMO","date":"2025-02-01","tx_description":"Eerder",)"
                R"("description":"Regel 2","amount":"12.00","debit_credit":"Debit","relation_id":null,)"
                R"("doc_ref":"F-17"})");
  EXPECT_EQ(page["items"][1]["amount"], "30.00") << "the line's own amount, not the base amount";
  EXPECT_EQ(page["items"][2]["transaction_id"], late);
  EXPECT_EQ(page["items"][2]["relation_id"], "R1");
  EXPECT_EQ(page["items"][3]["transaction_id"], same_day);
  EXPECT_EQ(page["total"], 4);
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["per_page"], 100);

  struct Case {
    std::string query;
    std::size_t items;
    int total;
  };
  // Page 2 with three per page holds the fourth line. An unknown or absent id gives an empty list
  // here, whereas the balance route answers 404 for an unknown account.
  const Case cases[] = {
      {"id=4000&per_page=3&page=2", 1, 4},
      {"id=4000&per_page=0", 0, 4},
      {"id=4000&page=0", 0, 4},
      {"id=4000&fiscal_year=2024", 1, 1},
      {"id=9999", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const Json body = body_of(get("/api/v1/ledger/entries?company_id=acme&" + c.query));
    EXPECT_EQ(body["items"].size(), c.items) << c.query;
    EXPECT_EQ(body["total"], c.total) << c.query;
  }
  EXPECT_EQ(body_of(get("/api/v1/ledger/entries?company_id=acme&id=4000&page=0"))["page"], 0);
  EXPECT_EQ(get("/api/v1/ledger/entries?company_id=acme&id=4000&fiscal_year=x").status, 400);
}

}  // namespace
}  // namespace brevanto::testing
