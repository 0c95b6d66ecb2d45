// Section account mappings over HTTP: an account lives in one section of its company (also
// when many requests move it at once), the bulk mapping writes all or nothing with every
// company judged first, the list order, and removal.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "annual_report_layout_stack.h"

namespace brevanto::testing {
namespace {

// Drives the section mapping routes over HTTP and checks each outcome twice, in the reply and in
// the rows of annual_report_section_accounts. A test first makes sections, whose ids then go into
// map() for one account or bulk() for a list, and reads the result back through accounts_of() or a
// count. The rule under test is that an account has one row per company, so mapping it again
// replaces the earlier row. A second fixture runs the same single mapping from several threads at
// once.
class AnnualReportMappingsTest : public AnnualReportLayoutStack {
 protected:
  // Items of several companies: the query names none (it would have to be every item's).
  HttpResponse bulk(Json mappings, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/annual-report/sections/accounts/bulk",
                {{"company_id", "acme"}, {"mappings", std::move(mappings)}}, headers);
  }
  Json accounts_of(std::int64_t section_id, const std::string& company = "acme") const {
    // The company travels in the query, so a test can ask for a section in the name of a company
    // that does not own it.
    return body_of(get(path("sections/accounts", "section_id=" + std::to_string(section_id) + "&company_id=" + company)));
  }
  // Counts the rows of every company together, so a stray row under beta would show as well.
  std::int64_t mappings() const { return count("SELECT COUNT(*) FROM annual_report_section_accounts"); }
};

TEST_F(AnnualReportMappingsTest, AddingAnAccountMovesItOutOfItsOtherSection) {
  const std::int64_t a = section("balance_assets", "A");
  const std::int64_t b = section("balance_assets", "B");
  // The same account number in beta must stay where it is when acme moves its own 8000.
  const std::int64_t theirs = section("balance_assets", "C", "beta");
  ASSERT_EQ(map(a, "8000", {{"sub_label", "Omzet hoog"}, {"sort_order", 4}}).status, 200);
  ASSERT_EQ(map(theirs, "8000", {{"company_id", "beta"}}).status, 200);

  const HttpResponse moved = map(b, "8000", {{"sub_label", "Omzet"}});
  EXPECT_EQ(moved.body, R"({"status":"added","section_id":)" + std::to_string(b) + R"(,"account_id":"8000"})");
  EXPECT_EQ(sections_of("8000"), std::to_string(b));
  EXPECT_EQ(sections_of("8000", "beta"), std::to_string(theirs));

  // Again into the same section: the label is replaced and an absent order is 0 again.
  ASSERT_EQ(map(b, "8000", {{"sort_order", 3}}).status, 200);
  // The call before stored order 3. This body leaves sort_order out and the row ends at 0, so a
  // repeated mapping writes the whole row instead of merging into the old one.
  ASSERT_EQ(map(b, "8000", {{"sub_label", "Netto"}}).status, 200);
  // Comparing the dumped text pins the order of the keys along with the values.
  EXPECT_EQ(accounts_of(b).dump(), R"([{"section_id":)" + std::to_string(b) +
                                       R"(,"company_id":"acme","account_id":"8000","sub_label":"Netto","sort_order":0}])");
  // An account id is stored as sent, blanks included.
  ASSERT_EQ(map(a, " 8000").status, 200);
  // The leading blank makes this a different account from 8000, so it enters A while 8000 stays in
  // B.
  EXPECT_EQ(sections_of(" 8000"), std::to_string(a));
  // The three rows are 8000 in B, beta's 8000 in C and the blank-led account in A.
  EXPECT_EQ(mappings(), 3);
}

// A fixture of its own, because the pool options are handed to the base constructor and so cannot
// be changed from inside a test.
class AnnualReportMappingsRaceTest : public AnnualReportLayoutStack {
 protected:
  // The pool waits as long as the server's does.
  AnnualReportMappingsRaceTest() : AnnualReportLayoutStack(storage::PoolOptions{}) {}
};

TEST_F(AnnualReportMappingsRaceTest, ManyRequestsMovingOneAccountAtOnceLeaveItInOneSection) {
  constexpr int kClients = 8;
  constexpr int kRounds = 4;
  std::vector<std::int64_t> ids;
  // The sections exist before a thread starts, so the threads merely read ids.
  for (int i = 0; i < kClients; ++i) ids.push_back(section("pl_expenses", "S" + std::to_string(i)));
  // One list per client, sized up front: each thread appends to its own element, so no lock is
  // needed and the outer vector never reallocates under them.
  std::vector<std::vector<int>> statuses(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    clients.emplace_back([&, i] {
      // Client 7 aims at sections 7, 0, 1 and 2 in its four rounds. Within one round number the
      // eight clients have eight different targets, so the requests compete for the account.
      for (int round = 0; round < kRounds; ++round) statuses[i].push_back(map(ids[(i + round) % kClients], "4000").status);
    });
  }
  // The statuses may be read only after the join.
  for (auto& t : clients) t.join();
  for (const auto& list : statuses) EXPECT_EQ(list, std::vector<int>(kRounds, 200));
  // Which section wins depends on timing, so the row count is checked and not the section.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_section_accounts WHERE account_id = '4000'"), 1);
}

TEST_F(AnnualReportMappingsTest, RefusedMappingsWriteNothing) {
  const std::int64_t mine = section("balance_assets", "A");
  const std::int64_t theirs = section("balance_assets", "B", "beta");
  const std::string unknown = std::to_string(theirs + 100);
  struct Case {
    std::string name;
    HeaderList caller;
    std::string route;
    Json body;
    int status;
    std::string error;
  };
  // The extra fields come by value and the two ids are set on that copy, so a case can add
  // company_id without repeating the rest.
  const auto item = [](std::int64_t section_id, const std::string& account, Json more = Json::object()) {
    more["section_id"] = section_id;
    more["account_id"] = account;
    return more;
  };
  // In the bulk cases a good item comes before the bad one. Storing items while still judging the
  // list would leave that first item behind.
  const std::vector<Case> cases = {
      {"a blank account", as("boss"), "sections/accounts", item(mine, "   "), 400,
       "error.validation / account_id is required"},
      {"a section of another company", as("boss"), "sections/accounts", item(theirs, "8000"), 404,
       "error.not_found / AnnualReportSection '" + std::to_string(theirs) + "' not found"},
      // The query names the body's company, which the authentication layer refuses.
      {"a company the caller may not use", as("bea"), "sections/accounts", item(theirs, "8000", {{"company_id", "beta"}}),
       403, "status 403: "},
      {"a client", as("kees"), "sections/accounts", item(mine, "8000"), 400,
       "error.permission_denied / error.permission_denied"},
      {"bulk: one item of a company the caller may not use", as("bea"), "sections/accounts/bulk",
       {{"mappings", {item(mine, "8000"), item(theirs, "8100", {{"company_id", "beta"}})}}}, 403,
       "error.access_denied / error.access_denied.company"},
      {"bulk: one blank account", as("boss"), "sections/accounts/bulk",
       {{"mappings", {item(mine, "8000"), item(mine, "\t")}}}, 400, "error.validation / account_id is required"},
      {"bulk: the third item names an unknown section", as("boss"), "sections/accounts/bulk",
       {{"mappings", {item(mine, "8000"), item(mine, "8100"), item(theirs + 100, "8200")}}}, 404,
       "error.not_found / AnnualReportSection '" + unknown + "' not found"},
      {"bulk: an item in another company's section", as("boss"), "sections/accounts/bulk",
       {{"mappings", {item(mine, "8000"), item(theirs, "8100")}}}, 404,
       "error.not_found / AnnualReportSection '" + std::to_string(theirs) + "' not found"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = write("POST", c.route, c.body, c.caller);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.error) << c.name;
  }
  // The cases share one database, so a single count after the loop covers a row left by any of
  // them.
  EXPECT_EQ(mappings(), 0);
}

TEST_F(AnnualReportMappingsTest, ABulkMappingWritesEachItemUnderItsCompanyAndCountsThemAll) {
  const std::int64_t a = section("balance_assets", "A");
  const std::int64_t b = section("balance_assets", "B");
  const std::int64_t theirs = section("balance_assets", "C", "beta");
  // An empty list is a success that applies nothing, not a validation error.
  EXPECT_EQ(bulk(Json::array()).body, R"({"status":"applied","count":0})");
  // Items one and three both name account 8000 of acme. They are applied in list order, so it ends
  // in B, the section of the later one.
  const HttpResponse reply =
      bulk({{{"section_id", a}, {"account_id", "8000"}, {"sub_label", "x"}},
            {{"section_id", theirs}, {"company_id", "beta"}, {"account_id", "8000"}},
            {{"section_id", b}, {"account_id", "8000"}, {"sort_order", 2}},
            {{"section_id", a}, {"account_id", "1000"}}});
  EXPECT_EQ(reply.body, R"({"status":"applied","count":4})");
  EXPECT_EQ(sections_of("8000"), std::to_string(b));
  EXPECT_EQ(sections_of("8000", "beta"), std::to_string(theirs));
  EXPECT_EQ(sections_of("1000"), std::to_string(a));
  // Four items were counted but three rows remain, because the third item replaced the row of the
  // first.
  EXPECT_EQ(mappings(), 3);
}

TEST_F(AnnualReportMappingsTest, TheListRunsBySortOrderThenAccountTextAndAMappingIsRemovedOnce) {
  const std::int64_t a = section("balance_assets", "A");
  // The accounts are inserted out of order. As text 1000 comes before 200, the reverse of their
  // order as numbers, and 300 leads through its order of -1.
  for (const auto& [account, order] : std::vector<std::pair<std::string, int>>{{"200", 0}, {"1000", 0}, {"300", -1}}) {
    ASSERT_EQ(map(a, account, {{"sort_order", order}}).status, 200);
  }
  std::vector<std::string> listed;
  for (const Json& m : accounts_of(a)) {
    listed.push_back(m["account_id"]);
    EXPECT_TRUE(m["sub_label"].is_null());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"300", "1000", "200"}));
  // Another company's section and an unknown one both give an empty list, not a 404.
  EXPECT_EQ(accounts_of(a, "beta").dump(), "[]");
  EXPECT_EQ(accounts_of(a + 100).dump(), "[]");

  const std::string target = path("sections/accounts/delete", "section_id=" + std::to_string(a) + "&account_id=1000");
  EXPECT_EQ(send("DELETE", target, Json()).body, R"({"status":"removed"})");
  // The row is gone after the first call, so the same request now names the missing pair as
  // section/account.
  const HttpResponse again = send("DELETE", target, Json());
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(error_of(again), "error.not_found / AnnualReportSectionAccount '" + std::to_string(a) + "/1000' not found");
  EXPECT_EQ(send("DELETE", path("sections/accounts/delete", "section_id=" + std::to_string(a) + "&account_id=200"),
                 Json(), as("kees"))
                .status,
            400);
  // Accounts 300 and 200 are left: the refused request of kees removed nothing.
  EXPECT_EQ(mappings(), 2);
}

}  // namespace
}  // namespace brevanto::testing
