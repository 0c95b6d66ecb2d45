// The year close over HTTP: the result entry of a profit and of a loss (none for a result
// account on the balance sheet), the opening entry (every balance but zero, byte order,
// skipped, reused, the result account left at zero), the next year's periods, the rerun, the
// refusals, and the faults it must not make: an unbalanced opening entry, a client closing the
// books, two closes at once booking twice, a year that wraps, a close stored without its
// audit row, a year left open for want of period rows, an opening entry into a next year
// closed already.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/decimal.h"
#include "year_end_stack.h"

namespace brevanto::testing {
namespace {
namespace year_end_close_test {

class YearEndCloseTest : public YearEndStack {
 protected:
  // "journal fiscal_year/period date description" of the entry.
  std::string header_of(std::int64_t id) const {
    return text("SELECT journal_id || ' ' || fiscal_year || '/' || period_number || ' ' || date || ' ' || description "
                "FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id))
        .value_or("");
  }
  std::optional<std::int64_t> opening_id(std::int32_t year) const {
    const std::int64_t n = count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'BEGIN' AND fiscal_year = " +
                                 std::to_string(year));
    if (n == 0) return std::nullopt;
    return count("SELECT id FROM transactions WHERE journal_id = 'BEGIN' AND fiscal_year = " + std::to_string(year));
  }
  std::string last_audit() const {
    return text("SELECT action || ' ' || entity_type || ' ' || entity_id || ' ' || details FROM audit_log "
                "WHERE entity_type = 'fiscal_year' ORDER BY rowid DESC LIMIT 1")
        .value_or("");
  }
};

TEST_F(YearEndCloseTest, AProfitAndALossGoToEquityAndOpenTheNextYear) {
  struct Case {
    std::string name;
    std::vector<BodyLine> lines;  // of one entry in 2024
    std::string net;
    std::string result_lines;
    std::string opening_lines;
  };
  const std::vector<Case> cases = {
      {"profit",
       {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "750.00"}, {"1000", "Debit", "250.00"}},
       "250.00",
       "1 Debit 99998 250.00 Result 2024 | 2 Credit 99997 250.00 Result 2024 to equity",
       "1 Debit 1000 250.00 Opening balance | 2 Credit 99997 250.00 Opening balance"},
      {"loss",
       {{"4000", "Debit", "500.50"}, {"8000", "Credit", "200.00"}, {"1000", "Credit", "300.50"}},
       "-300.50",
       "1 Debit 99997 300.50 Loss 2024 | 2 Credit 99998 300.50 Loss 2024 to equity",
       "1 Credit 1000 300.50 Opening balance | 2 Debit 99997 300.50 Opening balance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entry("2024-05-01", c.lines);
    // Neither an unposted entry nor a line on an account outside the chart counts.
    const std::int64_t held = entry("2024-06-01", {{"8000", "Credit", "99"}, {"1000", "Debit", "99"}});
    storage::execute(*db.storage.acquire(), "UPDATE transactions SET is_posted = 0 WHERE id = ?1", held);
    entry("2024-06-02", {{"7777", "Credit", "5"}, {"7778", "Debit", "5"}});

    const HttpResponse reply = close(2024);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::int64_t id = body_of(reply)["result_booking_id"];
    EXPECT_EQ(reply.body, R"({"status":"closed","year":2024,"reused_memo":false,"reused_opening":false,)"
                          R"("net_result":")" + c.net + R"(","result_booking_id":)" + std::to_string(id) +
                              R"(,"next_year":2025,"opening_balance_generated":true})");
    EXPECT_EQ(header_of(id), "MEMO 2024/12 2024-12-31 Year-end closing 2024 - result to equity");
    EXPECT_EQ(lines_of(id), c.result_lines);
    ASSERT_TRUE(opening_id(2025));
    EXPECT_EQ(header_of(*opening_id(2025)), "BEGIN 2025/0 2025-01-01 Opening balance 2025");
    EXPECT_EQ(lines_of(*opening_id(2025)), c.opening_lines);
    EXPECT_EQ(text("SELECT description || ' ' || journal_type FROM journals WHERE company_id = 'acme' AND id = 'BEGIN'"),
              "Opening balance Opening");
    EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2025 "
                    "AND status = 'Open'"),
              12);
    EXPECT_EQ(last_audit(), "year_close fiscal_year 2024 Result: " + c.net +
                                "; memo-reused: false; opening-reused: false");
    db.storage.acquire()->exec("DELETE FROM transactions; DELETE FROM fiscal_periods;");
  }
}

TEST_F(YearEndCloseTest, ARerunReusesTheEntriesAndBooksNothing) {
  entry("2024-05-01", {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "750.00"}, {"1000", "Debit", "250.00"}});
  close_period("acme", 2024, 0);
  const Json first = body_of(close(2024));
  const std::int64_t transactions = count("SELECT COUNT(*) FROM transactions");

