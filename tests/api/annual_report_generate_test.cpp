// The annual report's data set over HTTP, on the two years of annual_report_data_stack.h.
// Assets: Bureau (no category, 2023-03-15) and Laptop (Inventaris, 2024-03-15), 1200.00 each,
// linear over 5 years; a third with a day-first date is left out. Partners: Anna takes 60 % and
// 100.00 interest from the profit share of 2024; Bram his own 40.00 % and 4 % of his opening.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "annual_report_data_stack.h"
#include "core/clock.h"
#include "support/scoped_zone.h"

namespace brevanto::testing {
namespace {

// Requests a fiscal year's report as JSON and compares it with figures worked out by hand. The
// fixture's constructor runs anew for each test and has the ledger, layout and bookings in place
// before the body starts, so changing one entry there moves expected amounts in several tests. A
// test first adds what it needs, over HTTP or straight in the database, then fetches the document
// with report(), or with generate() where a refusal is expected. tree_text, pair_text and keys_of
// reduce parts of the answer to short text or key lists. Amounts stay strings throughout, so their
// decimals count: 0 and 0.00 are different results.
class AnnualReportGenerateTest : public AnnualReportDataStack {};

// Both members must be JSON strings: get<std::string>() throws on a number, so this also holds the
// report to sending amounts as text.
std::string pair_text(const Json& pair) {
  return pair["current"].get<std::string>() + "/" + pair["previous"].get<std::string>();
}

// "label current/previous[ calculated][ +result]: account current/previous, ...[, result
// current/previous] | ... = totals".
std::string tree_text(const Json& tree) {
  // Sections and accounts are written in the order they arrive, so comparing the text checks the
  // sorting as well as the amounts.
  std::string out;
  for (const Json& s : tree["sections"]) {
    out += (out.empty() ? "" : " | ") + s["label"].get<std::string>() + " " + s["current_total"].get<std::string>() +
           "/" + s["previous_total"].get<std::string>();
    if (s["calculated"].get<bool>()) out += " calculated";
    // The mark depends on the member being present, not just on its value. A member sent as false
    // would show as " ?", so an expected text without a mark proves the member is absent.
    if (s.contains("post_result_destination")) out += s["post_result_destination"].get<bool>() ? " +result" : " ?";
    std::string lines;
    for (const Json& a : s["accounts"]) {
      lines += (lines.empty() ? ": " : ", ") + a["account_id"].get<std::string>() + " " +
               a["current"].get<std::string>() + "/" + a["previous"].get<std::string>();
    }
    // The result comes after the accounts and counts in the section's total, though it is no
    // account: 6300.00 + 4800.00 + 3307.89 = 14407.89. In a section without accounts it opens the
    // list itself.
    if (s.contains("year_result")) lines += (lines.empty() ? ": result " : ", result ") + pair_text(s["year_result"]);
    out += lines;
  }
  return out + " = " + tree["total_current"].get<std::string>() + "/" + tree["total_previous"].get<std::string>();
}

// Gives the keys in the order the object holds them. The expected lists are not alphabetical, so
// they match only while Json keeps the order in which members were written.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The balances are those of one fiscal year's own entries, with the period 0 entry bringing in the
// past. Account 1300 has 5000.00 opening + 8000.00 = 13000.00 in 2024; adding 2023's bookings on
// top would count the same 5000.00 twice. Credit balances show as positive under liabilities and
// revenue, debit balances under assets and costs.
TEST_F(AnnualReportGenerateTest, SectionsCarryTheSignedBalancesOfBothYearsAndTheResultsFollow) {
  const Json doc = report("fiscal_year=2024");
  EXPECT_EQ(tree_text(doc["balance"]["assets"]),
            "Materiele vaste activa 1000.00/0: 0100 1000.00/0 | "
            "Vlottende activa 18857.89/14050.00: 1300 13000.00/5000.00, 1000 5857.89/9050.00 = 19857.89/14050.00");
  // The year's result stands in equity, unmarked: it is not appropriated.
  EXPECT_EQ(tree_text(doc["balance"]["liabilities"]),
            "Eigen Vermogen 14407.89/12050.00: 0900 6300.00/6000.00, 0950 4800.00/4000.00, result 3307.89/2050.00 | "
            "Totaal 0/0 calculated | "
            "Kortlopende schulden 5450.00/2450.00: 1600 5450.00/2450.00, 9995 0/0 = 19857.89/14500.00");
  const Json& pl = doc["profit_loss"];
  EXPECT_EQ(tree_text(pl["revenue"]),
            "Netto-omzet 8400.00/5000.00: 4900 400.00/0, 8000 8000.00/5000.00 = 8400.00/5000.00");
  // Costs are positive here and are subtracted later, when the margin and the operating result are
  // formed.
  EXPECT_EQ(tree_text(pl["cost_of_sales"]),
            "Kostprijs van de omzet 3000.00/2000.00: 7000 3000.00/2000.00 = 3000.00/2000.00");
  // The rent booked as "1500" comes out with two decimals, while an account without lines in a
  // year gives a bare 0, as 4400 does for 2023.
  EXPECT_EQ(tree_text(pl["expenses"]), "Bedrijfskosten 2100.00/1000.00: 4000 1500.00/1000.00, 4400 200.00/0, "
                                       "4800 100.00/0, 9990 300.00/0 = 2100.00/1000.00");
  // 10.005 and -2.115 round half to even to 10.00 and -2.12; their exact sum 7.890 to 7.89.
  EXPECT_EQ(tree_text(pl["financial"]),
            "Financiele baten en lasten 7.89/50.00: 9000 10.00/50.00, 9100 -2.12/0 = 7.89/50.00");
  // 8400.00 - 3000.00 for 2024 and 5000.00 - 2000.00 for 2023.
  EXPECT_EQ(pair_text(pl["gross_margin"]), "5400.00/3000.00");
  // The margin less the expenses: 5400.00 - 2100.00 and 3000.00 - 1000.00.
  EXPECT_EQ(pair_text(pl["operating_result"]), "3300.00/2000.00");
  // The financial area is signed, so it is added: 3300.00 + 7.89 and 2000.00 + 50.00. These are
  // the same amounts that stand as the result in equity above.
  EXPECT_EQ(pair_text(pl["result_before_tax"]), "3307.89/2050.00");

  // 2023's tax is no part of the result before tax, and its account stands in no section the
  // report reads: that year stays off by exactly the tax, which the report names.
  EXPECT_EQ(doc["balance"]["check"].dump(),
            R"({"assets_current":"19857.89","liabilities_current":"19857.89","assets_previous":"14050.00",)"
            R"("liabilities_previous":"14500.00","diff_current":"0.00","diff_previous":"-450.00",)"
            R"("balanced_current":true,"balanced_previous":false})");
  // The query did not name the flag, so the document states its default.
  EXPECT_EQ(doc["balance"]["post_result_destination"], false);
  // Account 9500 is listed for its 2023 amount alone, with 0 for the year in which it has no
  // bookings. It is listed although it is mapped, because its section hangs under pl_tax.
  EXPECT_EQ(doc["unmapped_accounts"].dump(),
            R"({"accounts":[{"account_id":"9500","description":"Vennootschapsbelasting","current":"0",)"
            R"("previous":"450.00"}],"total_current":"0","total_previous":"450.00"})");

  // The first account is 4900 although the fixture mapped 8000 before it: with equal sort_order
  // the account number decides.
  const Json& line = pl["revenue"]["sections"][0]["accounts"][0];
  EXPECT_EQ(line.dump(), R"({"account_id":"4900","description":"Resultaat Huidig Boekjaar","sub_label":null,)"
                         R"("current":"400.00","previous":"0"})");
}

// Setting the flag changes the mark on the section and the flag in the document, not the amounts.
// The expected text differs from the one without the flag only by " +result".
TEST_F(AnnualReportGenerateTest, TheResultInEquityBalancesTheYearWhoseBooksAreComplete) {
  const Json doc = report("fiscal_year=2024&post_result_destination=true");
  EXPECT_EQ(tree_text(doc["balance"]["liabilities"]),
            "Eigen Vermogen 14407.89/12050.00 +result: 0900 6300.00/6000.00, 0950 4800.00/4000.00, "
            "result 3307.89/2050.00 | Totaal 0/0 calculated | Kortlopende schulden 5450.00/2450.00: "
            "1600 5450.00/2450.00, 9995 0/0 = 19857.89/14500.00");
  // Appropriated or not, the amounts are the same.
  EXPECT_EQ(doc["balance"]["check"], report("fiscal_year=2024")["balance"]["check"]);
  EXPECT_EQ(doc["balance"]["post_result_destination"], true);
  // The two result members come after the accounts. Other sections do not carry them, so a reader
  // has to test for their presence.
  EXPECT_EQ(keys_of(doc["balance"]["liabilities"]["sections"][0]),
            (std::vector<std::string>{"id", "label", "show_detail", "calculated", "current_total", "previous_total",
                                      "accounts", "year_result", "post_result_destination"}));

  // Only a label of exactly "eigen vermogen" (ASCII case aside) receives it.
  send("PUT", path("sections/update"),
       {{"company_id", "acme"}, {"id", doc["balance"]["liabilities"]["sections"][0]["id"]}, {"label", "Eigen vermogen "}});
  const Json trailing = report("fiscal_year=2024&post_result_destination=true");
  // The trailing space is enough to miss the match, and no other section takes the result instead.
  EXPECT_FALSE(trailing["balance"]["liabilities"]["sections"][0].contains("post_result_destination"));
  // The liabilities are now 11100.00 + 5450.00 = 16550.00 against assets of 19857.89, so the
  // difference is exactly the result that found no place.
  EXPECT_EQ(trailing["balance"]["check"]["diff_current"], "3307.89");

  // Of two such sections the first holds it: the second would count the result twice.
  const std::int64_t first = section("balance_liabilities", "EIGEN vermogen");
  // The same label in another letter case, added later. The section renamed above keeps its
  // trailing space and so does not compete with these two.
  section("balance_liabilities", "eigen vermogen");
  const Json twice = report("fiscal_year=2024&post_result_destination=true");
  for (const Json& s : twice["balance"]["liabilities"]["sections"]) {
    // Checks both directions: the first section has the result and each of the others lacks it.
    EXPECT_EQ(s.contains("year_result"), s["id"] == first) << s.dump();
  }
  // The two new sections have no accounts, so moving the result into one of them brings the totals
  // back to those of the first report.
  EXPECT_EQ(twice["balance"]["check"], doc["balance"]["check"]);
}

TEST_F(AnnualReportGenerateTest, ExcludedResultAccountsLeaveTheProfitAndLossOnly) {
  // The rules have to be stored before the report is requested. The last one would take the rent
  // on 4000 if rules leaked between companies, so 4000 staying in the expenses below is what
  // proves it has no effect.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope) VALUES "
                   // The company's own keyword adds to the global rules ...
                   "('company', 'acme', 'keyword', 'DIVERSEN', 'pl_all'), "
                   // ... but cannot switch the global prefix 999 off for its result accounts,
                   "('company', 'acme', 'prefix', '999', 'balance_all'), "
                   // and another company's rule plays no part.
                   "('company', 'beta', 'prefix', '40', 'pl_all')");
  const Json doc = report("fiscal_year=2024&exclude_result_accounts=true");
  const Json& pl = doc["profit_loss"];
  // The global keyword "resultaat huidig" takes 4900 after full lower-casing, the prefix 999 takes 9990.
  EXPECT_EQ(tree_text(pl["revenue"]), "Netto-omzet 8000.00/5000.00: 8000 8000.00/5000.00 = 8000.00/5000.00");
  // 4800 goes by the company's keyword, which matches "Diversen" despite its capitals, and 9990 by
  // the global prefix: 2100.00 - 100.00 - 300.00 = 1700.00.
  EXPECT_EQ(tree_text(pl["expenses"]),
            "Bedrijfskosten 1700.00/1000.00: 4000 1500.00/1000.00, 4400 200.00/0 = 1700.00/1000.00");
  EXPECT_EQ(tree_text(pl["cost_of_sales"]),
            "Kostprijs van de omzet 3000.00/2000.00: 7000 3000.00/2000.00 = 3000.00/2000.00");
  // A filtered area is totalled from its lines as written: 10.00 - 2.12.
  EXPECT_EQ(tree_text(pl["financial"]),
            "Financiele baten en lasten 7.88/50.00: 9000 10.00/50.00, 9100 -2.12/0 = 7.88/50.00");
  // 8000.00 - 3000.00, now without the 400.00 of account 4900.
  EXPECT_EQ(pair_text(pl["gross_margin"]), "5000.00/3000.00");
  // Equal to the unfiltered figure by coincidence of the bookings: 400.00 of revenue and 100.00 +
  // 300.00 of expenses dropped out together. The margin above is what shows that the filter
  // worked.
  EXPECT_EQ(pair_text(pl["operating_result"]), "3300.00/2000.00");
  // 3300.00 + 7.88, a cent below the unfiltered 3307.89, because the financial lines are rounded
  // before they are added.
  EXPECT_EQ(pair_text(pl["result_before_tax"]), "3307.88/2050.00");
  // The balance is never filtered: 9995 matches both global rules and stays. Only the result in
  // equity follows the statement.
  const Json plain = report("fiscal_year=2024");
  EXPECT_EQ(doc["balance"]["assets"], plain["balance"]["assets"]);
  // The equity result is the filtered 3307.88, so the liabilities total ends a cent lower too,
  // while the account balances are the same as without the filter.
  EXPECT_EQ(tree_text(doc["balance"]["liabilities"]),
            "Eigen Vermogen 14407.88/12050.00: 0900 6300.00/6000.00, 0950 4800.00/4000.00, result 3307.88/2050.00 | "
            "Totaal 0/0 calculated | "
            "Kortlopende schulden 5450.00/2450.00: 1600 5450.00/2450.00, 9995 0/0 = 19857.88/14500.00");
}

// Covers both sources of a partner's terms: Anna has a profit share for the year, which goes
// before her own 50.00 %, and Bram has none, so his own percentage and interest rate apply.
// Closing is opening - withdrawals + deposits + interest + share: 6800.00 - 500.00 + 100.00 +
// 1984.73 = 8384.73 for Anna, 4800.00 + 192.00 + 1323.16 = 6315.16 for Bram.
TEST_F(AnnualReportGenerateTest, PartnersTakeTheirShareOfTheResultAndAssetsTheirMovements) {
  const std::string anna = partner("Anna", {{"capital_account_id", "0900"}, {"share_pct", "50.00"}});
  const std::string bram =
      partner("Bram", {{"capital_account_id", "0950"}, {"share_pct", "40.00"}, {"interest_rate_pct", "4"}, {"sort_order", 1}});
  const HttpResponse share = write("POST", "profit-shares", {{"stakeholder_id", anna}, {"fiscal_year", 2024},
                                                              {"share_pct", "60"}, {"fixed_interest_amount", "100.00"}});
  ASSERT_EQ(share.status, 200) << share.body;
  // 1200.00 over 60 months is 20.00 a month, and the month of purchase counts: March to December
  // gives 10 months, 200.00. Laptop is created before Bureau but listed after it, since its
  // purchase date is later.
  asset("Laptop", "2024-03-15", "1200.00", {{"category", "Inventaris"}, {"depreciation_years", 5}});
  const std::string bureau = asset("Bureau", "2023-03-15", "1200.00", {{"depreciation_years", 5}});
  // Written straight into the table to get a date that does not read. The report skips such an
  // asset, whereas the depreciation schedule refuses the whole request over an unreadable date.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price) "
                   "VALUES ('kapot', 'acme', 'Kapot', '15-03-2023', '500.00')");

