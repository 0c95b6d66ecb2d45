// The budget cells over HTTP: saving one, many at once and deleting, all-or-nothing bulk
// saves, the company named in the body, and the copy of a year to another year.

#include <gtest/gtest.h>

#include "budgets_stack.h"

namespace brevanto::testing {
namespace {

using Budgets = BudgetsStack;

// The amount is a string because the API refuses a JSON number there, as the refusal table below
// shows.
Json item(const std::string& account, int month, const std::string& amount) {
  return {{"account_id", account}, {"month", month}, {"amount", amount}};
}

// Follows one year of cells through single saves, a bulk save and deletes, reading the list back
// after each stage. Cells of another year and another company stand beside it to show that neither
// is touched.
TEST_F(Budgets, SavedBulkSavedAndDeletedCellsShowInTheYearList) {
  EXPECT_EQ(get_json("/api/v1/budgets?company_id=acme&year=2025").dump(), R"({"year":2025,"items":[]})");
  cell("acme", 2025, "900", 2, "10.50", "eerste");
  // The default note is null, so this save also clears "eerste"; the list below shows the cell
  // without a note.
  cell("acme", 2025, "900", 2, "10.500");  // replaces amount and note, kept in cents
  cell("acme", 2025, "900", 3, "-4");
  cell("acme", 2024, "900", 1, "1");
  cell("default", 2025, "900", 1, "2");
  EXPECT_EQ(year_cells("acme", 2025), "900/2=10.50 900/3=-4.00");

  Json twelve = item("200", 12, "7.25");
  twelve["note"] = "dec";
  // Two of the four items are saved, which is the count in the reply. Month 13 is skipped, and the
  // blank amount deletes the stored 900/3. A single save refuses both a month 13 and an empty
  // amount.
  const Json bulk = {{"company_id", "acme"},
                     {"fiscal_year", 2025},
                     {"items", {item("1000", 1, "100"), item("1000", 13, "5"), item("900", 3, "  "), twelve}}};
  EXPECT_EQ(ok("/api/v1/budgets/bulk", bulk).dump(), R"({"status":"saved","count":2})");
  // 900/2 is not among the items and stays, so a bulk save does not replace the year. Accounts
  // sort as text: "1000", "200", "900".
  EXPECT_EQ(year_cells("acme", 2025), "1000/1=100.00 200/12=7.25:dec 900/2=10.50");

  // The second target repeats the first and the third names a month that cannot exist; both answer
  // as a real delete does, so deleting a cell that is not there is no error.
  for (const char* target : {"/api/v1/budgets/delete?company_id=acme&fiscal_year=2025&account_id=1000&month=1",
                             "/api/v1/budgets/delete?company_id=acme&fiscal_year=2025&account_id=1000&month=1",
                             "/api/v1/budgets/delete?company_id=acme&fiscal_year=2025&account_id=900&month=13"}) {
    const HttpResponse reply = client().send("DELETE", target, admin);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"status":"deleted"})");
  }
  EXPECT_EQ(year_cells("acme", 2025), "200/12=7.25:dec 900/2=10.50");
  EXPECT_EQ(year_cells("acme", 2024), "900/1=1.00");
  EXPECT_EQ(year_cells("default", 2025), "900/1=2.00");
  // Covers rows written by the single route and by the bulk route.
  EXPECT_EQ(count("SELECT COUNT(*) FROM budgets WHERE updated_at IS NULL OR updated_at = ''"), 0);
}