  const HttpResponse again = close(2024);
  EXPECT_EQ(again.body, R"({"status":"already_closed","year":2024,"reused_memo":true,"reused_opening":true,)"
                        R"("net_result":"0.00","result_booking_id":)" + std::to_string(first["result_booking_id"].get<std::int64_t>()) +
                            R"(,"next_year":2025,"opening_balance_generated":false})");
  EXPECT_EQ(last_audit(), "year_close_rerun fiscal_year 2024 Result: 0.00; memo-reused: true; opening-reused: true");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), transactions);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2024 AND status != 'Closed'"), 0);
}

TEST_F(YearEndCloseTest, SkippingTheOpeningBalanceLeavesItToALaterRun) {
  entry("2024-05-01", {{"8000", "Credit", "10"}, {"1000", "Debit", "10"}});
  const Json skipped = body_of(close(2024, "skip_opening_balance=true"));
  EXPECT_EQ(skipped["status"], "closed");
  EXPECT_EQ(skipped["reused_opening"], false);
  EXPECT_EQ(skipped["opening_balance_generated"], false);
  EXPECT_FALSE(opening_id(2025));

  const Json later = body_of(close(2024, "skip_opening_balance=false"));
  EXPECT_EQ(later["status"], "already_closed");
  EXPECT_EQ(later["reused_memo"], true);
  EXPECT_EQ(later["opening_balance_generated"], true);
  ASSERT_TRUE(opening_id(2025));
  EXPECT_EQ(lines_of(*opening_id(2025)), "1 Debit 1000 10 Opening balance | 2 Credit 99997 10 Opening balance");
}

TEST_F(YearEndCloseTest, OpeningLinesCarryEveryBalanceThatIsNotZeroInByteOrder) {
  for (const char* id : {"0100", "1300", "1400", "9", "2000", "2100"}) account(id, "Balance");
  entry("2024-03-01", {{"1300", "Debit", "0.001"},
                       {"0100", "Debit", "10"},
                       {"9", "Credit", "4"},
                       {"1000", "Credit", "6.001"},
                       {"2000", "Debit", "0.0009"},
                       {"2100", "Credit", "0.0009"},
                       {"1400", "Debit", "5"},
                       {"1400", "Credit", "5"}});
  ASSERT_EQ(close(2024).status, 200);
  ASSERT_TRUE(opening_id(2025));
  EXPECT_EQ(lines_of(*opening_id(2025)),
            "1 Debit 0100 10 Opening balance | 2 Credit 1000 6.001 Opening balance | "
            "3 Debit 1300 0.001 Opening balance | 4 Debit 2000 0.0009 Opening balance | "
            "5 Credit 2100 0.0009 Opening balance | 6 Credit 9 4 Opening balance");

  // Every balance zero: no opening entry and no opening journal.
  entry("2026-03-01", {{"2000", "Debit", "0.0009"}, {"2100", "Credit", "0.0009"}});
  entry("2026-03-02", {{"2000", "Credit", "0.0009"}, {"2100", "Debit", "0.0009"}});
  storage::execute(*db.storage.acquire(), "DELETE FROM journals WHERE id = 'BEGIN'");
  const Json quiet = body_of(close(2026));
  EXPECT_EQ(quiet["opening_balance_generated"], false);
  EXPECT_FALSE(opening_id(2027));
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'BEGIN'"), 0);
}

