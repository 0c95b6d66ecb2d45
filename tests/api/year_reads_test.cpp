// The reads that summarise a company's years, on a company made at run time with books of
// three years: opening entries, settled and open invoices of customers and suppliers, a
// credit note, dollar invoices with their base amounts, a booking held back, one dated after
// today, one that does not balance, lines in the opening journal outside period 0 and an
// amount with three decimals. Each reply is pinned whole, so that a faster road to the same
// figures is held to the same answer, to the cent and the decimal place.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "journal/store.h"
#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// Books three years of one company straight through the journal store and compares the replies of
// its reports with literal JSON. A YearLine is the short form of a journal line; book() turns a
// list of them into a transaction, and the constructor lays down the whole set before each test.
// The tests then read through read() or preview() and compare through expect_reply(). All figures
// go back to that one set of bookings, so a change to a single line there moves the expected
// replies of several tests. The last test alone goes on writing, to see that replies kept between
// calls follow.
struct YearLine {
  std::string account;
  // 'D' is a debit; book() takes any other character as a credit.
  char side = 'D';
  std::string amount;
  // Relation and invoice together mark an item of a customer or supplier, which is what the
  // forecast, the anomalies and the revaluation go by. Both stand before base_amount in the
  // braces, so a line with only a base amount spells out two nullopts.
  std::optional<std::string> relation = std::nullopt;
  std::optional<std::string> invoice = std::nullopt;
  // Where it is given, the summaries count this and not `amount`: the 1000 dollars of FX1 enter
  // the result of 2024 as 920.00.
  std::optional<std::string> base_amount = std::nullopt;
};