// Each case has one thing wrong with it, and the stored cells are compared after each.
TEST_F(Budgets, RefusedRequestsWriteNoCell) {
  cell("acme", 2025, "4000", 1, "500");
  // Joins the cells of the whole table into one text, so a write to another company or year would
  // show as well.
  const auto rows = [&] {
    return text("SELECT group_concat(company_id || fiscal_year || account_id || month || amount, ',') FROM budgets");
  };
  const auto before = rows();
  const Json good = {{"company_id", "acme"}, {"fiscal_year", 2025}};
  // The three good items come before the bad one. If the bulk save wrote as it went, 4000/1 would
  // change from 500 to 1.
  Json bad_fourth = good;
  bad_fourth["items"] = {item("4000", 1, "1"), item("4000", 2, "2"), item("4100", 3, "3"), item("4200", 4, "12,50")};
  // The bodies below are built as a chain: each copies an earlier one and changes what its case
  // needs. An edit to one therefore reaches those derived from it.
  Json one_cell = good;
  one_cell["account_id"] = "4000";
  one_cell["month"] = 13;
  one_cell["amount"] = "1";
  Json comma = one_cell;
  comma["month"] = 2;
  comma["amount"] = "1,5";
  Json empty = comma;
  empty["amount"] = "";
  Json beta = comma;
  beta["company_id"] = "beta";
  beta["amount"] = "1.5";
  // A valid body: it is refused for kees because of the role, and saved for the clerk at the end
  // of the test.
  Json acme_ok = beta;
  acme_ok["company_id"] = "acme";
  Json number_amount = acme_ok;
  number_amount["amount"] = 1.5;

  struct Case {
    const char* name;
    const HeaderList* who;
    std::string target;
    Json body;
    int status;
    std::string key;    // error_key, or "" for a plain-text refusal
    std::string error;  // the start of `error`
  };
  // The clerk's targets carry `company_id=acme`, a company the clerk may use, so the 403 must come
  // from the beta in the body. The number amount fails while the body is being read, which is why
  // its answer is plain text and not a JSON error.
  const Case cases[] = {
      {"bulk with a bad fourth amount", &admin, "/api/v1/budgets/bulk", bad_fourth, 400, "error.validation",
       "invalid amount: Invalid decimal: unknown character"},
      {"month 13", &admin, "/api/v1/budgets", one_cell, 400, "error.invalid_month", ""},
      {"decimal comma", &admin, "/api/v1/budgets", comma, 400, "error.validation",
       "invalid amount: Invalid decimal: unknown character"},
      {"an empty amount", &admin, "/api/v1/budgets", empty, 400, "error.validation",
       "invalid amount: Invalid decimal: empty"},
      {"a company the clerk may not use", &clerk, "/api/v1/budgets?company_id=acme", beta, 403, "error.access_denied",
       "error.access_denied.company"},
      {"bulk for a company the clerk may not use", &clerk, "/api/v1/budgets/bulk?company_id=acme",
       Json{{"company_id", "beta"}, {"fiscal_year", 2025}, {"items", {item("4000", 1, "1")}}}, 403,
       "error.access_denied", "error.access_denied.company"},
      {"a client may not edit budgets", &kees, "/api/v1/budgets?company_id=acme", acme_ok, 400, "error.permission_denied", ""},
      {"an amount as a number", &admin, "/api/v1/budgets", number_amount, 422, "", "Failed to deserialize"},
      {"copy onto its own year", &admin, "/api/v1/budgets/copy-from",
       Json{{"company_id", "acme"}, {"source_year", 2025}, {"target_year", 2025}}, 400, "error.validation",
       "source_year and target_year must differ"},
      {"copy with a bad multiplier", &admin, "/api/v1/budgets/copy-from",
       Json{{"company_id", "acme"}, {"source_year", 2025}, {"target_year", 2026}, {"multiplier", "1,1"}}, 400,
       "error.validation", "invalid multiplier: Invalid decimal: "},
      {"copy for a company the clerk may not use", &clerk, "/api/v1/budgets/copy-from?company_id=acme",
       Json{{"company_id", "beta"}, {"source_year", 2025}, {"target_year", 2026}}, 403, "error.access_denied",
       "error.access_denied.company"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse reply = post(c.target, c.body, *c.who);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // A plain-text refusal is not parsed as JSON; only its start is compared.
    if (c.key.empty()) {
      EXPECT_EQ(reply.body.rfind(c.error, 0), 0u) << reply.body;
    } else {
      const Json error = body_of(reply);
      ASSERT_TRUE(error.is_object()) << reply.body;
      EXPECT_EQ(error.value("error_key", ""), c.key) << reply.body;
      // An empty `c.error` matches any text, so those cases check the key only.
      EXPECT_EQ(error.value("error", "").rfind(c.error, 0), 0u) << reply.body;
    }
    EXPECT_EQ(rows(), before);
  }
  const HttpResponse month = post("/api/v1/budgets", one_cell, admin);
  // The parameter is a string, although the request sent the month as a number.
  EXPECT_EQ(body_of(month)["error_params"].dump(), R"({"month":"13"})");

  // The clerk edits the budgets of the company linked to them.
  EXPECT_EQ(post("/api/v1/budgets?company_id=acme", acme_ok, clerk).status, 200);
  // The clerk's 4000/2 is added and 4000/1 still has its first amount.
  EXPECT_EQ(year_cells("acme", 2025), "4000/1=500.00 4000/2=1.50");
}

// Copies 2024 to a year that has cells, first keeping them and then overwriting, and at last to an
// empty year without a multiplier.
TEST_F(Budgets, CopyScalesRoundsAndKeepsOrReplacesTheTargetYear) {
  cell("acme", 2024, "4000", 1, "1200", "huur");
  // Stored directly because the API would round to cents, and the extra decimals are what the
  // rounding checks need.
  stored_cell("acme", 2024, "4000", 2, "100.005");
  stored_cell("acme", 2024, "8000", 1, "0.135");
  cell("acme", 2025, "4000", 1, "999");
  cell("acme", 2025, "7000", 3, "50");
  const Json copy = {{"company_id", "acme"}, {"source_year", 2024}, {"target_year", 2025}, {"multiplier", "1.1"}};

  // Three source cells, two copied: 4000/1 already exists in 2025 and keeps its 999.
  EXPECT_EQ(ok("/api/v1/budgets/copy-from", copy).dump(),
            R"({"status":"copied","source_year":2024,"target_year":2025,"source_count":3,"copied":2,"multiplier":"1.1"})");
  // 100.005 x 1.1 = 110.0055 becomes 110.01, and 0.135 x 1.1 = 0.1485 becomes 0.15.
  EXPECT_EQ(year_cells("acme", 2025), "4000/1=999.00 4000/2=110.01 7000/3=50.00 8000/1=0.15");

  Json replace = copy;
  replace["overwrite"] = true;
  EXPECT_EQ(ok("/api/v1/budgets/copy-from", replace)["copied"], 3);
  // Overwriting replaces the whole target year, not just matching cells: 7000/3 has no source cell
  // and is gone. 1200 x 1.1 = 1320.00, and the note comes along.
  EXPECT_EQ(year_cells("acme", 2025), "4000/1=1320.00:huur 4000/2=110.01 8000/1=0.15");

  const Json plain = {{"company_id", "acme"}, {"source_year", 2024}, {"target_year", 2026}, {"multiplier", "  "}};
  // A blank multiplier counts as 1.
  EXPECT_EQ(ok("/api/v1/budgets/copy-from", plain)["multiplier"], "1");
  // Halves round to the even cent: 100.005 goes down to 100.00 and 0.135 goes up to 0.14. Amounts
  // are rounded even when the multiplier is 1.
  EXPECT_EQ(year_cells("acme", 2026), "4000/1=1200.00:huur 4000/2=100.00 8000/1=0.14");
  // The source year keeps its extra decimals; only the copies are rounded.
  EXPECT_EQ(year_cells("acme", 2024), "4000/1=1200.00:huur 4000/2=100.005 8000/1=0.135");
}

TEST_F(Budgets, ACopyThatFailsPartWayLeavesTheTargetYearAsItWas) {
  cell("acme", 2024, "4000", 1, "100");
  // Ten times this amount is out of range. Cells that copy without trouble stand on both sides of
  // it, so a partial write would show.
  stored_cell("acme", 2024, "4000", 2, "79228162514264337593543950335");
  cell("acme", 2024, "4000", 3, "100");
  cell("acme", 2025, "7000", 3, "50");
  const Json copy = {{"company_id", "acme"},  {"source_year", 2024}, {"target_year", 2025},
                     {"multiplier", "10"},    {"overwrite", true}};
  const HttpResponse reply = post("/api/v1/budgets/copy-from", copy, admin);
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(body_of(reply).value("error_key", ""), "error.budgets.amount_out_of_range");
  // With `overwrite` set, the old cells have to make way for the copy. That 7000/3 is still there
  // shows that its removal is undone along with the failed copy.
  EXPECT_EQ(year_cells("acme", 2025), "7000/3=50.00");
}

TEST_F(Budgets, VarianceComparesBudgetsWithPostedAmountsPerMonth) {
  account("acme", "1000", "Bank", core::AccountType::Balance);
  account("acme", "4000", "Huur", core::AccountType::ProfitLoss);
  account("acme", "8000", "Omzet", core::AccountType::ProfitLoss);
  account("acme", "900", "Klein", core::AccountType::ProfitLoss);
  cell("acme", 2025, "4000", 1, "1000");
  cell("acme", 2025, "4000", 2, "1000");
  cell("acme", 2025, "4000", 3, "1000.50");
  cell("acme", 2025, "8000", 1, "5000");
  // 9999 is not in the chart, but its budget alone is enough for a row, with an empty description.
  cell("acme", 2025, "9999", 1, "10");
  cell("acme", 2025, "900", 3, "50");
  cell("acme", 2024, "4000", 1, "1");
  book("acme", 2025, 1, {{"4000", 'D', "1200"}, {"1000", 'C', "1200"}});
  // Booked twice, so the month has to add up: 250.50 + 250.50 = 501.00.
  book("acme", 2025, 2, {{"4000", 'D', "250.50"}, {"1000", 'C', "250.50"}});
  book("acme", 2025, 2, {{"4000", 'D', "250.50"}, {"1000", 'C', "250.50"}});
  // A credit on a cost account makes the month negative: -100 against a budget of 1000.50 gives a
  // variance of 1100.50.
  book("acme", 2025, 3, {{"1000", 'D', "100"}, {"4000", 'C', "100"}});
  book("acme", 2025, 1, {{"1000", 'D', "6000"}, {"8000", 'C', "6000"}});
  // A debit on revenue counts against it, so February shows -500.
  book("acme", 2025, 2, {{"8000", 'D', "500"}, {"1000", 'C', "500"}});
  // The line has both 100 and 80. The 80 is what counts as actual, and the bank leg balances
  // against it.
  book("acme", 2025, 3, {{"900", 'D', "100", std::nullopt, "80"}, {"1000", 'C', "80"}});
  // Left out: the opening period, a held-back booking, another year, an id outside the chart.
  book("acme", 2025, 0, {{"4000", 'D', "999"}, {"1000", 'C', "999"}});
  // Held back, so neither leg counts: the bank's March stays at 100 - 80 = 20.
  book("acme", 2025, 3, {{"4000", 'D', "777"}, {"1000", 'C', "777"}}, /*posted=*/false);
  book("acme", 2024, 1, {{"4000", 'D', "333"}, {"1000", 'C', "333"}});
  // 4999 has no budget and no place in the chart, so it gets no row. The bank leg still counts:
  // January is -1200 + 6000 - 1 = 4799.
  book("acme", 2025, 1, {{"4999", 'D', "1"}, {"1000", 'C', "1"}});

  const Json variance = get_json("/api/v1/budgets/variance?company_id=acme&year=2025");
  EXPECT_EQ(variance["year"], 2025);
  std::vector<std::string> ids;
  for (const Json& i : variance["items"]) ids.push_back(i["account_id"]);
  // Sorted as text, so "900" comes after "8000" and before "9999".
  EXPECT_EQ(ids, (std::vector<std::string>{"1000", "4000", "8000", "900", "9999"}));

  // account: description, then per month 1..12 "budget/actual/variance", then the totals.
  const auto shape = [](const Json& i) {
    // Amounts are read as strings, so the comparisons below also fix their number of decimals: 0,
    // 1200 and 501.00 each keep their own scale.
    std::string out = i["description"].get<std::string>() + ":";
    for (const Json& m : i["months"]) {
      out += " " + std::to_string(m["month"].get<int>()) + "=" + m["budget"].get<std::string>() + "/" +
             m["actual"].get<std::string>() + "/" + m["variance"].get<std::string>();
    }
    return out + " | " + i["budget_total"].get<std::string>() + "/" + i["actual_total"].get<std::string>() + "/" +
           i["variance_total"].get<std::string>();
  };
  // Months without budget or postings are still listed, so each account has twelve entries.
  const std::string rest = " 4=0/0/0 5=0/0/0 6=0/0/0 7=0/0/0 8=0/0/0 9=0/0/0 10=0/0/0 11=0/0/0 12=0/0/0";
  EXPECT_EQ(shape(variance["items"][0]),
            "Bank: 1=0/4799/-4799 2=0/-1001.00/1001.00 3=0/20/-20" + rest + " | 0/3818.00/-3818.00");
  // Variance is budget minus actual, so a positive figure is room left: 1000.00 - 501.00 = 499.00
  // in February. The totals add up the months: 1200 + 501.00 - 100 = 1601.00.
  EXPECT_EQ(shape(variance["items"][1]),
            "Huur: 1=1000.00/1200/-200.00 2=1000.00/501.00/499.00 3=1000.50/-100/1100.50" + rest +
                " | 3000.50/1601.00/1399.50");
  EXPECT_EQ(shape(variance["items"][2]),
            "Omzet: 1=5000.00/6000/-1000.00 2=0/-500/500 3=0/0/0" + rest + " | 5000.00/5500/-500.00");
  EXPECT_EQ(shape(variance["items"][3]), "Klein: 1=0/0/0 2=0/0/0 3=50.00/80/-30.00" + rest + " | 50.00/80/-30.00");
  EXPECT_EQ(shape(variance["items"][4]), ": 1=10.00/0/10.00 2=0/0/0 3=0/0/0" + rest + " | 10.00/0/10.00");

  // The filter only narrows the list; the row equals the one in the full answer.
  const Json one = get_json("/api/v1/budgets/variance?company_id=acme&year=2025&account_id=900");
  ASSERT_EQ(one["items"].size(), 1u);
  EXPECT_EQ(shape(one["items"][0]), shape(variance["items"][3]));
  // An empty `account_id` is a filter that matches no account, unlike leaving the parameter out.
  EXPECT_EQ(get_json("/api/v1/budgets/variance?company_id=acme&year=2025&account_id=").dump(),
            R"({"year":2025,"items":[]})");
  // The year is required: without it the query is refused in plain text.
  const HttpResponse no_year = get("/api/v1/budgets/variance?company_id=acme");
  EXPECT_EQ(no_year.status, 400);
  EXPECT_EQ(no_year.body.rfind("Failed to deserialize query string: ", 0), 0u) << no_year.body;
}

}  // namespace
}  // namespace brevanto::testing