// A balance below a thousandth left out of the opening entry would unbalance it by as much.
TEST_F(YearEndCloseTest, TinyBalancesKeepTheOpeningEntryBalanced) {
  for (const char* id : {"0500", "1100"}) account(id, "Balance");
  entry("2019-02-01", {{"1100", "Debit", "100.00"}, {"0500", "Credit", "100.00"}});
  entry("2019-03-01", {{"1000", "Debit", "0.0009"}, {"1100", "Credit", "0.0009"}});
  const HttpResponse reply = close(2019);
  ASSERT_EQ(reply.status, 200) << reply.body;
  ASSERT_TRUE(opening_id(2020));
  EXPECT_EQ(lines_of(*opening_id(2020)), "1 Credit 0500 100.00 Opening balance | 2 Debit 1000 0.0009 Opening balance | "
                                         "3 Debit 1100 99.9991 Opening balance");
  // Assets less liabilities are the year's result, in both years.
  for (const int year : {2019, 2020}) {
    const std::string query = "?company_id=acme&fiscal_year=" + std::to_string(year);
    const Json sheet = body_of(get("/api/v1/reports/balance-sheet" + query));
    const Json pl = body_of(get("/api/v1/reports/profit-loss" + query));
    EXPECT_EQ(core::Decimal::parse(sheet["total_assets"].get<std::string>()) -
                  core::Decimal::parse(sheet["total_liabilities"].get<std::string>()),
              core::Decimal::parse(pl["net_result"].get<std::string>()))
        << year << ": " << sheet.dump();
  }
}

// The result account of the built-in charts is a balance account, and so already in equity:
// the close books no transfer inside the closed year, which would leave the account holding
// the result's opposite. The next year's opening puts the result, and whatever was booked on
// the result account, on the equity account; the result account opens at zero.
TEST_F(YearEndCloseTest, AResultAccountOnTheBalanceSheetGetsNoTransferAndOpensTheNextYearAtZero) {
  account("2500", "Balance");
  struct Case {
    std::string name;
    std::vector<BodyLine> lines;  // of one entry in 2024
    std::string net;
    std::string opening_lines;
  };
  const std::vector<Case> cases = {
      {"profit",
       {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "750.00"}, {"1000", "Debit", "250.00"}},
       "250.00",
       "1 Debit 1000 290.00 Opening balance | 2 Credit 99997 290.00 Opening balance"},
      {"loss",
       {{"4000", "Debit", "500.50"}, {"8000", "Credit", "200.00"}, {"1000", "Credit", "300.50"}},
       "-300.50",
       "1 Credit 1000 260.50 Opening balance | 2 Debit 99997 260.50 Opening balance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entry("2024-05-01", c.lines);
    // Booked on the result account by hand: equity as well.
    entry("2024-06-01", {{"2500", "Credit", "40.00"}, {"1000", "Debit", "40.00"}});
    const std::int64_t before = count("SELECT COUNT(*) FROM transaction_lines WHERE tx_fiscal_year = 2024");

    const HttpResponse reply = close(2024, "result_account_id=2500");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"status":"closed","year":2024,"reused_memo":false,"reused_opening":false,)"
                          R"("net_result":")" + c.net + R"(","next_year":2025,"opening_balance_generated":true})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE tx_fiscal_year = 2024"), before);
    ASSERT_TRUE(opening_id(2025));
    EXPECT_EQ(lines_of(*opening_id(2025)), c.opening_lines);
    EXPECT_EQ(last_audit(), "year_close fiscal_year 2024 Result: " + c.net +
                                "; memo-reused: false; opening-reused: false");

    // A rerun finds the opening and books nothing.
    const Json again = body_of(close(2024, "result_account_id=2500"));
    EXPECT_EQ(again["status"], "already_closed");
    EXPECT_FALSE(again.contains("result_booking_id"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE fiscal_year = 2025"), 1);
    db.storage.acquire()->exec("DELETE FROM transactions; DELETE FROM fiscal_periods;");
  }
}

// Lines on accounts outside the chart (booked before the chart was checked) leave the balance
// sheet unbalanced; the close refuses to carry that into the next year.
TEST_F(YearEndCloseTest, ABalanceSheetThatDoesNotBalanceIsNotCarriedOver) {
  entry("2024-05-01", {{"1000", "Debit", "25.00"}, {"7777", "Credit", "25.00"}});
  const HttpResponse reply = close(2024);
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(error_of(reply), "error.not_balanced / Transaction not balanced: debit 25.00 != credit 0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'fiscal_year'"), 0);
}