// Googletest builds a new fixture for each test, so the transaction ids start again from 1 and
// what the last test dismisses or renames doesn't reach the others.
class YearReads : public JournalsStack {
 protected:
  YearReads() {
    create_company_as_boss(client(), "nieuw", "Nieuw BV");
    // The type decides what a read expects of a journal: the missing bookings are listed for Bank,
    // Sales and Purchase, while MEMO and BEGIN never appear there, however empty their months.
    for (const auto& [id, type] : {std::pair{"BEGIN", "Opening"}, {"VK", "Sales"}, {"INK", "Purchase"},
                                   {"BNK", "Bank"}, {"MEMO", "Memorial"}}) {
      add_journal_as_boss(client(), "nieuw", id, type);
    }
    add_accounts_as_boss(client(), "nieuw", {"0900", "0910", "1000", "1100", "1300", "1600", "4000", "8000"});
    // One rate at the end of each period the revaluation test asks for: December 2024, above the
    // rate FX1 was booked at, and May 2026, below it, so that both a gain and a loss come out.
    add_rate("USD", "EUR", "0.95", "2024-12-31");
    add_rate("USD", "EUR", "0.85", "2026-05-31");

    // Ids are handed out in the order of these calls, 1 for this one up to 23 for the last. The
    // expected replies name 2, 3, 6, 11 and 12, so a booking put in between shifts them; a new one
    // belongs at the end.
    book("BEGIN", "2024-01-01", 0, {{"1000", 'D', "5000.00"}, {"0900", 'C', "5000.00"}});
    book("VK", "2024-03-10", 3, {{"1300", 'D', "1210.00", "R1", "F24-1"}, {"8000", 'C', "1210.00"}});
    // Settles F24-1 in full, so the invoice must not come back in the forecast.
    book("BNK", "2024-04-02", 4, {{"1100", 'D', "1210.00"}, {"1300", 'C', "1210.00", "R1", "F24-1"}});
    book("INK", "2024-05-05", 5, {{"4000", 'D', "300.5"}, {"1600", 'C', "300.5", "R2", "I24-7"}});
    book("VK", "2024-07-01", 7,
         {{"1300", 'D', "1000", "R3", "FX1", "920.00"}, {"8000", 'C', "1000", std::nullopt, std::nullopt, "920.00"}},
         "USD");
    book("MEMO", "2024-08-08", 8, {{"4000", 'D', "10.00"}, {"1000", 'C', "9.99"}});  // does not balance
    book("BNK", "2024-09-09", 9, {{"4000", 'D', "40.00"}, {"1100", 'C', "40.00"}});

    // The opening figures of a year are its own and not the outcome of the year before: cash ends
    // 2024 at 4990.01 and opens here at 4700.00. A read that added the earlier years to the
    // opening entry would show at once.
    book("BEGIN", "2025-01-01", 0, {{"1000", 'D', "4700.00"}, {"0900", 'C', "4700.00"}});
    // In the opening journal but in period 1. The capital statement still takes it as part of the
    // opening balance: 4700.00 less 300.00 makes the 4400.00 it shows for 2025.
    book("BEGIN", "2025-01-15", 1, {{"0900", 'D', "300.00"}, {"1000", 'C', "300.00"}});
    // Half a cent beyond two decimals, to show where a read rounds. It also puts revenue in the
    // opening journal, which the result of 2025 leaves out: 1000.00 less 150.00 is 850.00 exactly.
    book("BEGIN", "2025-01-16", 1, {{"8000", 'C', "0.125"}, {"1000", 'D', "0.125"}});
    book("VK", "2025-02-10", 2, {{"1300", 'D', "500.00", "R1", "F25-1"}, {"8000", 'C', "500.00"}});
    // The same invoice as the line above but for its capital and a trailing space; the anomalies
    // must see through both.
    book("VK", "2025-02-12", 2, {{"1300", 'D', "500.00", "R1", "f25-1 "}, {"8000", 'C', "500.00"}});
    // Held back, so its 77.00 may not show in any figure of 2025; only the checklist counts it, as
    // a held booking.
    book("MEMO", "2025-03-03", 3, {{"1100", 'D', "77.00"}, {"8000", 'C', "77.00"}}, "", /*posted=*/false);
    book("BNK", "2025-03-20", 3, {{"4000", 'D', "150.00"}, {"1100", 'C', "150.00"}});
    book("MEMO", "2025-05-05", 5, {{"0910", 'D', "250.00"}, {"1100", 'C', "250.00"}});
    book("BNK", "2025-06-06", 6, {{"1100", 'D', "900.00"}, {"0910", 'C', "900.00"}});

    book("BEGIN", "2026-01-01", 0, {{"1000", 'D', "4000.00"}, {"0900", 'C', "4000.00"}});
    // No currency is named, yet the base amount differs from the amount. Today's cash has to count
    // 100.00 here and not 110.00.
    book("BNK", "2026-03-03", 3,
         {{"1100", 'D', "110.00", std::nullopt, std::nullopt, "100.00"},
          {"8000", 'C', "110.00", std::nullopt, std::nullopt, "100.00"}});
    book("VK", "2026-04-04", 4,
         {{"1300", 'D', "200", "R3", "FX2", "180.00"}, {"8000", 'C', "200", std::nullopt, std::nullopt, "180.00"}},
         "USD");
    book("INK", "2026-05-20", 5, {{"4000", 'D', "250.00"}, {"1600", 'C', "250.00", "R2", "I26-1"}});
    // A credit note: the receivable stands on the credit side, so the forecast shows it as money
    // going out.
    book("VK", "2026-06-01", 6, {{"8000", 'D', "100.00"}, {"1300", 'C', "100.00", "R4", "F26-4"}});
    book("VK", "2026-06-10", 6, {{"1300", 'D', "800.00", "R4", "F26-3"}, {"8000", 'C', "800.00"}});
    book("BNK", "2026-06-20", 6, {{"1100", 'D', "44.00"}, {"8000", 'C', "44.00"}});  // after today

    // Both accounts belong to the partner, so the statement adds them up: the opening balance
    // stands on 0900, and the bookings on 0910 become withdrawals and contributions.
    const Json partner = {{"company_id", "nieuw"},         {"name", "Anna"},
                          {"capital_account_id", "0900"}, {"current_account_id", "0910"},
                          {"share_pct", "100"}};
    const HttpResponse added = send("POST", "/api/v1/annual-report/stakeholders?company_id=nieuw", partner);
    EXPECT_EQ(added.status, 200) << added.body;
    anna = body_of(added).value("id", "");
  }

