// Depreciation over HTTP: the schedule of a year (its figures, disposals, residuals, methods,
// the farthest year, amounts beyond the decimal range) and the yearly posting (the entry, the
// rerun, nothing to book, the refusals, and two requests at once booking the year once).

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "annual_report_stack.h"

namespace brevanto::testing {
namespace {

class AnnualReportDepreciationTest : public AnnualReportStack {
 protected:
  // The depreciation accounts the entries below book onto: the defaults and an asset's own.
  AnnualReportDepreciationTest() { add_accounts({"4410", "0410", "44400", "00400"}); }

  // The line of the asset in the year's schedule.
  Json line_of(const Json& schedule, const std::string& id) const {
    for (const Json& line : schedule["schedule"]) {
      if (line["asset_id"] == id) return line;
    }
    ADD_FAILURE() << "no line of " << id << " in " << schedule.dump();
    return Json::object();
  }
  // "this accumulated book-value months", and " written off" when it is.
  static std::string figures(const Json& line) {
    return line.value("depreciation_this_year", "?") + " " + line.value("accumulated_depreciation", "?") + " " +
           line.value("book_value_end_of_year", "?") + " " + std::to_string(line.value("months_in_year", -1)) +
           (line.value("fully_depreciated", false) ? " written off" : "");
  }
  // An asset as an older release could store it, written behind the server's back (the members
  // as its columns, a description among them); its id.
  std::string stored_asset(const Json& members) const {
    const std::string id = "old-" + std::to_string(++stored_assets_);
    std::string columns = "id, company_id";
    std::string values = "'" + id + "', 'acme'";
    for (const auto& [name, value] : members.items()) {
      columns += ", " + name;
      values += ", " + (value.is_string() ? "'" + value.get<std::string>() + "'" : value.dump());
    }
    storage::execute(*db.storage.acquire(), "INSERT INTO fixed_assets (" + columns + ") VALUES (" + values + ")");
    return id;
  }
  mutable int stored_assets_ = 0;

  // "nr side account amount" per line of the entry, joined by " | ".
  std::string lines_of(std::int64_t transaction_id) const {
    return text("SELECT group_concat(line, ' | ') FROM (SELECT line_nr || ' ' || debit_credit || ' ' || account_id "
                "|| ' ' || amount AS line FROM transaction_lines WHERE company_id = 'acme' AND transaction_id = " +
                std::to_string(transaction_id) + " ORDER BY line_nr)")
        .value_or("");
  }
};

TEST_F(AnnualReportDepreciationTest, TheScheduleFollowsAnAssetYearByYear) {
  const std::string id = asset("Camera", "2023-04-15", "1000.00", {{"depreciation_years", 3}});
  struct Case {
    std::int32_t year;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {2022, "0 0 1000.00 0"},
      {2023, "250.00 250.00 750.00 9"},
      {2024, "333.33 583.33 416.67 12"},
      {2025, "333.33 916.66 83.34 12"},
      {2026, "83.34 1000.00 0.00 12 written off"},
      {2027, "0.00 1000.00 0.00 12 written off"},
      {2147483647, "0.00 1000.00 0.00 12 written off"},
  };
  for (const Case& c : cases) EXPECT_EQ(figures(line_of(schedule(c.year), id)), c.expected) << c.year;

  EXPECT_EQ(client().send("POST", assets("/calculate-depreciation", "year=2024"), as("boss")).body,
            R"({"year":2024,"company_id":"acme","total_depreciation":"333.33","total_accumulated":"583.33",)"
            R"("total_book_value":"416.67","asset_count":1,"schedule":[{"asset_id":")" + id +
                R"(","description":"Camera","category":null,"purchase_date":"2023-04-15","purchase_price":"1000.00",)"
                R"("residual_value":"0.00","depreciation_method":"linear","depreciation_years":3,)"
                R"("depreciation_this_year":"333.33","accumulated_depreciation":"583.33",)"
                R"("book_value_end_of_year":"416.67","months_in_year":12,"fully_depreciated":false}]})");
}

