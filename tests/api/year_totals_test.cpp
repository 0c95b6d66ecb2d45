// The account totals the database keeps beside the lines: the reports read from them show what
// the lines show, to the decimal, in "acme" and in a company made at run time, with foreign
// lines, unposted bookings and amounts the totals cannot hold; every road that writes lines keeps
// them in step; and the integrity check names a total changed behind the server's back. (Every
// test's database is compared with its lines when the test ends, whichever road wrote them:
// tests/support/test_db.)

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include "app/log_capture.h"
#include "backup/file.h"
#include "core/log.h"
#include "fixtures.h"
#include "journals_stack.h"
#include "support/background_writes.h"
#include "new_company.h"
#include "xaf_stack.h"

namespace brevanto::testing {
namespace {

class AccountTotals : public JournalsStack {
 protected:
  void SetUp() override {
    add_accounts({"1000", "1300", "4000", "8000"});
    create_company_as_boss(client(), "klant7", "Klant 7");
    add_journal_as_boss(client(), "klant7", "MEMO");
    add_accounts_as_boss(client(), "klant7", {"1000", "1300", "4000", "8000"});
    add_rate("USD", "EUR", "0.913", "2024-01-01");
  }

  // Bookings of every shape the totals meet: amounts with 0, 1 and 2 decimals, a foreign
  // booking with base amounts, and one changed, deleted and reversed afterwards.
  void book_year(const std::string& company) {
    const auto in = [&](Json body) {
      body["company_id"] = company;
      return body;
    };
    book_created(in(booking("2024-01-10", {{"1000", "Debit", "100"}, {"8000", "Credit", "100"}})));
    book_created(in(booking("2024-02-11", {{"4000", "Debit", "60.5"}, {"1300", "Credit", "60.50"}})));
    Json foreign = in(booking("2024-03-12", {{"1300", "Debit", "33.33"}, {"8000", "Credit", "33.33"}}));
    foreign["currency"] = "USD";
    book_created(foreign);
    const std::int64_t changed = book_created(in(booking("2024-04-13", {{"4000", "Debit", "7"}, {"1000", "Credit", "7"}})));
    Json change = in(booking("2024-05-14", {{"4000", "Debit", "8.25"}, {"1000", "Credit", "8.25"}}));
    change["id"] = changed;
    ASSERT_EQ(send("PUT", "/api/v1/transactions/update?company_id=" + company, change).status, 200);
    const std::int64_t gone = book_created(in(booking("2024-06-15", {{"4000", "Debit", "1"}, {"1000", "Credit", "1"}})));
    ASSERT_EQ(client().send("DELETE", "/api/v1/transactions/delete?company_id=" + company + "&id=" + std::to_string(gone),
                            as("boss"))
                  .status,
              200);
    const std::int64_t reversed =
        book_created(in(booking("2024-07-16", {{"1300", "Debit", "12.10"}, {"8000", "Credit", "12.10"}})));
    ASSERT_EQ(send("POST", "/api/v1/transactions/reverse?company_id=" + company, {{"company_id", company}, {"id", reversed}}).status, 200);
  }

  // The replies of the reports that read the totals.
  std::vector<std::string> reports(const std::string& company) const {
    const std::string q = "?company_id=" + company;
    std::vector<std::string> bodies;
    for (const std::string& target :
         {"/api/v1/reports/trial-balance" + q + "&fiscal_year=2024", "/api/v1/reports/balance-sheet" + q + "&fiscal_year=2024",
          "/api/v1/reports/profit-loss" + q + "&fiscal_year=2024", "/api/v1/reports/comparison" + q + "&year1=2023&year2=2024",
          "/api/v1/reports/monthly-trend" + q + "&fiscal_year=2024",
          "/api/v1/ledger/balance" + q + "&id=4000&fiscal_year=2024",
          "/api/v1/budgets/variance" + q + "&year=2024", "/api/v1/reports/liquidity-trend" + q + "&fiscal_year=2024",
          "/api/v1/ledger/entries" + q + "&id=1000&fiscal_year=2024&per_page=2&page=2",
          "/api/v1/ledger/balance" + q + "&id=8000&fiscal_year=2024&up_to_period=3"}) {
      const HttpResponse reply = get(target);
      EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
      bodies.push_back(reply.body);
    }
    return bodies;
  }