  // Writes through the store and not through the API, which lets the entry of 2024-08-08 in
  // although its sides differ by a cent. The year follows from the date but the period is passed
  // apart, so that an opening entry can go into period 0 and another into period 1. An empty
  // currency leaves the transaction's default.
  void book(const std::string& journal, const std::string& date, std::uint8_t period, const std::vector<YearLine>& lines,
            const std::string& currency = "", bool posted = true) const {
    core::Transaction tx;
    tx.company_id = "nieuw";
    tx.journal_id = journal;
    // The anomalies show this text, as in "VK 2025-02-12", so its form is part of the expected
    // replies.
    tx.description = journal + " " + date;
    tx.date = core::try_parse_date(date).value();
    tx.fiscal_year = static_cast<std::int32_t>(tx.date.year());
    tx.period_number = period;
    if (!currency.empty()) tx.currency = currency;
    for (const YearLine& line : lines) {
      core::TransactionLine l;
      l.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
      l.account_id = line.account;
      l.effective_date = tx.date;
      l.description = "regel";
      l.amount = core::Decimal::parse(line.amount);
      l.debit_credit = line.side == 'D' ? core::DebitCredit::Debit : core::DebitCredit::Credit;
      l.relation_id = line.relation;
      l.invoice_ref = line.invoice;
      if (line.base_amount) l.base_amount = core::Decimal::parse(*line.base_amount);
      tx.lines.push_back(l);
    }
    const std::int64_t id = journal::create_transaction(db.storage, tx);
    // The entry is created like the others and taken back afterwards, by the id that the store
    // returned.
    if (!posted) {
      storage::execute(*db.storage.acquire(), "UPDATE transactions SET is_posted = 0 WHERE company_id = 'nieuw' AND id = ?1",
                       id);
    }
  }

  // Parsing and dumping the literal again drops its line breaks and indentation, so only content
  // is compared. Amounts are strings in the replies, which makes "0" and "0.00" different answers.
  static void expect_reply(const Json& reply, const std::string& expected) {
    EXPECT_EQ(reply.dump(), Json::parse(expected).dump());
  }
  Json read(const std::string& target) const {
    const HttpResponse reply = get(target);
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
    return body_of(reply);
  }
  Json preview(const Json& config) const {
    const HttpResponse reply =
        send("POST", "/api/v1/custom-reports/preview?company_id=nieuw", {{"company_id", "nieuw"}, {"config", config}});
    EXPECT_EQ(reply.status, 200) << config.dump() << ": " << reply.body;
    return body_of(reply);
  }

  // Generated when the partner is added, so it can't stand in a literal; the capital test compares
  // it apart.
  std::string anna;  // the partner's id
  // Monday 15 June 2026, by either clock.
  core::FixedClock clock{core::Timestamp{std::chrono::sys_days{std::chrono::year{2026} / 6 / 15}} + 12h};
};

// Cash today is the opening 4000.00 of 2026 plus the 100.00 base amount of 3 March. The 44.00 of
// 20 June lies after today and stays out, and so do the bookings of earlier years, which the
// opening entry already stands for.
TEST_F(YearReads, TheForecastStartsFromTodaysCashAndSpreadsTheOpenInvoices) {
  // Invoices fall due 30 days after their date, and what is overdue lands in week 1: 920.00 for
  // FX1, twice 500.00 for F25-1 and 180.00 for FX2 make 2100.00 in. Going out are 300.50 and the
  // 250.00 due on 19 June. The credit note of 1 June falls due on 1 July, in week 3, and F26-3 on
  // 10 July, in week 4.
  expect_reply(read("/api/v1/reports/liquidity-forecast?company_id=nieuw&weeks=6"), R"(
      {
       "starting_balance":"4100.00",
       "as_of":"2026-06-15",
       "weeks":6,
       "payment_days":30,
       "items":[
        {"week":1,"week_ending":"2026-06-22","inflow":"2100.00","outflow":"550.50","net":"1549.50","balance":"5649.50"},
        {"week":2,"week_ending":"2026-06-29","inflow":"0","outflow":"0","net":"0","balance":"5649.50"},
        {"week":3,"week_ending":"2026-07-06","inflow":"0","outflow":"100.00","net":"-100.00","balance":"5549.50"},
        {"week":4,"week_ending":"2026-07-13","inflow":"800.00","outflow":"0","net":"800.00","balance":"6349.50"},
        {"week":5,"week_ending":"2026-07-20","inflow":"0","outflow":"0","net":"0","balance":"6349.50"},
        {"week":6,"week_ending":"2026-07-27","inflow":"0","outflow":"0","net":"0","balance":"6349.50"}
       ]
      })");
}