// The audit row is written in the close's own database transaction: when it cannot be written
// the close is taken back whole, so a close is never stored without its row.
TEST_F(YearEndCloseTest, TheAuditRowIsPartOfTheClose) {
  entry("2024-05-01", {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "750.00"}, {"1000", "Debit", "250.00"}});
  db.storage.acquire()->exec(
      "CREATE TRIGGER refuse_close_row BEFORE INSERT ON audit_log WHEN NEW.action LIKE 'year_close%' "
      "BEGIN SELECT RAISE(ABORT, 'audit log unavailable'); END");
  const HttpResponse failed = close(2024);
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods"), 0);

  db.storage.acquire()->exec("DROP TRIGGER refuse_close_row");
  const HttpResponse closed = close(2024);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 3);
  EXPECT_EQ(last_audit(), "year_close fiscal_year 2024 Result: 250.00; memo-reused: false; opening-reused: false");
}

TEST_F(YearEndCloseTest, TheNextYearsPeriodsFollowTheStartMonth) {
  set_setting("acme", "fiscal_year_start_month", "4");
  struct Case {
    std::int32_t year;
    std::string periods;  // 1, 9, 10, 11 and 12 of the next year
  };
  const std::vector<Case> cases = {
      {2024,
       "1 2025-04-01 2025-04-30 | 9 2025-12-01 2025-12-31 | 10 2026-01-01 2026-01-31 | "
       "11 2026-02-01 2026-02-28 | 12 2026-03-01 2026-03-31"},
      {2026,
       "1 2027-04-01 2027-04-30 | 9 2027-12-01 2027-12-31 | 10 2028-01-01 2028-01-31 | "
       "11 2028-02-01 2028-02-29 | 12 2028-03-01 2028-03-31"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(close(c.year).status, 200);
    const std::string next = std::to_string(c.year + 1);
    EXPECT_EQ(text("SELECT group_concat(p, ' | ') FROM (SELECT period_number || ' ' || start_date || ' ' || end_date "
                   "AS p FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = " + next +
                   " AND period_number IN (1, 9, 10, 11, 12) ORDER BY period_number)"),
              c.periods);
    EXPECT_EQ(text("SELECT description FROM fiscal_periods WHERE fiscal_year = " + next + " AND period_number = 11"),
              "Periode 11");
  }
}

TEST_F(YearEndCloseTest, MalformedRequestsAreRefusedInPlainText) {
  struct Case {
    std::string target;
    std::string body_start;
  };
  const std::vector<Case> cases = {
      {"/api/v1/yearend/2024/close?company_id=acme&skip_opening_balance=yes", "Failed to deserialize query string: "},
      {"/api/v1/yearend/2024/close?company_id=acme&company_id=acme", "Failed to deserialize query string: "},
      {"/api/v1/yearend/abc/close?company_id=acme", "Invalid URL: "},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = client().send("POST", c.target, as("boss"));
    EXPECT_EQ(reply.status, 400) << c.target;
    EXPECT_EQ(reply.body.substr(0, c.body_start.size()), c.body_start) << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods"), 0);
}

TEST_F(YearEndCloseTest, RefusedClosesWriteNothing) {
  entry("2024-05-01", {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "750.00"}, {"1000", "Debit", "250.00"}});
  account("2500", "Balance");
  struct Case {
    std::string name;
    std::int32_t year;
    std::string query;
    HeaderList caller;
    int status;
    std::string error;  // empty: a bare refusal of the authentication layer
  };
  const std::vector<Case> cases = {
      {"a client", 2024, "", as("kees"), 400, "error.permission_denied / error.permission_denied"},
      {"read-only", 2024, "", as("rita"), 403, ""},
      {"a result account outside the chart", 2024, "result_account_id=2501", as("boss"), 400,
       "error.yearend.account_missing / error.yearend.account_missing|setting=result_account_id&account_id=2501"},
      {"an equity account of profit and loss", 2024, "capital_account_id=4000", as("boss"), 400,
       "error.yearend.account_wrong_type / "
       "error.yearend.account_wrong_type|setting=capital_account_id&account_id=4000&expected=Balance"},
      {"the largest 32-bit year", 2147483647, "", as("boss"), 400, "error.invalid_date / error.invalid_date|year=2147483647&month=12&day=31"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = close(c.year, c.query, c.caller);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error) << c.name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods"), 0) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'fiscal_year'"), 0) << c.name;
  }
  EXPECT_EQ(body_of(close(2147483647))["error_params"], Json({{"year", "2147483647"}, {"month", "12"}, {"day", "31"}}));

  // A key's caller is judged by the key's user, who may book here.
  EXPECT_EQ(body_of(close(2024, "", kAcmeKey))["status"], "closed");
}

