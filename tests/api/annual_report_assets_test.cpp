// The fixed-asset register over HTTP: registration with its ordered checks, the list and its
// filters, the change that keeps what it is not given, the delete, and who may write.

#include <gtest/gtest.h>

#include <regex>

#include "annual_report_stack.h"

namespace brevanto::testing {
namespace {

// Checks the register through the replies of the API and, for refusals, by counting rows. Assets
// are registered with create_asset(), when the reply matters, or asset(), when just the id is
// needed. They are read back with listed(), which descriptions() shortens to a text showing order
// and selection. update() fills in the company, so a test body names one only when it wants a
// different company.
class AnnualReportAssetsTest : public AnnualReportStack {
 protected:
  Json listed(const std::string& query = "") const {
    const HttpResponse reply = get(assets("", query));
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // The descriptions of the listed assets, in order, joined by ",".
  std::string descriptions(const std::string& query) const {
    std::string out;
    // The comma goes before each description except the first. A description may hold a comma
    // itself, as "old, kept" does, so expected texts must be read with the registered names at
    // hand.
    for (const Json& a : listed(query)) out += (out.empty() ? "" : ",") + a["description"].get<std::string>();
    return out;
  }
  // The body is taken by value because the company is added to it. A company_id already present is
  // left as it is, which is how the refusals reach "beta".
  HttpResponse update(Json body, const HeaderList& headers = as("boss")) const {
    if (!body.contains("company_id")) body["company_id"] = "acme";
    return send("PUT", assets("/update"), body, headers);
  }
};

TEST_F(AnnualReportAssetsTest, ARegistrationWithOnlyTheRequiredMembersTakesTheDefaults) {
  // The input is deliberately loose: the date comes back padded as "2024-03-05" and the price as
  // "1500.00", but the blanks around the description are kept.
  const HttpResponse reply =
      create_asset({{"description", " Laptop "}, {"purchase_date", "2024-3-5"}, {"purchase_price", "+1500"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string id = body_of(reply)["id"];
  // The pattern of a random UUID: the third group starts with the version, 4, and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(reply.body, R"({"status":"created","id":")" + id + R"("})");
  EXPECT_EQ(get(assets()).body,
            R"([{"id":")" + id + R"(","company_id":"acme","description":" Laptop ","category":null,)"
            R"("purchase_date":"2024-03-05","purchase_price":"1500.00","depreciation_method":"linear",)"
            R"("depreciation_years":5,"asset_account_id":null,"accumulated_depreciation_account_id":null,)"
            R"("expense_account_id":null,"disposed_date":null,"residual_value":"0.00","notes":null}])");
}

TEST_F(AnnualReportAssetsTest, TheRegistrationRefusesInItsOrderAndStoresNothing) {
  struct Case {
    Json changes;
    int status;
    std::string error;  // "error_key / error", or the start of a plain-text refusal
  };
  // Valid as it stands, so a refusal stems from the changes merged into it.
  const Json base = {{"description", "Kast"}, {"purchase_date", "2024-03-01"}, {"purchase_price", "10.00"}};
  // Each case also breaks every member checked after the one it names, so the order shows. bea
  // may change the register of "acme" only.
  const std::vector<Case> cases = {
      {{{"company_id", "beta"}, {"description", "   "}}, 403, "error.access_denied / error.access_denied.company"},
      {{{"description", "   "}, {"purchase_date", "2024-02-30"}}, 400, "error.validation / description is required"},
      {{{"purchase_date", "2024-02-30"}, {"purchase_price", "12,50"}}, 400,
       "error.validation / Invalid date: 2024-02-30"},
      {{{"purchase_price", "12,50"}, {"depreciation_method", "Linear"}}, 400,
       "error.validation / Invalid decimal for 'purchase_price': 12,50"},
      {{{"depreciation_method", "Linear"}, {"depreciation_years", 0}}, 400,
       "error.validation / Invalid depreciation_method 'Linear' (must be 'linear' or 'none')"},
      {{{"depreciation_method", ""}}, 400,
       "error.validation / Invalid depreciation_method '' (must be 'linear' or 'none')"},
      {{{"depreciation_method", "none"}, {"depreciation_years", 0}, {"residual_value", ""}}, 400,
       "error.validation / depreciation_years must be >= 1"},
      {{{"residual_value", ""}, {"disposed_date", "2024-13-01"}}, 400,
       "error.validation / Invalid decimal for 'residual_value': "},
      {{{"disposed_date", "2024-13-01"}}, 400, "error.validation / Invalid date: 2024-13-01"},
      {{{"purchase_price", 10}}, 422, "Failed to deserialize the JSON body into the target type: "},
      {{{"depreciation_years", "5"}}, 422, "Failed to deserialize the JSON body into the target type: "},
  };
  for (const Case& c : cases) {
    Json body = base;
    // Members in changes overwrite those of the base, and the others stay valid.
    body.update(c.changes);
    SCOPED_TRACE(body.dump());
    const HttpResponse reply = create_asset(body, as("bea"));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // Bodies of the wrong JSON type get a plain text instead of an error object, so they are
    // compared by their start and not through error_of().
    if (c.error.starts_with("Failed")) {
      EXPECT_EQ(reply.body.substr(0, c.error.size()), c.error);
    } else {
      EXPECT_EQ(error_of(reply), c.error);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets"), 0);
}

TEST_F(AnnualReportAssetsTest, OnlyThoseWhoMayChangeTheRegisterWriteIt) {
  struct Case {
    HeaderList caller;
    int status;
    std::string error;
  };
  // An empty error means that just the status is checked, since neither a success nor the bare 403
  // has an error to read.
  const std::vector<Case> cases = {
      {as("bea"), 200, ""},
      {kAcmeKey, 200, ""},  // the key of boss
      {as("kees"), 400, "error.permission_denied / error.permission_denied"},
      {as("ada"), 400, "error.permission_denied / error.permission_denied"},
      {as("rita"), 403, ""},  // read-only: refused by the authentication layer, without a body
  };
  for (const Case& c : cases) {
    const HttpResponse reply =
        create_asset({{"description", "Kast"}, {"purchase_date", "2024-01-01"}, {"purchase_price", "10"}}, c.caller);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error);
    }
  }
  // One row from bea and one from the key; the three refused callers added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets"), 2);
  const std::string id = asset("Stoel", "2024-01-01", "10");
  // Change and delete ask for the same permission as registration. The asset exists, so the
  // refusal cannot come from a missing id.
  EXPECT_EQ(error_of(send("DELETE", assets("/delete", "id=" + id), Json(), as("kees"))),
            "error.permission_denied / error.permission_denied");
  EXPECT_EQ(error_of(update({{"id", id}, {"notes", "x"}}, as("kees"))),
            "error.permission_denied / error.permission_denied");
}

TEST_F(AnnualReportAssetsTest, TheListFiltersByCategoryAndByTheYearTheAssetWasHeld) {
  // The dates lie on both sides of the edges of 2024. An asset counts as held in a year if it was
  // bought by 31 December and not disposed of before 1 January. Disposal on 2024-01-01 therefore
  // still counts for 2024, and disposal on 2023-12-31 does not.
  asset("bought last day", "2024-12-31", "10", {{"category", "Inventaris"}});
  asset("bought next year", "2025-01-01", "10", {{"category", "Inventaris"}});
  asset("left first day", "2020-05-01", "10", {{"disposed_date", "2024-01-01"}, {"category", ""}});
  asset("left year before", "2020-05-01", "10", {{"disposed_date", "2023-12-31"}});
  asset("old, kept", "2010-01-01", "10", {{"category", "Foto"}});
  // Registered before "a same day" with the same date, so that the list has to sort by description
  // after the purchase date.
  asset("b same day", "2024-06-01", "10", {{"category", "Foto"}});
  asset("a same day", "2024-06-01", "10", {{"category", "Foto"}});
  struct Case {
    std::string query;
    std::string expected;
  };
  // The category must match exactly, with case. An empty one finds the asset stored with "" but
  // not "left year before", which was given no category. Both filters apply together, and an
  // unknown parameter is ignored.
  const std::vector<Case> cases = {
      {"", "old, kept,left first day,left year before,a same day,b same day,bought last day,bought next year"},
      {"year=2024", "old, kept,left first day,a same day,b same day,bought last day"},
      {"category=Foto", "old, kept,a same day,b same day"},
      {"category=", "left first day"},
      {"category=foto", ""},
      {"category=Inventaris&year=2025", "bought last day,bought next year"},
      {"year=2011&other=1", "old, kept"},
  };
  for (const Case& c : cases) EXPECT_EQ(descriptions(c.query), c.expected) << c.query;

  struct Refusal {
    std::string query;
    int status;
    std::string error;
  };
  // The first two years can be read as numbers but are refused as years. 2147483648 is one more
  // than a signed 32-bit integer holds, so it already fails while the query is read, as does a
  // repeated year.
  const std::vector<Refusal> refusals = {
      {"year=262143", 400, "error.validation / Invalid year: 262143"},
      {"year=-2147483648", 400, "error.validation / Invalid year: -2147483648"},
      {"year=2147483648", 400, "Failed to deserialize query string: "},
      {"year=2024&year=2025", 400, "Failed to deserialize query string: "},
  };
  for (const Refusal& r : refusals) {
    const HttpResponse reply = get(assets("", r.query));
    EXPECT_EQ(reply.status, r.status) << r.query;
    if (r.error.starts_with("Failed")) {
      EXPECT_EQ(reply.body.substr(0, r.error.size()), r.error) << r.query;
    } else {
      EXPECT_EQ(error_of(reply), r.error) << r.query;
    }
  }
}

TEST_F(AnnualReportAssetsTest, AChangeReplacesWhatItGivesAndKeepsTheRest) {
  // The optional members differ from the defaults, so a change that reset them instead of keeping
  // them would be seen.
  const std::string id = asset("Camera", "2024-02-01", "1500.00",
                               {{"category", "Foto"}, {"depreciation_years", 3}, {"expense_account_id", "4410"},
                                {"disposed_date", "2026-01-31"}, {"notes", "bon"}});
  // Fetches the list anew at each call; the asset is the sole one registered, so it is the first
  // item.
  const auto stored = [&] { return listed()[0]; };
  const Json before = stored();

  ASSERT_EQ(update({{"id", id}}).body, R"({"status":"updated","id":")" + id + R"("})");
  EXPECT_EQ(stored(), before);

  // Here null and "" differ: notes sent as null keeps "bon", while category sent as "" is stored
  // as "".
  ASSERT_EQ(update({{"id", id}, {"purchase_price", "1250.5"}, {"category", ""}, {"notes", nullptr},
                    {"description", " Camera 2 "}, {"depreciation_method", "none"}})
                .status,
            200);
  // Starts from the earlier row, so members that were not sent, or sent as null, are compared too.
  Json expected = before;
  expected["purchase_price"] = "1250.50";
  expected["category"] = "";
  expected["description"] = " Camera 2 ";
  expected["depreciation_method"] = "none";
  EXPECT_EQ(stored(), expected);

  // For this date "" clears the stored value to null. Sending null would not do that, as null
  // keeps what is there.
  ASSERT_EQ(update({{"id", id}, {"disposed_date", ""}}).status, 200);
  expected["disposed_date"] = nullptr;
  EXPECT_EQ(stored(), expected);

  struct Case {
    Json body;
    int status;
    std::string error;
  };
  // The company is checked first and the asset looked up next: the unknown id comes with a blank
  // description and still gets 404.
  const std::vector<Case> refusals = {
      {{{"id", id}, {"company_id", "beta"}}, 403, "error.access_denied / error.access_denied.company"},
      {{{"id", "nope"}, {"description", " "}}, 404, "error.not_found / FixedAsset 'nope' not found"},
      {{{"id", id}, {"description", " "}}, 400, "error.validation / description is required"},
      {{{"id", id}, {"disposed_date", "2025-02-30"}}, 400, "error.validation / Invalid date: 2025-02-30"},
      {{{"id", id}, {"purchase_price", "12,50"}}, 400, "error.validation / Invalid decimal for 'purchase_price': 12,50"},
      {{{"id", id}, {"residual_value", "x"}}, 400, "error.validation / Invalid decimal for 'residual_value': x"},
      {{{"id", id}, {"depreciation_method", "Linear"}}, 400,
       "error.validation / Invalid depreciation_method 'Linear' (must be 'linear' or 'none')"},
      {{{"id", id}, {"depreciation_years", -3}}, 400, "error.validation / depreciation_years must be >= 1"},
  };
  for (const Case& c : refusals) {
    const HttpResponse reply = update(c.body, as("bea"));
    EXPECT_EQ(reply.status, c.status) << c.body.dump();
    EXPECT_EQ(error_of(reply), c.error) << c.body.dump();
  }
  // Compared once after the whole loop, so a write by one of the refused changes would show here.
  EXPECT_EQ(stored(), expected);

  // Without company_id the change works on "default": refused while the query names another.
  Json no_company = {{"id", id}, {"notes", "x"}};
  EXPECT_EQ(send("PUT", assets("/update"), no_company).status, 422);
  // With no company in the query either, the asset is looked up under "default", where it does not
  // exist.
  EXPECT_EQ(send("PUT", "/api/v1/annual-report/fixed-assets/update", no_company).status, 404);
}

TEST_F(AnnualReportAssetsTest, ADeleteRemovesTheCompanysAssetOnce) {
  const std::string id = asset("Kast", "2024-01-01", "10");
  // Inserted by SQL to have an asset under another company with a known id.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price) "
                   "VALUES ('beta-1', 'beta', 'Bureau', '2024-01-01', '5')");
  // The id exists but belongs to "beta", so for "acme" it is not found. The count near the end
  // confirms that the row survived.
  EXPECT_EQ(send("DELETE", assets("/delete", "id=beta-1"), Json()).status, 404);

  EXPECT_EQ(send("DELETE", assets("/delete", "id=" + id), Json()).body, R"({"status":"deleted"})");
  // The row is gone after the first delete, so repeating it is a 404 whose parameters name the
  // entity and the id.
  const HttpResponse again = send("DELETE", assets("/delete", "id=" + id), Json());
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(body_of(again)["error_params"], Json({{"entity", "FixedAsset"}, {"id", id}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'beta'"), 1);
  EXPECT_EQ(send("DELETE", assets("/delete"), Json()).status, 400);  // no id
}

}  // namespace
}  // namespace brevanto::testing