// The closing balance is opening less withdrawals, plus contributions and the share in the result.
// For 2025 that is 4400.00 - 250.00 + 900.00 + 850.00 = 5900.00. The 774.00 of 2026 includes the
// 44.00 dated after today: unlike the forecast, this read takes the whole year.
TEST_F(YearReads, TheCapitalStatementTakesTheYearsResult) {
  const std::pair<std::string, std::string> years[] = {
      {"2024", R"(
      {
       "fiscal_year":2024,
       "net_result":"1779.50",
       "partners":[
        {"name":"Anna","role":"partner","share_pct":"100","account_ids":["0900","0910"],"opening_balance":"5000.00","withdrawals":"0","contributions":"0","interest_allowance":"0","profit_share_amount":"1779.50","closing_balance":"6779.50"}
       ]
      })"},
      {"2025", R"(
      {
       "fiscal_year":2025,
       "net_result":"850.00",
       "partners":[
        {"name":"Anna","role":"partner","share_pct":"100","account_ids":["0900","0910"],"opening_balance":"4400.00","withdrawals":"250.00","contributions":"900.00","interest_allowance":"0","profit_share_amount":"850.00","closing_balance":"5900.00"}
       ]
      })"},
      {"2026", R"(
      {
       "fiscal_year":2026,
       "net_result":"774.00",
       "partners":[
        {"name":"Anna","role":"partner","share_pct":"100","account_ids":["0900","0910"],"opening_balance":"4000.00","withdrawals":"0","contributions":"0","interest_allowance":"0","profit_share_amount":"774.00","closing_balance":"4774.00"}
       ]
      })"},
  };
  for (const auto& [year, expected] : years) {
    SCOPED_TRACE(year);
    Json statement = read("/api/v1/annual-report/capital-mutations?company_id=nieuw&fiscal_year=" + year);
    // Stops here if the list is empty or longer, since the lines below index its first partner.
    ASSERT_EQ(statement["partners"].size(), 1u);
    EXPECT_EQ(statement["partners"][0]["stakeholder_id"], anna);
    statement["partners"][0].erase("stakeholder_id");
    expect_reply(statement, expected);
  }
}