// A closed year is told by its periods: a year without period rows gets them all, period 0
// included, closed; it reads as closed and refuses bookings in every period from then on.
TEST_F(YearEndCloseTest, AYearWithoutPeriodsClosesForGood) {
  entry("2024-05-01", {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "750.00"}, {"1000", "Debit", "250.00"}});
  ASSERT_EQ(close(2024).status, 200);
  const Json year = body_of(get("/api/v1/yearend/status?company_id=acme"))["years"][0];
  EXPECT_EQ(year["year"], 2024);
  EXPECT_EQ(year["open_periods"], 0);
  EXPECT_EQ(year["closed_periods"], 13);
  EXPECT_EQ(year["is_closed"], true);

  const std::int64_t transactions = count("SELECT COUNT(*) FROM transactions");
  // Each booking dated in the period it names (period 0, the opening, on any day of the year);
  // a period the year does not have is no period of any date.
  struct Case {
    int period;
    const char* date;
    int status;
    Json params;
  };
  const std::vector<Case> cases = {
      {0, "2024-05-02", 403, {{"year", 2024}, {"period", 0}}},
      {5, "2024-05-02", 403, {{"year", 2024}, {"period", 5}}},
      {12, "2024-12-02", 403, {{"year", 2024}, {"period", 12}}},
      {13, "2024-12-02", 422, {{"field", "period_number"}, {"expected", "12"}, {"date", "2024-12-02"}}},
  };
  for (const Case& c : cases) {
    Json body = booking(c.date, {{"1000", "Debit", "1.00"}, {"99997", "Credit", "1.00"}});
    body["period_number"] = c.period;
    const HttpResponse reply = book(body, "company_id=acme&force=true");
    EXPECT_EQ(reply.status, c.status) << c.period << ": " << reply.body;
    EXPECT_EQ(body_of(reply)["error_params"], c.params) << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), transactions);
}

// The opening entry would change a next year that is closed already, and with it the balances
// that year was closed on: the close refuses and writes nothing.
TEST_F(YearEndCloseTest, NoOpeningEntryGoesIntoANextYearClosedAlready) {
  entry("2024-05-01", {{"8000", "Credit", "10.00"}, {"1000", "Debit", "10.00"}});
  ASSERT_EQ(close(2024, "skip_opening_balance=true").status, 200);
  ASSERT_EQ(close(2025).status, 200);
  const std::int64_t transactions = count("SELECT COUNT(*) FROM transactions");

  const HttpResponse reply = close(2024);
  EXPECT_EQ(reply.status, 403) << reply.body;
  EXPECT_EQ(error_of(reply), "error.period_closed / Period 0 of year 2025 is closed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), transactions);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'fiscal_year'"), 2);
  // Without an opening entry the close of the earlier year may still run.
  EXPECT_EQ(close(2024, "skip_opening_balance=true").status, 200);
}

class YearEndCloseRaceTest : public YearEndStack {
 protected:
  // The pool waits as long as the server's does.
  YearEndCloseRaceTest() : YearEndStack(storage::PoolOptions{}) {}
};

TEST_F(YearEndCloseRaceTest, ClosesAtOnceBookOneResultEntry) {
  entry("2024-05-01", {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "750.00"}, {"1000", "Debit", "250.00"}});
  constexpr int kClients = 8;
  std::vector<HttpResponse> replies(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) clients.emplace_back([&, c] { replies[c] = close(2024); });
  for (auto& t : clients) t.join();

  int closed = 0;
  std::set<std::int64_t> ids;
  for (const HttpResponse& reply : replies) {
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    closed += answer["status"] == "closed";
    ids.insert(answer["result_booking_id"].get<std::int64_t>());
  }
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'MEMO' AND description LIKE 'Year-end%'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'BEGIN'"), 1);
}

}  // namespace year_end_close_test
}  // namespace
}  // namespace brevanto::testing