  // The same replies with the totals set aside, so that every report adds up the lines.
  std::vector<std::string> reports_from_lines(const std::string& company) {
    storage::execute(*db.storage.acquire(), "UPDATE account_totals SET odd_lines = odd_lines + 1 WHERE company_id = ?1",
                     company);
    std::vector<std::string> bodies = reports(company);
    storage::execute(*db.storage.acquire(), "UPDATE account_totals SET odd_lines = odd_lines - 1 WHERE company_id = ?1",
                     company);
    return bodies;
  }

  HttpResponse check_now(const std::string& company) {
    return client().post_json("/api/v1/integrity/check-now?company_id=" + company, "", as("boss"));
  }
};

TEST_F(AccountTotals, ReportsShowWhatTheLinesShow) {
  for (const std::string company : {"acme", "klant7"}) {
    book_year(company);
    EXPECT_EQ(text_of(db.storage, "SELECT COUNT(*) FROM account_totals WHERE company_id = '" + company +
                                      "' AND odd_lines <> 0"),
              "0");
    EXPECT_EQ(reports(company), reports_from_lines(company)) << company;
    EXPECT_EQ(body_of(check_now(company))["totals_differences"], Json::array()) << company;
  }
}

// A line the totals cannot hold exactly (three decimals, or no number at all) makes the
// reports of its year read the lines; what they show stays what the lines say.
TEST_F(AccountTotals, AmountsTheTotalsCannotHoldAreReadFromTheLines) {
  book_year("acme");
  const std::vector<std::string> before = reports("acme");
  // Text that is no number counts as zero, as it always did.
  for (const auto& [amount, counts] : {std::pair{"0.005", true}, {" 2", true}, {"n/a", false}}) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit) SELECT company_id, id, 99, '4000', date, 'x', ?1, 'Debit' "
                     "FROM transactions WHERE company_id = 'acme' ORDER BY id LIMIT 1",
                     amount);
    EXPECT_EQ(reports("acme"), reports_from_lines("acme")) << amount;
    EXPECT_EQ(reports("acme") != before, counts) << amount;
    storage::execute(*db.storage.acquire(), "DELETE FROM transaction_lines WHERE company_id = 'acme' AND line_nr = 99");
    EXPECT_EQ(reports("acme"), before) << amount;
  }
}

TEST_F(AccountTotals, TheIntegrityCheckNamesATotalChangedBehindTheServersBack) {
  book_year("klant7");
  storage::execute(*db.storage.acquire(),
                   "UPDATE account_totals SET debit_cents = debit_cents + 1 WHERE company_id = 'klant7' "
                   "AND account_id = '4000' AND period_number = 2");
  LogCapture capture(core::module_logger("brevanto"));
  const HttpResponse reply = check_now("klant7");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["totals_differences"],
            Json::parse(R"([{"account_id":"4000","fiscal_year":2024,"period_number":2,"posted":true,)"
                        R"("kept":"lines 1, debit 60.51, credit 0.00","lines":"lines 1, debit 60.50, credit 0"}])"));
  EXPECT_NE(capture.text().find("company 'klant7' account '4000' year 2024 period 2: kept totals lines 1, debit 60.51"),
            std::string::npos)
      << capture.text();
  storage::execute(*db.storage.acquire(),
                   "UPDATE account_totals SET debit_cents = debit_cents - 1 WHERE company_id = 'klant7' "
                   "AND account_id = '4000' AND period_number = 2");
  EXPECT_EQ(body_of(check_now("klant7"))["totals_differences"], Json::array());
}