  const Json doc = report("fiscal_year=2024");
  // 3307.890 x 60 / 100 = 1984.734 and x 40.00 / 100 = 1323.156; Bram's interest 4800.00 x 4 %.
  EXPECT_EQ(doc["stakeholders"].dump(),
            R"([{"id":")" + anna + R"(","name":"Anna","role":"partner","share_pct":"60","capital_account_id":"0900",)"
            R"("current_account_id":null,"interest_rate_pct":"0","capital_mutation":{"opening_balance":"6800.00",)"
            R"("withdrawals":"500.00","deposits":"0","interest":"100.00","share_of_result":"1984.73",)"
            R"("closing_balance":"8384.73"}},)"
            R"({"id":")" + bram + R"(","name":"Bram","role":"partner","share_pct":"40.00","capital_account_id":"0950",)"
            R"("current_account_id":null,"interest_rate_pct":"4","capital_mutation":{"opening_balance":"4800.00",)"
            R"("withdrawals":"0","deposits":"0","interest":"192.00","share_of_result":"1323.16",)"
            R"("closing_balance":"6315.16"}}])");

  // Depreciation is negative in the categories and positive in the asset lines, so cost and
  // depreciation add up to book value: 1200.00 - 440.00 = 760.00 for Bureau. An asset without a
  // category falls under "Overig", and the percentage is 100 / 5 years = 20.
  const Json& categories = doc["fixed_assets"]["categories"];
  EXPECT_EQ(categories.dump(),
            R"([{"name":"Inventaris","opening_cost":"0","opening_depreciation":"0","opening_book_value":"0",)"
            R"("additions":"1200.00","disposals":"0","depreciation_this_year":"-200.00","closing_cost":"1200.00",)"
            R"("closing_depreciation":"-200.00","closing_book_value":"1000.00","depreciation_pct":20},)"
            R"({"name":"Overig","opening_cost":"1200.00","opening_depreciation":"-200.00","opening_book_value":"1000.00",)"
            R"("additions":"0","disposals":"0","depreciation_this_year":"-240.00","closing_cost":"1200.00",)"
            R"("closing_depreciation":"-440.00","closing_book_value":"760.00","depreciation_pct":20}])");
  const Json& assets = doc["fixed_assets"]["assets"];
  // Stops the test here if the asset with the unreadable date came through, before the lines are
  // read by index.
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].dump(),
            R"({"asset_id":")" + bureau + R"(","description":"Bureau","category":null,"purchase_date":"2023-03-15",)"
            R"("purchase_price":"1200.00","residual_value":"0.00","depreciation_method":"linear",)"
            R"("depreciation_years":5,)"
            R"("disposed_date":null,"depreciation_this_year":"240.00","accumulated_depreciation":"440.00",)"
            R"("book_value_end_of_year":"760.00","fully_depreciated":false})");
  EXPECT_EQ(assets[1]["description"], "Laptop");
  EXPECT_EQ(assets[1]["depreciation_this_year"], "200.00");

  // The farthest years answer at once: the schedule stops where the useful life ends.
  const Json far = report("fiscal_year=2000000000");
  EXPECT_EQ(far["previous_year"], 1999999999);
  // Index 1 is "Overig", holding Bureau. It was written off long before this year, so it already
  // opens at 0.00.
  EXPECT_EQ(far["fixed_assets"]["categories"][1]["opening_book_value"], "0.00");
  for (const Json& a : far["fixed_assets"]["assets"]) {
    EXPECT_EQ(a["accumulated_depreciation"], "1200.00") << a["description"];
    EXPECT_EQ(a["fully_depreciated"], true) << a["description"];
  }
}

