// Stakeholders and profit shares over HTTP: create, update, delete with its cascade, the role
// and decimal checks, the upsert of a share, the list orders, and a share that names another
// company's stakeholder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report_stack.h"

namespace brevanto::testing {
namespace {

// Exercises stakeholders and their yearly profit shares over HTTP, mostly as acme. Stakeholders
// come first, since a share must refer to one of its own company, and the id returned on creation
// is then used to update, delete or attach shares. The fixture's helpers fill in the company and
// send the requests, while the tests read tables directly where a reply would not show what was
// stored. The role list is compared word for word with the text of the refusal.
constexpr const char* kRoles =
    "owner, partner, limited_partner, managing_partner, shareholder, board_member, member";

class AnnualReportPartnersTest : public AnnualReportStack {
 protected:
  // The query names acme in each request, even when the body names another company. The access
  // test at the end relies on that difference.
  static std::string path(const std::string& route, const std::string& query = "") {
    return "/api/v1/annual-report/" + route + "?company_id=acme" + (query.empty() ? "" : "&" + query);
  }
  HttpResponse create(Json body, const HeaderList& headers = as("boss")) const {
    // A company_id already in the body is kept, so a test can send one that differs from the
    // query.
    if (!body.contains("company_id")) body["company_id"] = "acme";
    return send("POST", path("stakeholders"), body, headers);
  }
  // Creates a stakeholder of the company; the new id.
  std::string stakeholder(const std::string& name, Json more = Json::object()) {
    more["name"] = name;
    const HttpResponse reply = create(more);
    EXPECT_EQ(reply.status, 200) << reply.body;
    // When no id comes back the result is an empty string. The failed expectation above then
    // explains the errors that follow.
    return body_of(reply).value("id", "");
  }
  HttpResponse save_share(Json body, const HeaderList& headers = as("boss")) const {
    if (!body.contains("company_id")) body["company_id"] = "acme";
    return send("POST", path("profit-shares"), body, headers);
  }
  Json stakeholders() const { return body_of(get(path("stakeholders"))); }
  // Looks at the table itself and covers all years, so it can show what is left once the
  // stakeholder is gone.
  std::int64_t shares_of(const std::string& id) const {
    return count("SELECT COUNT(*) FROM partner_profit_shares WHERE stakeholder_id = '" + id + "'");
  }
};

TEST_F(AnnualReportPartnersTest, AStakeholderIsCreatedUpdatedListedAndDeleted) {
  const HttpResponse created = create({{"name", "  Jan  "}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = body_of(created)["id"];
  EXPECT_EQ(created.body, R"({"status":"created","id":")" + id + R"("})");
  // The id is a UUID in its usual text form: 36 characters with the hyphens. The character at
  // index 14 is the version digit, here 4.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // A body with just a name gets the role partner, a share of 100.00 and zeros for the interest
  // rate and the sort order. The blanks around the name are kept.
  EXPECT_EQ(stakeholders().dump(),
            R"([{"id":")" + id + R"(","company_id":"acme","name":"  Jan  ","role":"partner","share_pct":"100.00",)"
            R"("capital_account_id":null,"current_account_id":null,"interest_rate_pct":"0","sort_order":0}])");

  // The body leaves the name out, and the listing further down still shows it, so an update
  // changes the fields it is sent and keeps the others.
  const HttpResponse updated = send("PUT", path("stakeholders/update"),
                                    {{"id", id}, {"company_id", "acme"}, {"role", "owner"}, {"share_pct", "50"},
                                     {"capital_account_id", "0900"}, {"current_account_id", nullptr}, {"sort_order", 2}});
  EXPECT_EQ(updated.body, R"({"status":"updated","id":")" + id + R"("})");
  const Json row = stakeholders()[0];
  EXPECT_EQ(row["role"], "owner");
  EXPECT_EQ(row["share_pct"], "50");
  EXPECT_EQ(row["capital_account_id"], "0900");
  EXPECT_EQ(row["current_account_id"], nullptr);
  EXPECT_EQ(row["sort_order"], 2);

  // Sort order first, then names in byte order (upper case before lower case).
  stakeholder("de Vries");
  stakeholder("Zwart");
  std::vector<std::string> names;
  for (const Json& s : stakeholders()) names.push_back(s["name"]);
  // The two new names have sort order 0 and so precede Jan with 2. Between them, capital Z has a
  // lower byte value than small d.
  EXPECT_EQ(names, (std::vector<std::string>{"Zwart", "de Vries", "  Jan  "}));

  // The id is unknown and the role is invalid too. The 404 shows that the id is looked up before
  // the role is judged.
  const HttpResponse missing = send("PUT", path("stakeholders/update"), {{"id", "nope"}, {"company_id", "acme"},
                                                                         {"role", "boss"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(error_of(missing), "error.not_found / Stakeholder 'nope' not found");

  EXPECT_EQ(send("DELETE", path("stakeholders/delete", "id=" + id), Json()).body, R"({"status":"deleted"})");
  // Deleting is not silent on a repeat: the second request finds no row.
  EXPECT_EQ(send("DELETE", path("stakeholders/delete", "id=" + id), Json()).status, 404);
  EXPECT_EQ(stakeholders().size(), 2u);
}

TEST_F(AnnualReportPartnersTest, RolesMustMatchExactly) {
  struct Case {
    std::string role;
    bool accepted;
  };
  // A difference in case, a blank on either side or an empty text is enough for a refusal.
  const std::vector<Case> cases = {
      {"owner", true},   {"limited_partner", true}, {"member", true},    {"Owner", false},
      {"owner ", false}, {" partner", false},       {"PARTNER", false},  {"", false},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = create({{"name", "X"}, {"role", c.role}});
    if (c.accepted) {
      EXPECT_EQ(reply.status, 200) << c.role << reply.body;
    } else {
      EXPECT_EQ(reply.status, 400) << c.role;
      // The role is quoted back as it was sent, blanks included.
      EXPECT_EQ(error_of(reply),
                "error.validation / Invalid stakeholder role '" + c.role + "' (must be one of: " + kRoles + ")");
    }
  }
  // Three cases are accepted and each adds a row, so the refused ones added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stakeholders"), 3);
}

TEST_F(AnnualReportPartnersTest, PercentagesMustBeDecimalsAndAreStoredAsSent) {
  const std::string id = stakeholder("Piet");
  struct Case {
    std::string field;
    std::string value;
    bool accepted;
  };
  // The check concerns the form of the number and not its range: +1500 and -5 pass, while a
  // decimal comma, a leading blank and an empty text do not.
  const std::vector<Case> cases = {
      {"share_pct", "+1500", true},   {"share_pct", "-5", true},          {"share_pct", "33.333", true},
      {"interest_rate_pct", "4.5", true}, {"share_pct", "12,50", false},  {"share_pct", " 50", false},
      {"share_pct", "", false},       {"interest_rate_pct", "abc", false}, {"interest_rate_pct", "", false},
  };
  for (const Case& c : cases) {
    // Each value goes through creation and then through an update of the same stakeholder, because
    // both routes must apply the check.
    for (const bool update : {false, true}) {
      const HttpResponse reply =
          update ? send("PUT", path("stakeholders/update"), {{"id", id}, {"company_id", "acme"}, {c.field, c.value}})
                 : create({{"name", "X"}, {c.field, c.value}});
      if (c.accepted) {
        EXPECT_EQ(reply.status, 200) << c.value << reply.body;
        if (update) {
          // The column holds the text as sent, so +1500 keeps its plus sign.
          EXPECT_EQ(text("SELECT " + c.field + " FROM stakeholders WHERE id = '" + id + "'"), c.value);
        }
      } else {
        EXPECT_EQ(reply.status, 400) << c.value;
        EXPECT_EQ(error_of(reply), "error.validation / Invalid decimal for '" + c.field + "': " + c.value);
      }
    }
  }
  EXPECT_EQ(error_of(create({{"name", " \t "}})), "error.annual_report.name_required / error.annual_report.name_required");
  // A JSON number in place of a string fails while the body is being read, hence 422 and not the
  // 400 of a malformed decimal.
  expect_refused(create({{"name", "X"}, {"share_pct", 50}}), 422, "Failed to deserialize");
}

TEST_F(AnnualReportPartnersTest, DeletingAStakeholderTakesItsSharesOfEveryYear) {
  const std::string kept = stakeholder("Kees");
  const std::string gone = stakeholder("Gerrit");
  for (const std::string& id : {kept, gone}) {
    // Two years for each of the two stakeholders give four shares, so a delete limited to one year
    // would leave a row behind.
    for (const int year : {2024, 2025}) {
      ASSERT_EQ(save_share({{"stakeholder_id", id}, {"fiscal_year", year}, {"share_pct", "50"}}).status, 200);
    }
  }
  EXPECT_EQ(send("DELETE", path("stakeholders/delete", "id=" + gone), Json()).status, 200);
  EXPECT_EQ(shares_of(gone), 0);
  // The other stakeholder keeps both years, which shows that the cascade follows the id.
  EXPECT_EQ(shares_of(kept), 2);
}

TEST_F(AnnualReportPartnersTest, ASecondSaveKeepsTheRowAndTheListIsOrdered) {
  const std::string a = stakeholder("A");
  const std::string b = stakeholder("B");
  const HttpResponse first =
      save_share({{"stakeholder_id", b}, {"fiscal_year", 2024}, {"share_pct", "60"}, {"notes", "eerst"}});
  ASSERT_EQ(first.status, 200) << first.body;
  const std::int64_t id = body_of(first)["id"];
  EXPECT_EQ(first.body, R"({"id":)" + std::to_string(id) + R"(,"status":"saved"})");
  // The old creation time is a marker. If the second save deleted the row and inserted a new one,
  // the marker would be lost.
  storage::execute(*db.storage.acquire(), "UPDATE partner_profit_shares SET created_at = '2000-01-01 00:00:00'");

  // The id 999 in the body has no effect. The row is found by stakeholder and year, and the reply
  // gives the id it already had.
  const HttpResponse second =
      save_share({{"id", 999}, {"stakeholder_id", b}, {"fiscal_year", 2024}, {"share_pct", "40.00"}});
  EXPECT_EQ(body_of(second)["id"], id);
  // Joining with NULL makes the whole text NULL in SQL, so missing notes are turned into a word
  // first. The notes of the first save are gone because the second left them out.
  EXPECT_EQ(text("SELECT created_at || ' ' || share_pct || ' ' || fixed_interest_amount || ' ' || "
                 "IFNULL(notes, 'none') FROM partner_profit_shares"),
            "2000-01-01 00:00:00 40.00 0.00 none");

  ASSERT_EQ(save_share({{"stakeholder_id", a}, {"fiscal_year", 2024}, {"share_pct", "60"}}).status, 200);
  ASSERT_EQ(save_share({{"stakeholder_id", a}, {"fiscal_year", 2023}, {"share_pct", "10"},
                        {"fixed_interest_amount", "1200.00"}, {"notes", "oud"}})
                .status,
            200);
  // Writes each row as its year and a letter for the stakeholder, which makes the order of a list
  // readable as one string.
  const auto order = [&](const std::string& query) {
    std::string out;
    const Json list = body_of(get(path("profit-shares", query)));
    for (const Json& r : list["items"]) {
      out += std::to_string(r["fiscal_year"].get<int>()) + (r["stakeholder_id"] == a ? "a " : "b ");
    }
    return out;
  };
  // The latest year comes first, and within a year the rows follow the stakeholder id. Those ids
  // are generated, so the expected order depends on which of the two is smaller.
  EXPECT_EQ(order(""), a < b ? "2024a 2024b 2023a " : "2024b 2024a 2023a ");
  EXPECT_EQ(order("fiscal_year=2023"), "2023a ");
  const Json old = body_of(get(path("profit-shares", "fiscal_year=2023")))["items"][0];
  EXPECT_EQ(old.dump(), R"({"id":)" + std::to_string(old["id"].get<std::int64_t>()) +
                            R"(,"company_id":"acme","stakeholder_id":")" + a +
                            R"(","fiscal_year":2023,"share_pct":"10","fixed_interest_amount":"1200.00","notes":"oud"})");
  // Without notes the key is left out of the reply instead of being null. Neither share of 2024
  // has notes, so it does not matter which comes first.
  EXPECT_FALSE(body_of(get(path("profit-shares", "fiscal_year=2024")))["items"][0].contains("notes"));

  const std::string del = path("profit-shares/delete", "id=" + std::to_string(id));
  EXPECT_EQ(send("DELETE", del, Json()).body, R"({"status":"deleted"})");
  EXPECT_EQ(error_of(send("DELETE", del, Json())), "error.not_found / ProfitShare '" + std::to_string(id) + "' not found");
}

TEST_F(AnnualReportPartnersTest, ASaveIsRefusedWithoutAStakeholderOfItsOwnCompany) {
  // Inserted directly in storage, because the helpers above create stakeholders through requests
  // that name acme.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO stakeholders (id, company_id, name) VALUES ('buur-van-beta', 'beta', 'Buur')");
  const std::string foreign = "buur-van-beta";
  const std::string own = stakeholder("Eigen");
  struct Case {
    Json body;
    std::string error;
  };
  // A stakeholder of another company and an unknown one get the same reply. A no-break space
  // counts as blank, and the amount 1.000,50 is refused rather than read as a thousand and a half.
  const std::vector<Case> cases = {
      {{{"stakeholder_id", foreign}, {"fiscal_year", 2024}, {"share_pct", "50"}},
       "error.invalid_reference / Invalid reference to a related record"},
      {{{"stakeholder_id", "onbekend"}, {"fiscal_year", 2024}, {"share_pct", "50"}},
       "error.invalid_reference / Invalid reference to a related record"},
      {{{"stakeholder_id", " \u00a0"}, {"fiscal_year", 2024}, {"share_pct", "50"}},
       "error.validation / stakeholder_id is verplicht"},
      {{{"stakeholder_id", own}, {"fiscal_year", 2024}, {"share_pct", " 50"}},
       "error.validation / share_pct ' 50' is geen geldig getal"},
      {{{"stakeholder_id", own}, {"fiscal_year", 2024}, {"share_pct", "50"}, {"fixed_interest_amount", "1.000,50"}},
       "error.validation / fixed_interest_amount '1.000,50' is geen geldig getal"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = save_share(c.body);
    EXPECT_EQ(reply.status, 400) << c.body.dump();
    EXPECT_EQ(error_of(reply), c.error);
  }
  // The count runs over the whole table, so a refused save that left a row under either company
  // would show.
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares"), 0);
}

TEST_F(AnnualReportPartnersTest, ChangesNeedTheCompanyAndTheConfigurationRight) {
  const std::string id = stakeholder("Jan");
  struct Case {
    std::string name;
    HeaderList caller;
    Json body;
    int status;
  };
  // For bea the query says acme and the body says beta, which ends in 403. The client kees is
  // turned down with 400, and the key may create.
  const std::vector<Case> cases = {
      {"another company", as("bea"), {{"company_id", "beta"}, {"name", "X"}}, 403},
      {"a client", as("kees"), {{"name", "X"}}, 400},
      {"the key of an administrator", kAcmeKey, {{"name", "X"}}, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create(c.body, c.caller).status, c.status) << c.name;
  }
  EXPECT_EQ(save_share({{"stakeholder_id", id}, {"fiscal_year", 2024}, {"share_pct", "50"}}, as("kees")).status, 400);
  // Jan and the stakeholder made with the key are the two rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stakeholders"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares"), 0);
}

}  // namespace
}  // namespace brevanto::testing