// Cells are debit less credit, so revenue comes out negative. The lines are summed first and
// rounded after: 1000 shows 4700.00 - 300.00 + 0.125 as 4400.13, and 8000 shows -0.125 as -0.13.
TEST_F(YearReads, TheCustomReportByMonthOfARelationAndOfAccounts) {
  const Json by_month = Json::parse(
      R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},
          "filter":{"date_range":{"from":"2025-01-01","to":"2025-12-31"}}})");
  // Each filter goes onto its own copy, so that the last preview below still runs without one.
  Json of_relation = by_month;
  // Only lines that carry the relation themselves count. The revenue side of the two invoices has
  // none, which leaves 1300 as the single row.
  of_relation["filter"]["relation_ids"] = {"R1"};
  expect_reply(preview(of_relation), R"(
      {
       "columns":["jan-2025","feb-2025","mrt-2025","apr-2025","mei-2025","jun-2025","jul-2025","aug-2025","sep-2025","okt-2025","nov-2025","dec-2025"],
       "rows":[
        {"code":"1300","label":"Rekening 1300","cells":["0.00","1000.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"]}
       ],
       "totals":["0.00","1000.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"],
       "insights":[]
      })");
  Json of_accounts = by_month;
  of_accounts["filter"]["account_ids"] = {"1100", "8000"};
  expect_reply(preview(of_accounts), R"(
      {
       "columns":["jan-2025","feb-2025","mrt-2025","apr-2025","mei-2025","jun-2025","jul-2025","aug-2025","sep-2025","okt-2025","nov-2025","dec-2025"],
       "rows":[
        {"code":"1100","label":"Rekening 1100","cells":["0.00","0.00","-150.00","0.00","-250.00","900.00","0.00","0.00","0.00","0.00","0.00","0.00"]},
        {"code":"8000","label":"Rekening 8000","cells":["-0.13","-1000.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"]}
       ],
       "totals":["-0.13","-1000.00","-150.00","0.00","-250.00","900.00","0.00","0.00","0.00","0.00","0.00","0.00"],
       "insights":[]
      })");
  // With all accounts in it each month's total must be zero, as debit and credit cancel out.
  // Account 1600 has no lines in 2025 and gets no row.
  expect_reply(preview(by_month), R"(
      {
       "columns":["jan-2025","feb-2025","mrt-2025","apr-2025","mei-2025","jun-2025","jul-2025","aug-2025","sep-2025","okt-2025","nov-2025","dec-2025"],
       "rows":[
        {"code":"0900","label":"Rekening 0900","cells":["-4400.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"]},
        {"code":"0910","label":"Rekening 0910","cells":["0.00","0.00","0.00","0.00","250.00","-900.00","0.00","0.00","0.00","0.00","0.00","0.00"]},
        {"code":"1000","label":"Rekening 1000","cells":["4400.13","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"]},
        {"code":"1100","label":"Rekening 1100","cells":["0.00","0.00","-150.00","0.00","-250.00","900.00","0.00","0.00","0.00","0.00","0.00","0.00"]},
        {"code":"1300","label":"Rekening 1300","cells":["0.00","1000.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"]},
        {"code":"4000","label":"Rekening 4000","cells":["0.00","0.00","150.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"]},
        {"code":"8000","label":"Rekening 8000","cells":["-0.13","-1000.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"]}
       ],
       "totals":["0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00","0.00"],
       "insights":[]
      })");
}

// References are compared trimmed and in lower case, within one relation, so "F25-1" and "f25-1 "
// meet. Each transaction of a pair gets an item that points at the other, the latest date first.
// The names are empty because the company has no row in relations yet.
TEST_F(YearReads, TheAnomaliesOfTheLastFiveYears) {
  expect_reply(read("/api/v1/anomalies?company_id=nieuw"), R"(
      {
       "items":[
        {"transaction_id":12,"date":"2025-02-12","description":"VK 2025-02-12","journal_id":"VK","anomalies":[{"type":"duplicate_invoice","relation_id":"R1","relation_name":"","invoice_ref":"f25-1","other_transaction_id":11}]},
        {"transaction_id":11,"date":"2025-02-10","description":"VK 2025-02-10","journal_id":"VK","anomalies":[{"type":"duplicate_invoice","relation_id":"R1","relation_name":"","invoice_ref":"f25-1","other_transaction_id":12}]},
        {"transaction_id":3,"date":"2024-04-02","description":"BNK 2024-04-02","journal_id":"BNK","anomalies":[{"type":"duplicate_invoice","relation_id":"R1","relation_name":"","invoice_ref":"f24-1","other_transaction_id":2}]},
        {"transaction_id":2,"date":"2024-03-10","description":"VK 2024-03-10","journal_id":"VK","anomalies":[{"type":"duplicate_invoice","relation_id":"R1","relation_name":"","invoice_ref":"f24-1","other_transaction_id":3}]}
       ],
       "total":4
      })");
}

// The delta is the amount at the period's closing rate less the base amount it was booked at: 1000
// at 0.95 is 950.00, against 920.00 a gain of 30.00.
TEST_F(YearReads, TheRevaluationPreviewOfTheDollarItems) {
  expect_reply(read("/api/v1/currency/revalue/preview?company_id=nieuw&year=2024&period=12"), R"(
      {
       "as_of":"2024-12-31",
       "year":2024,
       "period":12,
       "count":1,
       "total_delta":"30.00",
       "items":[
        {"account_id":"1300","relation_id":"R3","invoice_ref":"FX1","currency":"USD","original_amount":"1000","historical_base":"920.00","current_base":"950.00","delta":"30.00"}
       ]
      })");
  // FX1 of 2024 is still open and comes along beside FX2: 850.00 - 920.00 = -70.00 and 170.00 -
  // 180.00 = -10.00.
  expect_reply(read("/api/v1/currency/revalue/preview?company_id=nieuw&year=2026&period=5"), R"(
      {
       "as_of":"2026-05-31",
       "year":2026,
       "period":5,
       "count":2,
       "total_delta":"-80.00",
       "items":[
        {"account_id":"1300","relation_id":"R3","invoice_ref":"FX1","currency":"USD","original_amount":"1000","historical_base":"920.00","current_base":"850.00","delta":"-70.00"},
        {"account_id":"1300","relation_id":"R3","invoice_ref":"FX2","currency":"USD","original_amount":"200","historical_base":"180.00","current_base":"170.00","delta":"-10.00"}
       ]
      })");
}

