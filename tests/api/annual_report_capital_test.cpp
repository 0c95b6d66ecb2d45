// The capital statement and the two corrections over HTTP, on a small year worked out by hand:
// Anna (capital 0900, current 0910) opens with 5000.00 credit in period 0 less 300.00 debit
// in the "Opening" journal BEGIN in period 1 (4700.00), draws 2000.00, deposits 1000.00, and
// gets 1200.00 interest and 50 % of the year's result of 10000.00 from her share of 2024;
// Bram (capital 0950, no lines) takes his own 40.00 %; Cees has no accounts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report_stack.h"

namespace brevanto::testing {
namespace {

// Drives the capital statement and the two correction routes over HTTP against one small ledger
// that the constructor books anew for each test. The constructor makes accounts, an opening
// journal, three partners and a year of entries, and last of all stores the number of
// transactions. Tests send bodies through correction() and stock(), which fill in the members a
// test leaves out. They then read the result back from the database with posted() and
// booked_since_setup(), so a reply that claims a booking is checked against the rows. Amounts
// build on each other within a test, so the order of its requests matters.
class AnnualReportCapitalTest : public AnnualReportStack {
 protected:
  // Failures in here are reported with EXPECT, because the ASSERT macros return from the function
  // and can't be used in a constructor.
  AnnualReportCapitalTest() {
    add_accounts({"0900", "0910", "0920", "0950", "1000", "3000", "7000", "8000"});
    // The type 'Opening' is what sets this journal apart: the 300.00 debit booked in it below
    // falls in period 1, yet must lower the opening balance and not count as a withdrawal.
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO journals (company_id, id, description, journal_type) "
                     "VALUES ('acme', 'BEGIN', 'Beginbalans', 'Opening')");
    // The 60.00 here is a decoy for the statement: the 2024 profit share below says 50, so Anna
    // must get 5000.00 of the 10000.00 result and not 6000.00.
    anna = partner("Anna", {{"capital_account_id", "0900"}, {"current_account_id", "0910"}, {"share_pct", "60.00"}});
    bram = partner("Bram", {{"capital_account_id", "0950"}, {"share_pct", "40.00"}, {"sort_order", 1}});
    // Cees has neither a capital nor a current account, which gives the statement its error entry
    // and the correction a partner without a default target account.
    cees = partner("Cees", {{"sort_order", 2}});
    const HttpResponse share = send("POST", path("profit-shares"),
                                    {{"company_id", "acme"}, {"stakeholder_id", anna}, {"fiscal_year", 2024},
                                     {"share_pct", "50"}, {"fixed_interest_amount", "1200.00"}});
    EXPECT_EQ(share.status, 200) << share.body;

    // Each entry balances against bank account 1000. Period 0 marks this one as opening, so its
    // 5000.00 is no contribution.
    entry("2024-01-01", 0, "MEMO", {{"0900", "Credit", "5000.00"}, {"1000", "Debit", "5000.00"}});
    entry("2024-01-15", 1, "BEGIN", {{"0900", "Debit", "300.00"}, {"1000", "Credit", "300.00"}});
    // Anna draws from her current account 0910 but deposits on her capital account 0900, so the
    // statement has to add up both accounts to be right.
    entry("2024-05-10", 5, "MEMO", {{"0910", "Debit", "2000.00"}, {"1000", "Credit", "2000.00"}});
    entry("2024-06-10", 6, "MEMO", {{"0900", "Credit", "1000.00"}, {"1000", "Debit", "1000.00"}});
    // With the costs on the next line this makes the year's result: 12000.00 - 2000.00 = 10000.00.
    entry("2024-07-10", 7, "MEMO", {{"8000", "Credit", "12000.00"}, {"1000", "Debit", "12000.00"}});
    entry("2024-08-10", 8, "MEMO", {{"7000", "Debit", "2000.00"}, {"1000", "Credit", "2000.00"}});
    // Neither a result line of the opening nor another year counts.
    entry("2024-01-01", 0, "MEMO", {{"8000", "Credit", "500.00"}, {"1000", "Debit", "500.00"}});
    entry("2023-06-10", 6, "MEMO", {{"0900", "Credit", "999.00"}, {"1000", "Debit", "999.00"}});
    // Must stay the last step of the setup. An entry booked after it would be counted by
    // booked_since_setup() as if the test had made it.
    base_transactions = count("SELECT COUNT(*) FROM transactions");
  }