TEST_F(AnnualReportGenerateTest, TheDocumentKeepsItsMemberOrderAndStampsTheLocalTime) {
  // This one text appears twice in the document: among the texts and as the top-level legal_form.
  send("POST", path("texts"), {{"company_id", "acme"}, {"key", "legal_form"}, {"value", "vof"}});
  send("POST", path("texts"), {{"company_id", "acme"}, {"key", "business_activity"}, {"value", "Handel"}});
  set_setting("acme", "company_size", "middelgroot");
  // The zone and the clock below are not handed to anything; they act by being in scope, so both
  // must exist before the report is requested and live until it has answered.
  const ScopedZone zone("Europe/Amsterdam");
  core::FixedClock clock(core::Timestamp(std::chrono::milliseconds(1'719'828'000'250)));  // 2024-07-01T10:00:00.250Z

  // A query parameter the report does not know is ignored, not refused.
  const Json doc = report("fiscal_year=2024&extra=ignored");
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"company_id", "company_name", "company_city", "legal_form",
                                                     "company_size", "fiscal_year", "previous_year", "generated_at",
                                                     "balance", "profit_loss", "texts", "stakeholders", "fixed_assets",
                                                     "unmapped_accounts", "guessed_accounts"}));
  // 10:00:00.250 UTC is 12:00 in Amsterdam, where summer time in July makes the offset +02:00. The
  // milliseconds are kept.
  EXPECT_EQ(doc["generated_at"], "2024-07-01T12:00:00.250+02:00");
  EXPECT_EQ(doc["company_id"], "acme");
  EXPECT_EQ(doc["company_name"], "Acme VOF");
  EXPECT_EQ(doc["company_city"], "Utrecht");
  EXPECT_EQ(doc["legal_form"], "vof");
  EXPECT_EQ(doc["company_size"], "middelgroot");
  EXPECT_EQ(doc["fiscal_year"], 2024);
  EXPECT_EQ(doc["previous_year"], 2023);
  // The texts come out by key, not in the order they were stored: legal_form was sent first.
  EXPECT_EQ(doc["texts"].dump(), R"({"business_activity":"Handel","legal_form":"vof"})");
  EXPECT_EQ(keys_of(doc["balance"]),
            (std::vector<std::string>{"assets", "liabilities", "post_result_destination", "check"}));
  EXPECT_EQ(keys_of(doc["profit_loss"]),
            (std::vector<std::string>{"revenue", "cost_of_sales", "gross_margin", "expenses", "operating_result",
                                      "financial", "result_before_tax"}));
  EXPECT_EQ(keys_of(doc["profit_loss"]["revenue"]),
            (std::vector<std::string>{"parent", "sections", "total_current", "total_previous"}));
  EXPECT_EQ(doc["profit_loss"]["revenue"]["parent"], "pl_revenue");
  EXPECT_EQ(keys_of(doc["fixed_assets"]), (std::vector<std::string>{"categories", "assets"}));

  // A company without a row or a layout still has its document.
  const Json empty = report("fiscal_year=2024&company_id=ghost");
  // Without a company row the id serves as the name, the city and legal form are empty, and the
  // size falls back to "klein".
  EXPECT_EQ(empty["company_name"], "ghost");
  EXPECT_EQ(empty["company_city"], "");
  EXPECT_EQ(empty["legal_form"], "");
  EXPECT_EQ(empty["company_size"], "klein");
  EXPECT_EQ(empty["profit_loss"]["expenses"].dump(),
            R"({"parent":"pl_expenses","sections":[],"total_current":"0","total_previous":"0"})");
  EXPECT_EQ(pair_text(empty["profit_loss"]["result_before_tax"]), "0/0");
  // Nothing against nothing counts as balanced.
  EXPECT_EQ(empty["balance"]["check"]["balanced_current"], true);
  EXPECT_EQ(empty["balance"]["check"]["balanced_previous"], true);
  EXPECT_EQ(empty["unmapped_accounts"].dump(), R"({"accounts":[],"total_current":"0","total_previous":"0"})");
}