// In 2025 the bank has bookings in periods 3 and 6 and sales only in period 2, so 10 and 11 months
// are empty. INK was used in 2024 but not once in 2025 and is reported as a single dormant
// journal, not as twelve months: 22 items.
TEST_F(YearReads, TheMissingBookingsPerJournalAndMonth) {
  expect_reply(read("/api/v1/reports/missing-bookings?company_id=nieuw&fiscal_year=2025"), R"(
      {
       "year":2025,
       "count":22,
       "items":[
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":12,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":12,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":11,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":11,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":10,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":10,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":9,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":9,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":8,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":8,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":7,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":7,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":6,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":5,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":5,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":4,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":4,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":3,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":2,"year":2025},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":1,"year":2025},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":1,"year":2025},
        {"type":"dormant_journal","journal_id":"INK","journal_description":"Dagboek INK","journal_type":"Purchase","year":2025}
       ]
      })");
  // The list stops at May, since June is still running on 15 June. Each of the three journals has
  // one booked month among those five, which leaves three times four items.
  expect_reply(read("/api/v1/reports/missing-bookings?company_id=nieuw&fiscal_year=2026"), R"(
      {
       "year":2026,
       "count":12,
       "items":[
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":5,"year":2026},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":5,"year":2026},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":4,"year":2026},
        {"type":"empty_month","journal_id":"INK","journal_description":"Dagboek INK","journal_type":"Purchase","period_number":4,"year":2026},
        {"type":"empty_month","journal_id":"INK","journal_description":"Dagboek INK","journal_type":"Purchase","period_number":3,"year":2026},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":3,"year":2026},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":2,"year":2026},
        {"type":"empty_month","journal_id":"INK","journal_description":"Dagboek INK","journal_type":"Purchase","period_number":2,"year":2026},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":2,"year":2026},
        {"type":"empty_month","journal_id":"BNK","journal_description":"Dagboek BNK","journal_type":"Bank","period_number":1,"year":2026},
        {"type":"empty_month","journal_id":"INK","journal_description":"Dagboek INK","journal_type":"Purchase","period_number":1,"year":2026},
        {"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":1,"year":2026}
       ]
      })");
}