TEST_F(AnnualReportDepreciationTest, TheScheduleCountsDisposalsResidualsAndMethods) {
  struct Case {
    std::string name;
    Json asset;  // the members besides the description
    std::int32_t year;
    std::string expected;
  };
  const Json disposed = {{"purchase_date", "2022-07-01"}, {"purchase_price", "1200"}, {"residual_value", "200"},
                         {"disposed_date", "2024-03-10"}};
  const std::vector<Case> cases = {
      {"disposed in the year", disposed, 2024, "50.00 350.00 850.00 3"},
      {"disposed before the year", disposed, 2025, "0 350.00 850.00 0"},
      {"disposed before the purchase month",
       {{"purchase_date", "2024-08-01"}, {"purchase_price", "1200"}, {"disposed_date", "2024-03-31"}}, 2024,
       "0 0 1200.00 0"},
      {"one year bought in January", {{"purchase_date", "2024-01-31"}, {"purchase_price", "1200"}, {"depreciation_years", 1}},
       2024, "1200.00 1200.00 0.00 12 written off"},
      {"residual equal to the price", {{"purchase_date", "2024-01-01"}, {"purchase_price", "800"}, {"residual_value", "800.00"}},
       2024, "0 0 800.00 0 written off"},
      {"residual above the price", {{"purchase_date", "2024-01-01"}, {"purchase_price", "800"}, {"residual_value", "900"}},
       2025, "0 0 800.00 0 written off"},
      {"method none", {{"purchase_date", "2024-01-01"}, {"purchase_price", "800"}, {"depreciation_method", "none"}}, 2024,
       "0 0 800.00 0"},
  };
  for (const Case& c : cases) {
    Json body = c.asset;
    body["description"] = c.name;
    const std::string id = body_of(create_asset(body))["id"];
    EXPECT_EQ(figures(line_of(schedule(c.year), id)), c.expected) << c.name;
  }
  // A price below the cent, which an older release stored: the tie is rounded to even.
  const std::string tie = stored_asset({{"description", "tie rounded to even"}, {"purchase_date", "2024-01-10"},
                                        {"purchase_price", "100.005"}, {"depreciation_years", 1}});
  EXPECT_EQ(figures(line_of(schedule(2025), tie)), "0.005 100.005 0.000 12 written off");
}

TEST_F(AnnualReportDepreciationTest, AStoredPriceThatDoesNotReadCountsZeroAndABadDateRefusesTheSchedule) {
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price) "
                   "VALUES ('a1', 'acme', 'Kast', '2024-01-01', 'veel')");
  const Json line = line_of(schedule(2024), "a1");
  EXPECT_EQ(line["purchase_price"], "0");
  EXPECT_EQ(figures(line), "0 0 0 0 written off");

  storage::execute(*db.storage.acquire(), "UPDATE fixed_assets SET disposed_date = '2024-02-30'");
  const HttpResponse reply = client().send("POST", assets("/calculate-depreciation", "year=2024"), as("boss"));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(error_of(reply), "error.validation / Invalid date: 2024-02-30");
}

TEST_F(AnnualReportDepreciationTest, TheFarthestYearAnswersAtOnce) {
  // Year by year this would be some 2.1 billion rounds per asset.
  // The books' dates stop at four-digit years; an older release stored any calendar date.
  for (int i = 0; i < 3; ++i) {
    stored_asset({{"description", "Oud " + std::to_string(i)}, {"purchase_date", "-262143-01-01"},
                  {"purchase_price", "0.01"}});
  }
  const Json answer = schedule(2147483647);
  EXPECT_EQ(answer["asset_count"], 3);
  EXPECT_EQ(answer["total_depreciation"], "0.00");  // too small for any month: never written off
  EXPECT_EQ(answer["total_book_value"], "0.03");
}

TEST_F(AnnualReportDepreciationTest, AmountsBeyondTheDecimalRangeFailCleanly) {
  const std::string largest = "79228162514264337593543950335";
  const std::vector<Json> cases = {
      // Each book value fits; their sum does not.
      {{"purchase_price", largest}, {"depreciation_method", "none"}},
      // The base would need more digits than an exact decimal holds.
      {{"purchase_price", largest}, {"residual_value", "-0.5"}},
  };
  // Far beyond what the books take, as an older release could store them.
  for (const Json& c : cases) {
    Json body = c;
    body["description"] = "Groot";
    body["purchase_date"] = "2024-01-01";
    EXPECT_EQ(create_asset(body).status, 422);
    stored_asset(body);
    stored_asset(body);
    const HttpResponse reply = client().send("POST", assets("/calculate-depreciation", "year=2024"), as("boss"));
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_EQ(body_of(reply).value("error_key", ""), "error.internal") << reply.body;
    storage::execute(*db.storage.acquire(), "DELETE FROM fixed_assets");
  }
}