  // The query names acme whatever the body says, which lets a test send a body whose company
  // differs from the query's.
  static std::string path(const std::string& route, const std::string& query = "") {
    return "/api/v1/annual-report/" + route + "?company_id=acme" + (query.empty() ? "" : "&" + query);
  }
  // Returns the new partner's id. A refused request marks the test as failed but doesn't stop it,
  // and a reply without an id gives an empty string.
  std::string partner(const std::string& name, Json body) {
    body["name"] = name;
    body["company_id"] = "acme";
    const HttpResponse reply = send("POST", path("stakeholders"), body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", "");
  }
  // Period and journal are given apart from the date, since the setup needs entries of 1 January
  // in period 0 and an opening journal in period 1.
  void entry(const std::string& date, int period, const std::string& journal, const std::vector<BodyLine>& lines) {
    Json body = booking(date, lines);
    body["period_number"] = period;
    body["journal_id"] = journal;
    book_created(body);
  }
  // Defaults fill in absent members and never replace given ones, so a case can override the
  // company or the year. The body is taken by value, so the caller's object stays as it was.
  HttpResponse correction(Json body, const HeaderList& headers = as("boss")) const {
    if (!body.contains("company_id")) body["company_id"] = "acme";
    if (!body.contains("fiscal_year")) body["fiscal_year"] = 2024;
    return send("POST", path("capital-mutations/book-correction"), body, headers);
  }
  // Works like correction(), with 3000 as the stock account and 7000 as the cost account unless
  // the case names others.
  HttpResponse stock(Json body, const HeaderList& headers = as("boss")) const {
    if (!body.contains("company_id")) body["company_id"] = "acme";
    if (!body.contains("fiscal_year")) body["fiscal_year"] = 2024;
    if (!body.contains("voorraad_account_id")) body["voorraad_account_id"] = "3000";
    if (!body.contains("kostprijs_account_id")) body["kostprijs_account_id"] = "7000";
    return send("POST", path("capital-mutations/book-voorraadmutation"), body, headers);
  }
  // "journal year/period date description: nr side account amount | ..." of a transaction.
  std::string posted(std::int64_t id) const {
    // Flattens the header and its lines into one string, so a single comparison covers journal,
    // period, date, sides, accounts, amounts and texts. Where a query yields nothing "?" stands
    // in, and the comparison fails readably instead of throwing.
    const std::string where = "company_id = 'acme' AND id = " + std::to_string(id);
    return text("SELECT journal_id || ' ' || fiscal_year || '/' || period_number || ' ' || date || ' ' || description "
                "FROM transactions WHERE " + where).value_or("?") + ": " +
           text("SELECT group_concat(line, ' | ') FROM (SELECT line_nr || ' ' || debit_credit || ' ' || account_id || "
                "' ' || amount || ' ' || description AS line FROM transaction_lines WHERE company_id = 'acme' AND "
                "transaction_id = " + std::to_string(id) + " ORDER BY line_nr)").value_or("?");
  }
  // Counts over all companies, not just acme, so a booking that landed in the wrong company would
  // show up too.
  std::int64_t booked_since_setup() const { return count("SELECT COUNT(*) FROM transactions") - base_transactions; }

  std::string anna, bram, cees;
  std::int64_t base_transactions = 0;
};

// Anna's closing balance follows from the setup: 4700.00 - 2000.00 + 1000.00 + 1200.00 + 5000.00 =
// 9900.00. Her interest isn't taken off the result before it is shared: 50 % of 10000.00 is
// 5000.00, not half of 8800.00.
TEST_F(AnnualReportCapitalTest, TheStatementFollowsEachPartnerThroughTheYear) {
  const HttpResponse reply = get(path("capital-mutations", "fiscal_year=2024"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The whole body is compared, which also pins the order of members and the way numbers are
  // written: a percentage comes back as it was sent ("50", "40.00") and an amount without lines is
  // "0". A partner without accounts gets an error in place of figures and doesn't spoil the
  // others.
  EXPECT_EQ(reply.body,
            R"({"fiscal_year":2024,"net_result":"10000.00","partners":[)"
            R"({"stakeholder_id":")" + anna + R"(","name":"Anna","role":"partner","share_pct":"50",)"
            R"("account_ids":["0900","0910"],"opening_balance":"4700.00","withdrawals":"2000.00",)"
            R"("contributions":"1000.00","interest_allowance":"1200.00","profit_share_amount":"5000.00",)"
            R"("closing_balance":"9900.00"},)"
            R"({"stakeholder_id":")" + bram + R"(","name":"Bram","role":"partner","share_pct":"40.00",)"
            R"("account_ids":["0950"],"opening_balance":"0","withdrawals":"0","contributions":"0",)"
            R"("interest_allowance":"0","profit_share_amount":"4000.00","closing_balance":"4000.00"},)"
            R"({"stakeholder_id":")" + cees + R"(","name":"Cees","role":"partner","share_pct":"100.00",)"
            R"("error":"geen kapitaal- of rekening-courantrekening gekoppeld"}]})");

  // A profit share rounds half to even to cents; a share of another year plays no part.
  send("PUT", path("stakeholders/update"), {{"id", bram}, {"company_id", "acme"}, {"share_pct", "12.34565"}});
  // Index 1 is Bram: the partners come in their sort order, with Anna, who was given none, in
  // front.
  const Json bram_2024 = body_of(get(path("capital-mutations", "fiscal_year=2024")))["partners"][1];
  // 12.34565 % of 10000.00 is 1234.565, exactly halfway between two cents. Half to even keeps the
  // 6, where rounding half up would give 1234.57.
  EXPECT_EQ(bram_2024["profit_share_amount"], "1234.56");  // 1234.565000
  EXPECT_EQ(bram_2024["share_pct"], "12.34565");
  const HttpResponse no_year = get(path("capital-mutations"));
  EXPECT_EQ(no_year.status, 400);
  EXPECT_EQ(no_year.body.rfind("Failed to deserialize query string: ", 0), 0u) << no_year.body;
}

// Three requests in a row, each starting from the opening balance the one before left: 4700.00 is
// raised to 12000.00, asked for again, then lowered to 11000.
TEST_F(AnnualReportCapitalTest, AnOpeningCorrectionBooksTheExactDifferenceOnce) {
  const HttpResponse reply = correction({{"stakeholder_id", anna}, {"target_opening_balance", "12000.00"},
                                         {"offset_account_id", "0920"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::int64_t id = body_of(reply)["transaction_id"];
  EXPECT_EQ(reply.body, R"({"status":"booked","transaction_id":)" + std::to_string(id) +
                            R"(,"current_opening_balance_before":"4700.00","target_opening_balance":"12000.00",)"
                            R"("correction_amount":"7300.00","target_account_id":"0900","offset_account_id":"0920"})");
  // The difference is 12000.00 - 4700.00 = 7300.00. More capital means a credit on 0900, Anna's
  // capital account, used because the request names no target account. Period 0 makes the booking
  // part of the opening balance, which the next request relies on.
  EXPECT_EQ(posted(id), "BEGIN 2024/0 2024-01-01 Kapitaal-correctie Anna volgens accountant 2024: "
                        "1 Credit 0900 7300.00 Correctie opening 1-1-2024 | "
                        "2 Debit 0920 7300.00 Tegenrekening kapitaal-correctie Anna");

  // "12000" equals the stored 12000.00 by value though not by text, so nothing is booked and a
  // repeated request does no harm.
  EXPECT_EQ(correction({{"stakeholder_id", anna}, {"target_opening_balance", "12000"}, {"offset_account_id", "0920"}})
                .body,
            R"({"status":"no-op","current_opening_balance":"12000.00","target_opening_balance":"12000.00",)"
            R"("correction_amount":"0"})");

  // Lower, into a journal that does not exist yet: the sides turn and the journal is made.
  const HttpResponse lower = correction({{"stakeholder_id", anna}, {"target_opening_balance", "11000"},
                                         {"offset_account_id", "0920"}, {"journal_id", "KAP"},
                                         {"description", "Volgens jaarrekening"}});
  ASSERT_EQ(lower.status, 200) << lower.body;
  EXPECT_EQ(body_of(lower)["correction_amount"], "-1000.00");
  EXPECT_EQ(posted(body_of(lower)["transaction_id"]),
            "KAP 2024/0 2024-01-01 Volgens jaarrekening: 1 Debit 0900 1000.00 Correctie opening 1-1-2024 | "
            "2 Credit 0920 1000.00 Tegenrekening kapitaal-correctie Anna");
  // The request's description goes to the transaction, while the new journal gets its own fixed
  // text and the type Opening.
  EXPECT_EQ(text("SELECT description || ' ' || journal_type FROM journals WHERE company_id = 'acme' AND id = 'KAP'"),
            "Opening balance Opening");
  EXPECT_EQ(booked_since_setup(), 2);
}

// The stock account starts without lines and moves with each request: 1500.00 by amount, then
// 500.00 back to reach the target of 1000.00.
TEST_F(AnnualReportCapitalTest, AStockMutationBooksAnAmountOrTheWayToATarget) {
  // A given mutation_amount wins and the target isn't even parsed, or "geen getal" would be
  // refused. No balance is worked out on this path, hence the two nulls in the reply.
  const HttpResponse by_amount = stock({{"mutation_amount", "1500.00"}, {"target_closing_balance", "geen getal"}});
  ASSERT_EQ(by_amount.status, 200) << by_amount.body;
  const std::int64_t first = body_of(by_amount)["transaction_id"];
  EXPECT_EQ(by_amount.body, R"({"status":"booked","transaction_id":)" + std::to_string(first) +
                                R"(,"current_closing_balance_before":null,"target_closing_balance":null,)"
                                R"("correction_amount":"1500.00","voorraad_account_id":"3000","kostprijs_account_id":"7000"})");
  EXPECT_EQ(posted(first), "MEMO 2024/12 2024-12-31 Voorraadmutatie 2024 (correctie naar target): "
                           "1 Debit 3000 1500.00 Voorraad correctie | 2 Credit 7000 1500.00 Kostprijs aanpassing");

  const HttpResponse by_target = stock({{"target_closing_balance", "1000.00"}, {"period_number", 3}});
  ASSERT_EQ(by_target.status, 200) << by_target.body;
  // The 1500.00 was booked in period 12, yet it counts here for a booking in period 3: the balance
  // compared with the target is that of the whole year, not the one up to the chosen period.
  EXPECT_EQ(body_of(by_target)["current_closing_balance_before"], "1500.00");
  EXPECT_EQ(body_of(by_target)["correction_amount"], "-500.00");
  // 1000.00 - 1500.00 = -500.00, so stock is credited and cost debited. The date is the 28th for
  // period 3, while the default period 12 gave 31 December.
  EXPECT_EQ(posted(body_of(by_target)["transaction_id"]),
            "MEMO 2024/3 2024-03-28 Voorraadmutatie 2024 (correctie naar target): "
            "1 Credit 3000 500.00 Voorraad correctie | 2 Debit 7000 500.00 Kostprijs aanpassing");

  EXPECT_EQ(stock({{"target_closing_balance", "1000"}}).body,
            R"({"status":"no-op","current_closing_balance":"1000.00","target_closing_balance":"1000.00",)"
            R"("correction_amount":"0"})");
  // A zero amount is a no-op of its own, again with null balances because no target was involved.
  EXPECT_EQ(stock({{"mutation_amount", "0.00"}}).body,
            R"({"status":"no-op","current_closing_balance":null,"target_closing_balance":null,"correction_amount":"0"})");
  EXPECT_EQ(booked_since_setup(), 2);
}

TEST_F(AnnualReportCapitalTest, BadRequestsAreRefusedWithTheirOwnTextAndBookNothing) {
  struct Case {
    std::string name;
    // Chooses the sender in the loop below: stock() when true, correction() when false.
    bool stock_route;
    Json body;
    int status;
    std::string error;
  };
  const Json with_anna = {{"stakeholder_id", anna}, {"offset_account_id", "0920"}};
  // Lays the case's members over a copy of Anna's valid body, so each case shows just what makes
  // it fail, and a member given twice takes the case's value.
  const auto anna_with = [&](Json more) {
    Json body = with_anna;
    for (auto& [k, v] : more.items()) body[k] = v;
    return body;
  };
  const std::vector<Case> cases = {
      {"target with comma", false, anna_with({{"target_opening_balance", "1.000,50"}}), 400,
       "error.validation / target_opening_balance '1.000,50' is geen geldig getal"},
      {"target with a blank", false, anna_with({{"target_opening_balance", " 9500"}}), 400,
       "error.validation / target_opening_balance ' 9500' is geen geldig getal"},
      {"unknown partner", false, {{"stakeholder_id", "x"}, {"offset_account_id", "0920"}, {"target_opening_balance", "1"}},
       404, "error.not_found / Stakeholder 'x' not found"},
      {"partner of another company than the query's", false,
       {{"stakeholder_id", anna}, {"company_id", "default"}, {"offset_account_id", "0920"}, {"target_opening_balance", "1"}},
       422, "error.company.query_mismatch / error.company.query_mismatch|field=company_id"},
      {"no target account", false, {{"stakeholder_id", cees}, {"offset_account_id", "0920"}, {"target_opening_balance", "1"}},
       400, "error.validation / Geen target_account_id opgegeven en vennoot heeft geen capital_account_id"},
      {"same accounts", false, anna_with({{"target_opening_balance", "1"}, {"target_account_id", "0920"}}), 400,
       "error.validation / target_account_id en offset_account_id moeten verschillend zijn"},
      {"year outside the calendar", false, anna_with({{"target_opening_balance", "1"}, {"fiscal_year", 300000}}), 400,
       "error.invalid_date / error.invalid_date|year=300000&month=1&day=1"},
      {"same stock accounts", true, {{"kostprijs_account_id", "3000"}, {"mutation_amount", "1"}}, 400,
       "error.validation / voorraad_account_id en kostprijs_account_id moeten verschillend zijn"},
      {"neither figure", true, Json::object(), 400,
       "error.validation / Geef mutation_amount \u00f3f target_closing_balance mee"},
      {"bad mutation", true, {{"mutation_amount", "abc"}}, 400,
       "error.validation / mutation_amount 'abc' is geen geldig getal"},
      {"bad target", true, {{"target_closing_balance", ""}}, 400,
       "error.validation / target_closing_balance '' is geen geldig getal"},
      {"unknown stock account", true, {{"voorraad_account_id", "3999"}, {"target_closing_balance", "1"}}, 400,
       "error.capital.account_missing / error.capital.account_missing|setting=voorraad_account_id&account_id=3999"},
      {"period outside the calendar", true, {{"mutation_amount", "1"}, {"fiscal_year", 300000}}, 400,
       "error.validation / Ongeldige periode/datum: 12/300000"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = c.stock_route ? stock(c.body) : correction(c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.error) << c.name;
  }
  // Checked once after the loop: a single booking by any of the refused requests would make this
  // fail.
  EXPECT_EQ(booked_since_setup(), 0);
}

TEST_F(AnnualReportCapitalTest, AClosedPeriodRefusesTheCorrectionAndLeavesNoJournal) {
  // Period 0 is where an opening correction lands and period 12 where a stock mutation goes by
  // default, so one closed period is needed for each route. The setup has already booked in period
  // 0 by now.
  close_period("acme", 2024, 0);
  close_period("acme", 2024, 12);
  const HttpResponse capital = correction({{"stakeholder_id", anna}, {"target_opening_balance", "1"},
                                           {"offset_account_id", "0920"}, {"journal_id", "NIEUW"}});
  EXPECT_EQ(capital.status, 403);
  EXPECT_EQ(error_of(capital), "error.period_closed / Period 0 of year 2024 is closed");
  EXPECT_EQ(error_of(stock({{"mutation_amount", "1"}})), "error.period_closed / Period 12 of year 2024 is closed");
  EXPECT_EQ(booked_since_setup(), 0);
  // The refused request named a journal that didn't exist. It must not be left behind, so making
  // the journal and booking the transaction have to succeed or fail together.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'NIEUW'"), 0);
}

TEST_F(AnnualReportCapitalTest, OnlyCallersWhoMayBookThereCanCorrect) {
  struct Case {
    std::string name;
    HeaderList caller;
    std::string company;
    int status;
  };
  const std::vector<Case> cases = {
      {"a client", as("kees"), "acme", 400},
      {"a read-only user", as("rita"), "acme", 403},
      {"another company", as("bea"), "beta", 403},
      {"the key of an administrator", kAcmeKey, "acme", 200},
  };
  for (const Case& c : cases) {
    // The target must differ from the 4700.00 of the setup, or the permitted caller would get a
    // no-op with status 200 and book nothing.
    const HttpResponse capital = correction({{"company_id", c.company}, {"stakeholder_id", anna},
                                             {"target_opening_balance", "5000.00"}, {"offset_account_id", "0920"}},
                                            c.caller);
    EXPECT_EQ(capital.status, c.status) << c.name << ": " << capital.body;
    const HttpResponse stocked = stock({{"company_id", c.company}, {"mutation_amount", "10"}}, c.caller);
    EXPECT_EQ(stocked.status, c.status) << c.name << ": " << stocked.body;
    // Invalid input also answers 400, so for this status the error text has to show that the
    // refusal was about permission.
    if (c.status == 400) {
      EXPECT_EQ(error_of(capital), "error.permission_denied / error.permission_denied");
    }
  }
  // Both bookings come from the administrator's key, one on each route; the three refused callers
  // add none.
  EXPECT_EQ(booked_since_setup(), 2);
}

}  // namespace
}  // namespace brevanto::testing