// Entry 6 has 10.00 on the debit side and 9.99 on the credit side, hence the difference of 0.01.
// The last step is also false because neither account of the close exists in this chart; settings
// that other bookings use are listed apart, in setup_findings.
TEST_F(YearReads, TheChecklistFindsTheBookingThatDoesNotBalance) {
  expect_reply(read("/api/v1/yearend/2024/checklist?company_id=nieuw"), R"(
      {
       "year":2024,
       "steps":[
        {"key":"bank_imported","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":true,"auto_detail":{"pending":0}},
        {"key":"invoices_booked","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":true,"auto_detail":{"pending":0,"held_bookings":0}},
        {"key":"inventory","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":null},
        {"key":"private_drawings","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":{"account_balance":"0"}},
        {"key":"depreciation","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":{"no_assets":true}},
        {"key":"prepayments","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":null},
        {"key":"vat_returns_filed","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":false,"auto_detail":{"quarters_filed":0,"months_filed":0}},
        {"key":"annual_report_approved","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":null},
        {"key":"periods_closed","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":false,"auto_detail":{"closed":0,"total":0}},
        {"key":"year_close_accounts","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":false,"auto_detail":{"result_account":"99998","capital_account":"99997","memo_journal":"MEMO","findings":[{"error":"error.yearend.account_missing","params":{"setting":"result_account","account_id":"99998"}},{"error":"error.yearend.account_missing","params":{"setting":"capital_account","account_id":"99997"}}],"setup_findings":[{"error":"error.settings.account_missing","params":{"setting":"private_drawings_account","account_id":"21000"}},{"error":"error.settings.account_missing","params":{"setting":"suspense_account","account_id":"12000"}},{"error":"error.settings.account_missing","params":{"setting":"default_debit_account","account_id":"47990"}},{"error":"error.settings.account_missing","params":{"setting":"default_vat_input_account","account_id":"15030"}},{"error":"error.settings.account_missing","params":{"setting":"default_creditor_account","account_id":"16000"}},{"error":"error.settings.account_missing","params":{"setting":"depreciation_expense_account","account_id":"44400"}},{"error":"error.settings.account_missing","params":{"setting":"depreciation_accumulated_account","account_id":"00400"}},{"error":"error.settings.journal_missing","params":{"setting":"sales_journal","journal_id":"VERKAE"}}],"unbalanced_transactions":[{"error":"error.yearend.transaction_unbalanced","params":{"journal_id":"MEMO","transaction_id":"6","date":"2024-08-08","difference":"0.01"}}]}}
       ]
      })");
  // 2025 has every booking in balance; its other checks read as 2024's do.
  const Json of_2025 = read("/api/v1/yearend/2025/checklist?company_id=nieuw");
  EXPECT_EQ(of_2025["steps"].back()["auto_detail"]["unbalanced_transactions"], Json::array());
  // The MEMO entry of 3 March 2025 that the constructor held back; step 1 is invoices_booked.
  EXPECT_EQ(of_2025["steps"][1]["auto_detail"]["held_bookings"], 1);
}

// The checklist's balance check and the anomaly list are kept between calls: a booking, a
// dismissal or a relation's new name shows at the next call all the same.
TEST_F(YearReads, WhatIsKeptFollowsTheBooks) {
  const auto unbalanced = [&] {
    return read("/api/v1/yearend/2024/checklist?company_id=nieuw")["steps"].back()["auto_detail"]
        ["unbalanced_transactions"].size();
  };
  // This first call also makes the checklist keep its answer, without which the next one would
  // prove nothing.
  EXPECT_EQ(unbalanced(), 1u);
  // Goes in through the store and not through an API route, so the kept answer has to follow the
  // books themselves. Its sides differ by 1.00.
  book("MEMO", "2024-10-10", 10, {{"4000", 'D', "5.00"}, {"1000", 'C', "4.00"}});
  EXPECT_EQ(unbalanced(), 2u);

  const auto groups = [&] { return read("/api/v1/anomalies?company_id=nieuw")["items"]; };
  EXPECT_EQ(groups().size(), 4u);
  const HttpResponse dismissed =
      send("POST", "/api/v1/anomalies/dismiss?company_id=nieuw",
           {{"company_id", "nieuw"}, {"transaction_id", 12}, {"anomaly_type", "duplicate_invoice"}});
  ASSERT_EQ(dismissed.status, 200) << dismissed.body;
  // Only transaction 12 is gone: its counterpart 11 keeps its own item, and the pair of 2024 is
  // untouched.
  EXPECT_EQ(groups().size(), 3u);
  // Names are changed in the table directly, first by adding the missing row and then by altering
  // it, so both kinds of change must reach the kept list. All three items left belong to R1 and
  // must show the new name.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO relations (company_id, id, name) VALUES ('nieuw', 'R1', 'Klant Een')");
  EXPECT_EQ(groups()[0]["anomalies"][0]["relation_name"], "Klant Een");
  storage::execute(*db.storage.acquire(), "UPDATE relations SET name = 'Klant Twee' WHERE company_id = 'nieuw'");
  const Json renamed = groups();
  EXPECT_EQ(renamed.size(), 3u);
  for (const Json& group : renamed) EXPECT_EQ(group["anomalies"][0]["relation_name"], "Klant Twee") << group.dump();
  EXPECT_EQ(groups(), renamed);  // the kept reply, unchanged
}

}  // namespace
}  // namespace brevanto::testing