// While a client books, each check reads the lines and the kept totals in one state of the books:
// it names no difference that is not there, and names the one a total written straight into the
// file behind the server's back makes. Many lines beforehand make each check read long enough for
// bookings to land while it reads.
TEST_F(AccountTotals, TheIntegrityCheckWhileAClientBooksNamesOnlyRealDifferences) {
  book_year("klant7");
  storage::execute(*db.storage.acquire(),
                   "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
                   "SELECT 'klant7', 100000 + i, 'MEMO', 'vooraf', 1, 2024, '2024-01-10' FROM n");
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                   "description, amount, debit_credit) SELECT 'klant7', t.id, s.nr, s.account, t.date, 'vooraf', "
                   "'1.25', s.side FROM transactions t CROSS JOIN (SELECT 1 AS nr, '1000' AS account, 'Debit' AS side "
                   "UNION ALL SELECT 2, '8000', 'Credit') s WHERE t.company_id = 'klant7' AND t.id > 100000");

  // Each round waits for a booking after the last one, so checks and bookings interleave.
  testing::BackgroundWrites client_books([&] {
    Json body = booking("2024-03-20", {{"1000", "Debit", "2.50"}, {"8000", "Credit", "2.50"}});
    body["company_id"] = "klant7";
    const HttpResponse reply = book(body, "force=true");
    return reply.status == 200 ? std::string() : std::to_string(reply.status) + " " + reply.body;
  });
  const auto write_behind_the_servers_back = [&](int cents) {
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open(db.storage.path().c_str(), &file), SQLITE_OK);
    sqlite3_busy_timeout(file, 60'000);
    const std::string sql = "UPDATE account_totals SET debit_cents = debit_cents + " + std::to_string(cents) +
                            " WHERE company_id = 'klant7' AND account_id = '4000' AND period_number = 2";
    EXPECT_EQ(sqlite3_exec(file, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(file);
    sqlite3_close(file);
  };
  const Json changed = Json::parse(R"([{"account_id":"4000","fiscal_year":2024,"period_number":2,"posted":true,)"
                                   R"("kept":"lines 1, debit 60.51, credit 0.00","lines":"lines 1, debit 60.50, credit 0"}])");
  constexpr int kRounds = 40;
  for (int round = 0; round < 2 * kRounds; ++round) {
    if (round == kRounds) write_behind_the_servers_back(1);
    ASSERT_TRUE(client_books.another()) << "round " << round << ": " << client_books.refused();
    feature_limiter->reset("sess:s-boss:integrity_check_now");
    const HttpResponse reply = check_now("klant7");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(body_of(reply)["totals_differences"], round < kRounds ? Json::array() : changed) << "round " << round;
  }
  client_books.stop();
  write_behind_the_servers_back(-1);
  EXPECT_EQ(body_of(check_now("klant7"))["totals_differences"], Json::array());
}

// Every road that writes, changes or deletes lines, one after the other in a company made at run
// time and in one that books in dollars on its euro base: after each, the kept totals of every
// company the road wrote equal the totals of its lines.
TEST_F(AccountTotals, EveryRoadThatWritesLinesKeepsThemInStep) {
  create_company_as_boss(client(), "valuta", "Valuta BV");
  add_journal_as_boss(client(), "valuta", "MEMO");
  add_accounts_as_boss(client(), "valuta", {"1000", "1300", "4000", "8000"});
  for (const std::string company : {"klant7", "valuta"}) {
    add_account_as_boss(client(), company, "99997", "Balance");
    add_account_as_boss(client(), company, "99998", "ProfitLoss");
  }
  const auto entry = [](const std::string& company, const std::string& date, const std::vector<BodyLine>& lines) {
    Json body = booking(date, lines);
    body["company_id"] = company;
    if (company == "valuta") body["currency"] = "USD";
    return body;
  };
  const auto ok = [](const HttpResponse& reply) { EXPECT_EQ(reply.status, 200) << reply.body; };
  const auto backup_name = [&] {
    return backup::write_backup(db.storage.path(), std::filesystem::path(db.storage.path()).parent_path() / "backups",
                                1000, std::nullopt)
        .path.filename()
        .string();
  };
  std::int64_t last_booked = 0;  // by the road "book", for the road "delete"
  struct Road {
    const char* name;
    // Drives the road in the company; answers the other companies it wrote (a copy's).
    std::function<std::vector<std::string>(const std::string&)> run;
  };
  const std::vector<Road> roads = {
      {"book",
       [&](const std::string& c) {
         book_created(entry(c, "2024-02-11", {{"4000", "Debit", "60.5"}, {"1300", "Credit", "60.50"}}));
         last_booked = book_created(entry(c, "2024-03-12", {{"1300", "Debit", "33.33"}, {"8000", "Credit", "33.33"}}));
         const std::string foreign = text_of(db.storage, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = '" +
                                                             c + "' AND base_amount <> amount");
         EXPECT_EQ(foreign != "0", c == "valuta") << "base amounts differ from the amounts";
         return std::vector<std::string>{};
       }},
      {"change",
       [&](const std::string& c) {
         Json change = entry(c, "2024-05-14", {{"4000", "Debit", "8.25"}, {"1000", "Credit", "8.25"}});
         change["id"] = book_created(entry(c, "2024-04-13", {{"4000", "Debit", "7"}, {"1300", "Credit", "7"}}));
         ok(send("PUT", "/api/v1/transactions/update?company_id=" + c, change));
         return std::vector<std::string>{};
       }},
      {"delete",
       [&](const std::string& c) {
         ok(client().send("DELETE",
                          "/api/v1/transactions/delete?company_id=" + c + "&id=" + std::to_string(last_booked),
                          as("boss")));
         return std::vector<std::string>{};
       }},
      {"reversal",
       [&](const std::string& c) {
         const std::int64_t id =
             book_created(entry(c, "2024-07-16", {{"1300", "Debit", "12.10"}, {"8000", "Credit", "12.10"}}));
         ok(send("POST", "/api/v1/transactions/reverse?company_id=" + c, {{"company_id", c}, {"id", id}}));
         return std::vector<std::string>{};
       }},
      {"batch",
       [&](const std::string& c) {
         ok(send("POST", "/api/v1/journals/book-batch?company_id=" + c,
                 {{"company_id", c},
                  {"items", Json::array({{{"date", "2024-08-01"},
                                          {"journal_id", "MEMO"},
                                          {"description", "rij"},
                                          {"expense_account_id", "4000"},
                                          {"counter_account_id", "1000"},
                                          {"amount", "19.9"}}})}}));
         return std::vector<std::string>{};
       }},
      {"import of entries",
       [&](const std::string& c) {
         const Json lines =
             Json::array({{{"account_id", "4000"}, {"debit", "4.44"}}, {{"account_id", "1300"}, {"credit", "4.44"}}});
         ok(send("POST", "/api/v1/journals/import-entries?company_id=" + c,
                 {{"company_id", c},
                  {"entries", Json::array({{{"date", "2024-09-02"}, {"description", "memo"}, {"lines", lines}}})}}));
         return std::vector<std::string>{};
       }},
      {"audit-file import",
       [&](const std::string& c) {
         HeaderList headers = as("boss");
         headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kXafBoundary);
         ok(client().send("POST", "/api/v1/xaf/import?company_id=" + c, headers,
                          xaf_form({audit_fixture("small.xaf")})));
         return std::vector<std::string>{};
       }},
      {"bulk edit",
       [&](const std::string& c) {
         ok(send("POST", "/api/v1/bulk-edit/apply?company_id=" + c,
                 {{"company_id", c},
                  {"filter", {{"account_id", "1300"}}},
                  {"action", {{"type", "move_account"}, {"new_account_id", "1000"}}}}));
         return std::vector<std::string>{};
       }},
      {"year close",
       [&](const std::string& c) {
         ok(client().send("POST", "/api/v1/yearend/2024/close?company_id=" + c, as("boss")));
         return std::vector<std::string>{};
       }},
      {"scenario copy",
       [&](const std::string& c) {
         const HttpResponse reply =
             send("POST", "/api/v1/scenarios?company_id=" + c, {{"company_id", c}, {"label", "Lening"}});
         ok(reply);
         return std::vector<std::string>{body_of(reply).value("scenario_id", "")};
       }},
      {"restore",
       [&](const std::string& c) {
         const HttpResponse reply = send("POST", "/api/v1/settings/backup/restore-as-scenario",
                                         {{"filename", backup_name()}, {"source_company_id", c}});
         ok(reply);
         return std::vector<std::string>{body_of(reply).value("scenario_id", "")};
       }},
      {"company purge",
       [&](const std::string& c) {
         ok(send("POST", "/api/v1/companies/purge?company_id=" + c + "&confirm=YES", Json::object()));
         return std::vector<std::string>{};
       }},
  };
  const auto lines_now = [&] {
    return text_of(db.storage,
                   "SELECT COUNT(*) || ':' || IFNULL(group_concat(company_id || account_id || amount || "
                   "IFNULL(base_amount, '') || IFNULL(tx_period_number, '') || IFNULL(tx_is_posted, ''), ' '), '') "
                   "FROM transaction_lines");
  };
  for (const std::string company : {"klant7", "valuta"}) {
    for (const Road& road : roads) {
      SCOPED_TRACE(company + ", " + road.name);
      const std::string before = lines_now();
      std::vector<std::string> written = road.run(company);
      EXPECT_NE(lines_now(), before) << "the road wrote lines";
      written.push_back(company);
      for (const std::string& c : written) {
        EXPECT_EQ(kept_totals_differences(db.storage, c), std::vector<std::string>{}) << c;
      }
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
