// An administrator fills a company with the demo administration, optionally after wiping its
// bookkeeping.

#include <gtest/gtest.h>

#include "companies_stack.h"
#include "core/clock.h"

namespace brevanto::testing {
namespace {

// Drives POST /api/v1/demo/seed over HTTP and checks both the reply and the rows left in the
// database. Tests post through seed() and compare the body with counts_reply(), while holdings()
// reads the tables behind it. The reply counts what one run added and holdings() what the company
// has in total, so the two agree after a first run or a wipe and part after a repeat. Expected
// dates and periods assume that today is 20 March 2025.
class DemoSeed : public CompaniesStack {
 protected:
  // The query is glued to the path as it stands, so a caller passes it with its leading "?".
  HttpResponse seed(const Json& body, const HeaderList& headers = as("boss"), const std::string& query = "") const {
    return send("POST", "/api/v1/demo/seed" + query, body, headers);
  }
  // accounts, journals, relations, transactions, templates of a company, as the reply counts them.
  std::vector<std::int64_t> holdings(const std::string& company) const {
    // The counts follow the table order below, which is also the argument order of counts_reply();
    // index 3 is transactions, and the last test relies on that.
    std::vector<std::int64_t> counts;
    for (const char* table : {"ledger_accounts", "journals", "relations", "transactions", "booking_templates"}) {
      counts.push_back(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE company_id = '" + company + "'"));
    }
    return counts;
  }

  // 20 March 2025, noon UTC.
  core::FixedClock clock{*core::parse_rfc3339("2025-03-20T12:00:00Z")};
};

// Builds the reply as exact text, so key order and the lack of spaces are part of what is checked.
// The counts are rows added by that run: a repeat without a wipe reports 0 accounts although the
// company has 9.
std::string counts_reply(const std::string& company, int accounts, int journals, int relations, int transactions,
                         int templates) {
  return R"({"status":"seeded","company_id":")" + company + R"(","accounts":)" + std::to_string(accounts) +
         R"(,"journals":)" + std::to_string(journals) + R"(,"relations":)" + std::to_string(relations) +
         R"(,"transactions":)" + std::to_string(transactions) + R"(,"templates":)" + std::to_string(templates) + "}";
}

TEST_F(DemoSeed, SeedsANewCompanyThenAddsOnlyBookingsThenRebuildsAfterAWipe) {
  // The id is padded with spaces on purpose: the reply and the rows must carry the trimmed "demo".
  HttpResponse reply = seed({{"company_id", "  demo "}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, counts_reply("demo", 9, 4, 4, 9, 1));
  EXPECT_EQ(text("SELECT name FROM companies WHERE id = 'demo'"), "Demo Administratie VOF");
  EXPECT_EQ(holdings("demo"), (std::vector<std::int64_t>{9, 4, 4, 9, 1}));

  // The accounts, journals, relations and template are already there, so nothing is added for
  // them, but the bookings have no such check and are written again: 9 + 9 = 18.
  reply = seed({{"company_id", "demo"}, {"wipe_existing", false}});
  EXPECT_EQ(reply.body, counts_reply("demo", 0, 0, 0, 9, 0));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'demo'"), 18);

  // After the wipe the master data counts as new again. Booking ids go on from the earlier runs:
  // 1-9, then 10-18, so this run gets 19-27.
  reply = seed({{"company_id", "demo"}, {"wipe_existing", true}});
  EXPECT_EQ(reply.body, counts_reply("demo", 9, 4, 4, 9, 1));
  EXPECT_EQ(holdings("demo"), (std::vector<std::int64_t>{9, 4, 4, 9, 1}));
  // The company's booking numbers keep counting after the wipe.
  EXPECT_EQ(text("SELECT MIN(id) || '-' || MAX(id) FROM transactions WHERE company_id = 'demo'"), "19-27");
}

// The demo chart has neither a result nor an equity account: its close says so, and writes
// nothing, until the two accounts are added.
TEST_F(DemoSeed, ClosingTheDemoYearNamesTheAccountsItNeeds) {
  ASSERT_EQ(seed({{"company_id", "acme"}}).status, 200);
  // One request, sent twice: refused while the accounts are missing, accepted once they exist.
  const auto close = [&] { return client().send("POST", "/api/v1/yearend/2025/close?company_id=acme", as("boss")); };
  // Taken after the seed, so that a closing booking left behind by the refused close would show as
  // a difference.
  const std::int64_t transactions = count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'");
  const HttpResponse refused = close();
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(body_of(refused)["error_key"], "error.yearend.account_missing");
  // Both 99997 and 99998 are missing at this point, but the refusal names just the result account.
  EXPECT_EQ(body_of(refused)["error_params"], Json({{"setting", "result_account"}, {"account_id", "99998"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), transactions);
  // A period in 2026 would mean the close had begun to open the next year before it was refused.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2026"), 0);

  // ?1 is bound once and used twice, so each account has its own id as description.
  for (const char* id : {"99997", "99998"}) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('acme', ?1, ?1, 'Balance')",
                     id);
  }
  const HttpResponse closed = close();
  // Booking 4 counts for 82.64 and not 100.00, because its other 17.36 goes to account 15220,
  // which is not a cost. So 3100.00 - 232.64 = 2867.36.
  ASSERT_EQ(closed.status, 200) << closed.body;
  // Sales 100.00 + 2500.00 + 500.00 less costs 82.64 + 3 x 50.00.
  EXPECT_EQ(body_of(closed)["net_result"], "2867.36");
}

TEST_F(DemoSeed, BookingsAreDatedInTheCurrentYearAndEachBalances) {
  ASSERT_EQ(seed({{"company_id", "demo"}}).status, 200);

  // The inner ORDER BY fixes the order in which group_concat sees the rows. Ids follow the order
  // of writing, not the dates: booking 3 is in May, booking 4 in January. Bookings later than
  // today, up to August, are written as well.
  EXPECT_EQ(text("SELECT group_concat(id || ' ' || journal_id || ' ' || date || ' ' || fiscal_year || '/' || "
                 "period_number || ' ' || description, '|') FROM (SELECT * FROM transactions WHERE company_id = "
                 "'demo' ORDER BY id)"),
            "1 VERKOOP 2025-02-15 2025/2 CUST-001 factuur 2025-001|"
            "2 BANK 2025-03-05 2025/3 CUST-001 betaling INV-001|"
            "3 VERKOOP 2025-05-10 2025/5 CUST-EU-001 export invoice|"
            "4 INKOOP 2025-01-20 2025/1 Office Depot bestelling|"
            "5 BANK 2025-02-05 2025/2 Office Depot betaling|"
            "6 INKOOP 2025-04-01 2025/4 Parisian Cloud PAR-042|"
            "7 INKOOP 2025-05-01 2025/5 Parisian Cloud PAR-043|"
            "8 INKOOP 2025-06-01 2025/6 Parisian Cloud PAR-044|"
            "9 VERKOOP 2025-08-20 2025/8 CUST-001 factuur 2025-099 (open)");
  // IFNULL is needed because joining NULL with || gives NULL, and group_concat would then drop the
  // whole line. The VAT-like second line has no relation or references, hence its dashes. 82.64 +
  // 17.36 debit equals 100.00 credit.
  EXPECT_EQ(text("SELECT group_concat(line_nr || ' ' || account_id || ' ' || debit_credit || ' ' || amount || ' ' || "
                 "IFNULL(relation_id, '-') || ' ' || IFNULL(doc_ref, '-') || ' ' || IFNULL(invoice_ref, '-'), '|') "
                 "FROM (SELECT * FROM transaction_lines WHERE company_id = 'demo' AND transaction_id = 4 "
                 "ORDER BY line_nr)"),
            "1 40100 Debit 82.64 SUP-001 OD-2025-42 OD-2025-42|2 15220 Debit 17.36 - - -|"
            "3 16010 Credit 100.00 SUP-001 OD-2025-42 OD-2025-42");
  // Sums in cents, so the comparison is exact.
  EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT transaction_id FROM transaction_lines WHERE company_id = 'demo' "
                  "GROUP BY transaction_id HAVING SUM(CASE debit_credit WHEN 'Debit' THEN 1 ELSE -1 END * "
                  "CAST(ROUND(amount * 100) AS INTEGER)) <> 0)"),
            0);
  // The balance check above finds nothing wrong with a booking that has no lines at all, so this
  // makes sure that all nine have some.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT transaction_id) FROM transaction_lines WHERE company_id = 'demo'"), 9);
}

// A company that keeps half-year periods gets the bookings in the period holding their dates.
TEST_F(DemoSeed, BookingsGoIntoTheFiscalPeriodHoldingTheirDate) {
  // The periods must exist before the seed runs, as the bookings look for the period around their
  // date. With the monthly numbering of the test above, 1 June would be period 6; here it is 1.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                   "end_date, status) VALUES ('acme', 2025, 1, 'H1', '2025-01-01', '2025-06-30', 'Open'), "
                   "('acme', 2025, 2, 'H2', '2025-07-01', '2025-12-31', 'Open')");
  ASSERT_EQ(seed({{"company_id", "acme"}}).status, 200);
  // The two dates lie on either side of the 30 June boundary, so each half-year is hit once.
  EXPECT_EQ(text("SELECT group_concat(date || ' ' || fiscal_year || '/' || period_number, '|') FROM (SELECT * FROM "
                 "transactions WHERE company_id = 'acme' AND date IN ('2025-06-01', '2025-08-20') ORDER BY id)"),
            "2025-06-01 2025/1|2025-08-20 2025/2");
}

TEST_F(DemoSeed, TheRecurringTemplateStartsFifteenDaysOnAndIsSharedByAllCompanies) {
  ASSERT_EQ(seed({{"company_id", "demo"}}).status, 200);

  // 20 March plus 15 days is 4 April: 11 days to the end of March and 4 more. The recurring day of
  // 1 does not move this first run date. The template is looked up by id alone, without a company.
  EXPECT_EQ(text("SELECT company_id || '|' || name || '|' || description || '|' || journal_id || '|' || relation_id "
                 "|| '|' || is_recurring || '|' || recurrence_interval || '|' || recurring_day || '|' || next_run_date "
                 "FROM booking_templates WHERE id = 'tpl-saas-parisian'"),
            "demo|Parisian Cloud SaaS (maandelijks)|Demo terugkerende boeking|INKOOP|SUP-EU-001|1|monthly|1|2025-04-04");
  EXPECT_EQ(text("SELECT lines FROM booking_templates WHERE id = 'tpl-saas-parisian'"),
            R"([{"account_id":"40200","description":"Parisian Cloud SaaS","amount":"50.00","debit_credit":"Debit",)"
            R"("relation_id":"SUP-EU-001"},{"account_id":"16010","description":"Parisian Cloud SaaS","amount":"50.00",)"
            R"("debit_credit":"Credit","relation_id":"SUP-EU-001"}])");

  // The template id is already taken by "demo", so "beta" gets all its own master data and
  // bookings but 0 templates.
  EXPECT_EQ(seed({{"company_id", "beta"}}).body, counts_reply("beta", 9, 4, 4, 9, 0));
}

TEST_F(DemoSeed, ExistingMasterDataStaysAndABlankCompanyIsDefault) {
  // Uses the id of one of the nine demo accounts, so the first run below adds 8 and must leave
  // this description alone.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "VALUES ('default', '80002', 'Eigen omzet', 'ProfitLoss')");

  // A blank, a null and an absent company_id all lead to "default". The first call fills the
  // master data, so the next two add just their 9 bookings.
  EXPECT_EQ(seed({{"company_id", " "}}).body, counts_reply("default", 8, 4, 4, 9, 1));
  EXPECT_EQ(seed({{"company_id", nullptr}}).body, counts_reply("default", 0, 0, 0, 9, 0));
  EXPECT_EQ(seed(Json::object()).body, counts_reply("default", 0, 0, 0, 9, 0));
  EXPECT_EQ(text("SELECT description FROM ledger_accounts WHERE company_id = 'default' AND id = '80002'"),
            "Eigen omzet");
  // The company row existed already, so it keeps its name and does not become "Demo Administratie
  // VOF".
  EXPECT_EQ(text("SELECT name FROM companies WHERE id = 'default'"), "Mijn Administratie");
}

// A closed period refuses the bookings, and the run takes back everything it did, its wipe too.
TEST_F(DemoSeed, AClosedPeriodRefusesTheSeedAndLeavesTheCompanyAsItWas) {
  ASSERT_EQ(seed({{"company_id", "acme"}}).status, 200);
  // Closed after the first seed, which needs August open. Only the booking of 20 August falls in
  // it, the last of the nine by id, so a refusal has earlier work to take back.
  close_period("acme", 2025, 8);
  const std::vector<std::int64_t> before = holdings("acme");
  const std::int64_t lines = count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme'");

  // Without the wipe, leftover new bookings would raise the counts; with it, a wipe that was not
  // undone would lower them.
  for (const bool wipe : {false, true}) {
    const HttpResponse reply = seed({{"company_id", "acme"}, {"wipe_existing", wipe}});
    EXPECT_EQ(reply.status, 403) << wipe;
    EXPECT_EQ(body_of(reply).value("error_key", ""), "error.period_closed") << wipe;
    EXPECT_EQ(holdings("acme"), before) << wipe;
    // holdings() does not count transaction lines, so they are compared apart.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme'"), lines) << wipe;
  }
}

TEST_F(DemoSeed, OnlyAnAdministratorOfDefaultSeedsACompanyItMayUse) {
  // nora gets the key through a group of her own in "default"; linked to no company, she may
  // use "default" alone.
  db.storage.acquire()->exec(
      "INSERT INTO groups (id, company_id, name) VALUES ('g-instellingen', 'default', 'Instellingen');"
      "INSERT INTO group_permissions (company_id, group_id, permission_key) "
      "VALUES ('default', 'g-instellingen', 'admin.settings');"
      "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('default', 'nora', 'g-instellingen');");
  struct Case {
    const char* who;
    HeaderList headers;
    std::string query;  // the key of acme gets past the authentication layer only for acme
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"otto holds the key in acme only", as("otto"), "", 403, "error.access_denied / error.access_denied.admin_only"},
      {"an API key", kAcmeKey, "?company_id=acme", 401, "error.auth.invalid_session / error.auth.invalid_session"},
      {"nora may not use acme", as("nora"), "", 403, "error.access_denied / error.access_denied.company"},
  };
  for (const Case& c : cases) {
    // Every case asks for acme in the body, so the outcome depends on the caller alone.
    const HttpResponse reply = seed({{"company_id", "acme"}}, c.headers, c.query);
    EXPECT_EQ(reply.status, c.status) << c.who;
    EXPECT_EQ(error_of(reply), c.error) << c.who;
  }
  EXPECT_EQ(holdings("acme")[3], 0);
  // The same nora succeeds for "default", which shows that her key works and that acme itself was
  // the reason for the refusal above.
  EXPECT_EQ(seed({{"company_id", "default"}}, as("nora")).body, counts_reply("default", 9, 4, 4, 9, 1));
}

}  // namespace
}  // namespace brevanto::testing