TEST_F(AnnualReportDepreciationTest, TheYearIsBookedOnceAsOneMemorialEntry) {
  const std::string first = asset("Camera", "2023-04-15", "1000.00",
                                  {{"depreciation_years", 3}, {"expense_account_id", "4410"},
                                   {"accumulated_depreciation_account_id", "0410"}});
  asset("Lens", "2023-06-01", "1000.00", {{"depreciation_years", 3}});

  const HttpResponse posted = post_depreciation(2024);
  ASSERT_EQ(posted.status, 200) << posted.body;
  const std::int64_t id = body_of(posted)["transaction_id"];
  EXPECT_EQ(posted.body, R"({"status":"posted","transaction_id":)" + std::to_string(id) +
                             R"(,"year":2024,"total_depreciation":"666.66","asset_count":2,"journal_id":"MEMO"})");
  EXPECT_EQ(lines_of(id), "1 Debit 4410 333.33 | 2 Credit 0410 333.33 | 3 Debit 44400 333.33 | 4 Credit 00400 333.33");
  EXPECT_EQ(text("SELECT journal_id || ' ' || fiscal_year || '/' || period_number || ' ' || date || ' ' || description "
                 "FROM transactions WHERE id = " + std::to_string(id)),
            "MEMO 2024/12 2024-12-31 Afschrijving 2024 - vaste activa");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE line_nr <= 2 AND effective_date = '2024-12-31' "
                  "AND description = 'Camera (" + first + ")'"),
            2);

  EXPECT_EQ(post_depreciation(2024).body,
            R"({"status":"already_posted","transaction_id":)" + std::to_string(id) +
                R"(,"year":2024,"message":"Afschrijvings-boeking voor dit jaar bestaat al."})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);

  // A year before every purchase books nothing, and leaves no trace.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(post_depreciation(2022).body,
              R"({"status":"no_depreciation","year":2022,"message":"Geen activa met afschrijving in dit jaar."})");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);

  // An entry made by hand in the memo journal counts as the year's.
  const std::int64_t by_hand =
      book_created(booking("2025-06-30", {{"4410", "Debit", "1"}, {"0410", "Credit", "1"}}, "afschrijving 2025 handmatig"));
  EXPECT_EQ(body_of(post_depreciation(2025))["transaction_id"], by_hand);

  close_period("acme", 2026, 12);
  EXPECT_EQ(error_of(post_depreciation(2026)), "error.period_closed / Period 12 of year 2026 is closed");
  const HttpResponse far = post_depreciation(2147483647);
  EXPECT_EQ(far.status, 400);
  EXPECT_EQ(body_of(far)["error_params"], Json({{"year", "2147483647"}, {"month", "12"}, {"day", "31"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
}

TEST_F(AnnualReportDepreciationTest, WithoutTheBookingRightNothingIsRead) {
  // A stored date that does not read fails any request that gets as far as the assets.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price) "
                   "VALUES ('a1', 'acme', 'Kast', '2024-13-45', '100')");
  struct Case {
    HeaderList caller;
    int status;
    std::string error;  // empty: a bare refusal of the authentication layer
  };
  const std::vector<Case> cases = {
      {as("kees"), 400, "error.permission_denied / error.permission_denied"},
      {kAcmeKey, 400, "error.unauthorized / error.unauthorized"},
      {as("rita"), 403, ""},
      {as("bea"), 400, "error.validation / Invalid date: 2024-13-45"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = post_depreciation(2024, c.caller);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
}

class AnnualReportDepreciationRaceTest : public AnnualReportStack {
 protected:
  // The pool waits as long as the server's does.
  AnnualReportDepreciationRaceTest() : AnnualReportStack(storage::PoolOptions{}) { add_accounts({"44400", "00400"}); }
};

TEST_F(AnnualReportDepreciationRaceTest, RequestsAtOnceBookTheYearOnce) {
  for (int i = 0; i < 20; ++i) asset("Machine " + std::to_string(i), "2023-01-01", "1200.00");
  constexpr int kClients = 12;
  std::vector<HttpResponse> replies(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] { replies[c] = post_depreciation(2024); });
  }
  for (auto& t : clients) t.join();

  int posted = 0;
  std::set<std::int64_t> ids;
  for (const HttpResponse& reply : replies) {
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    posted += answer["status"] == "posted";
    ids.insert(answer["transaction_id"].get<std::int64_t>());
  }
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(ids.size(), 1u);  // the others name the entry of the one
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 40);
}

}  // namespace
}  // namespace brevanto::testing