// A query that cannot be parsed is answered in plain text, while a year that parses but cannot be
// reported gets the JSON error with its key and parameters. Clients have to expect both forms.
TEST_F(AnnualReportGenerateTest, QueriesThatDoNotReadAreRefusedAsPlainTextAndYearsNeverWrap) {
  const std::string refused = "Failed to deserialize query string: ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "missing field `fiscal_year`"},
      {"fiscal_year=2024.5", "invalid digit found in string"},
      {"fiscal_year=2147483648", "number too large to fit in target type"},
      {"fiscal_year=2024&fiscal_year=2024", "duplicate field `fiscal_year`"},
      {"fiscal_year=2024&exclude_result_accounts=1", "provided string was not `true` or `false`"},
      {"fiscal_year=2024&exclude_result_accounts=TRUE", "provided string was not `true` or `false`"},
      {"fiscal_year=2024&post_result_destination=yes", "provided string was not `true` or `false`"},
  };
  // The cases include a repeated field, refused even when both values agree, and flags, which
  // accept only the exact lower-case words.
  for (const auto& [query, message] : cases) {
    const HttpResponse reply = generate(query);
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_EQ(reply.body, refused + message) << query;
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8") << query;
  }

  // The year before the first 32-bit year is no fiscal year.
  const HttpResponse first = generate("fiscal_year=-2147483648");
  EXPECT_EQ(first.status, 400);
  // The year before is worked out in a wider type: -2147483648 - 1 stays -2147483649 in the
  // message. Wrapped to 32 bits it would become 2147483647 and pass as a real year.
  EXPECT_EQ(error_of(first), "error.invalid_date / error.invalid_date|year=-2147483649&month=1&day=1");
  EXPECT_EQ(body_of(first)["error_params"], Json({{"year", "-2147483649"}, {"month", "1"}, {"day", "1"}}));
  // The largest year is accepted, since the report only looks one year back from it.
  EXPECT_EQ(report("fiscal_year=2147483647")["previous_year"], 2147483646);
}

// One bad mapping refuses the document rather than dropping a line, which would leave the totals
// short without a sign of it.
TEST_F(AnnualReportGenerateTest, AMappingToAnAccountTheLedgerLacksFailsTheWholeDocument) {
  // Inserted directly so that the mapping exists without its ledger account. The SELECT finds the
  // one expenses section of the fixture, so a single row is added.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) "
                   "SELECT id, 'acme', '4444' FROM annual_report_sections WHERE company_id = 'acme' AND parent = 'pl_expenses'");
  const HttpResponse reply = generate("fiscal_year=2024");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(error_of(reply), "error.not_found / LedgerAccount '4444' not found");
}

}  // namespace
}  // namespace brevanto::testing
