// Report sections over HTTP: create, list, update and delete (with its mappings), the parent
// and label checks, and the reorder that changes every sort order or none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report_layout_stack.h"

namespace brevanto::testing {
namespace {

// Compared word for word inside the refusal message, so both the names and their order must match
// what the server prints. A new parent has to be added here in the same place.
constexpr const char* kParents =
    "balance_assets, balance_liabilities, pl_revenue, pl_cost_of_sales, pl_expenses, pl_financial, pl_tax";

// The fixture for changes to report sections. Tests change data through write() and send(), then
// look at it in two ways: sections() and labels() read it back through the list route, as a client
// sees it, and count() asks the database directly where the list cannot show it, as for deleted
// mappings or another company's rows.
class AnnualReportSectionsTest : public AnnualReportLayoutStack {
 protected:
  // Without a query it lists acme's sections. body_of() reads the reply without a status check
  // here, so a refused request shows up as a difference in the content.
  Json sections(const std::string& query = "") const { return body_of(get(path("sections", query))); }
  std::vector<std::string> labels(const std::string& query = "") const {
    std::vector<std::string> out;
    for (const Json& s : sections(query)) out.push_back(s["label"]);
    return out;
  }
};

// Follows one section through its whole life. Replies and rows are compared as text, so the order
// of the fields and the exact types (true, null, numbers without quotes) are part of what is
// checked.
TEST_F(AnnualReportSectionsTest, ASectionIsCreatedListedUpdatedAndDeletedWithItsMappings) {
  EXPECT_EQ(sections().dump(), "[]");
  // The blanks around the label must survive: a label is checked for being blank but stored
  // untrimmed. The fields left out get the values seen in the row below: order 0, detail shown,
  // not calculated.
  const HttpResponse created = write("POST", "sections", {{"parent", "balance_assets"}, {"label", "  Kas  "}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::int64_t id = body_of(created)["id"];
  EXPECT_EQ(created.body, R"({"status":"created","id":)" + std::to_string(id) + "}");
  const std::string row = R"({"id":)" + std::to_string(id) + R"(,"company_id":"acme","parent":"balance_assets",)";
  EXPECT_EQ(sections().dump(), "[" + row +
                                   R"("sort_order":0,"label":"  Kas  ","show_detail":true,"calculated":false,)"
                                   R"("calculated_formula":null}])");

  // Only the id: the row is written back as it was.
  EXPECT_EQ(write("PUT", "sections/update", {{"id", id}}).body, R"({"status":"updated","id":)" + std::to_string(id) + "}");
  EXPECT_EQ(sections()[0]["label"], "  Kas  ");

  // Changes each field an update can set in one go, each to a value other than its default, so a
  // field that is not written would show in the row below.
  ASSERT_EQ(write("PUT", "sections/update",
                  {{"id", id}, {"parent", "pl_expenses"}, {"label", "Marge"}, {"sort_order", 5}, {"show_detail", false},
                   {"calculated", true}, {"calculated_formula", "pl_revenue - pl_cost_of_sales"}})
                .status,
            200);
  // A null formula keeps the stored one.
  ASSERT_EQ(write("PUT", "sections/update", {{"id", id}, {"calculated_formula", nullptr}, {"sort_order", nullptr}}).status,
            200);
  // The null sort_order also kept its stored 5. Null and a missing field therefore mean the same
  // in an update, and neither clears a value.
  EXPECT_EQ(sections().dump(), R"([{"id":)" + std::to_string(id) +
                                   R"(,"company_id":"acme","parent":"pl_expenses","sort_order":5,"label":"Marge",)"
                                   R"("show_detail":false,"calculated":true,)"
                                   R"("calculated_formula":"pl_revenue - pl_cost_of_sales"}])");

  // Two mappings, so that the delete has to remove more than one row.
  ASSERT_EQ(map(id, "8000").status, 200);
  ASSERT_EQ(map(id, "8100").status, 200);
  EXPECT_EQ(send("DELETE", path("sections/delete", "id=" + std::to_string(id)), Json()).body,
            R"({"status":"deleted","id":)" + std::to_string(id) + "}");
  // Counts the whole table without a condition, so 0 means that both mappings are gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_section_accounts"), 0);
  // A second delete of the same id is an error and not a silent success.
  const HttpResponse again = send("DELETE", path("sections/delete", "id=" + std::to_string(id)), Json());
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(error_of(again), "error.not_found / AnnualReportSection '" + std::to_string(id) + "' not found");
}

// The sections are made in another order than they must be listed in. Parents sort as plain text,
// so "pl_revenue" comes before "pl_tax", though the later one was created first.
TEST_F(AnnualReportSectionsTest, TheListRunsByParentTextThenSortOrderThenIdAndFiltersOneParent) {
  section("pl_tax", "Belasting");
  section("pl_revenue", "Omzet");
  const std::int64_t second = section("balance_assets", "Tweede");
  section("balance_assets", "Derde");
  section("balance_liabilities", "Schulden");
  section("balance_assets", "Andere company", "beta");
  write("PUT", "sections/update", {{"id", second}, {"sort_order", -1}});
  EXPECT_EQ(labels(), (std::vector<std::string>{"Tweede", "Derde", "Schulden", "Omzet", "Belasting"}));
  EXPECT_EQ(labels("parent=pl_tax"), (std::vector<std::string>{"Belasting"}));
  // The filter compares capitals exactly, and a value that matches no parent gives an empty list,
  // not an error.
  EXPECT_EQ(labels("parent=Balance_Assets"), (std::vector<std::string>{}));
  EXPECT_EQ(labels("company_id=beta"), (std::vector<std::string>{"Andere company"}));
}

// Runs a table of refused requests against one stored section and compares that section only at
// the end, so a case that did change something is found there but not named.
TEST_F(AnnualReportSectionsTest, RefusedChangesLeaveEverythingAsItWas) {
  const std::int64_t id = section("balance_assets", "Kas");
  // Nothing else is created in this test, so an id 100 higher than the only section does not
  // exist.
  const std::string missing = std::to_string(id + 100);
  const auto invalid_parent = [](const std::string& parent) {
    return "error.validation / Invalid parent '" + parent + "' (must be one of: " + kParents + ")";
  };
  struct Case {
    std::string name;
    std::string method;
    std::string route;
    Json body;
    int status;
    std::string error;
  };
  // The cases also fix the order of the checks: with several faults in one request, a bad parent
  // is reported before a blank label, and an unknown id before a bad parent. Labels made of a
  // no-break space or an em space count as blank, while a parent is not trimmed. A blank label
  // gets a different message on create than on update.
  const std::vector<Case> cases = {
      {"unknown parent", "POST", "sections", {{"parent", "xyz"}, {"label", "A"}}, 400, invalid_parent("xyz")},
      {"parent in capitals", "POST", "sections", {{"parent", "Balance_Assets"}, {"label", "A"}}, 400,
       invalid_parent("Balance_Assets")},
      {"parent with a blank", "POST", "sections", {{"parent", "pl_tax "}, {"label", "A"}}, 400,
       invalid_parent("pl_tax ")},
      {"blank label", "POST", "sections", {{"parent", "pl_tax"}, {"label", " \t\u00a0"}}, 400,
       "error.annual_report.label_required / error.annual_report.label_required"},
      {"parent before label", "POST", "sections", {{"parent", "x"}, {"label", ""}}, 400, invalid_parent("x")},
      {"update to an unknown parent", "PUT", "sections/update", {{"id", id}, {"parent", "activa"}}, 400,
       invalid_parent("activa")},
      {"update to a blank label", "PUT", "sections/update", {{"id", id}, {"label", "\u2003"}}, 400,
       "error.validation / label is required"},
      {"unknown id before its parent", "PUT", "sections/update", {{"id", id + 100}, {"parent", "x"}}, 404,
       "error.not_found / AnnualReportSection '" + missing + "' not found"},
      {"another company's section", "PUT", "sections/update", {{"id", id}, {"company_id", "beta"}, {"label", "B"}},
       404, "error.not_found / AnnualReportSection '" + std::to_string(id) + "' not found"},
      // The query names the body's company: the authentication layer's bare refusal.
      {"a company the caller may not use", "POST", "sections",
       {{"company_id", "beta"}, {"parent", "pl_tax"}, {"label", "A"}}, 403, "status 403: "},
      {"a client", "POST", "sections", {{"parent", "pl_tax"}, {"label", "A"}}, 400, "error.permission_denied"},
  };
  for (const Case& c : cases) {
    // The caller is derived from the case itself: kees for the one named "a client", bea where 403
    // is expected, boss for the rest. Renaming the client case would run it as boss.
    const HeaderList caller = c.name == "a client" ? as("kees") : c.status == 403 ? as("bea") : as("boss");
    const HttpResponse reply = write(c.method, c.route, c.body, caller);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    // The form of the expected error picks the check: texts with " / " or starting with "status "
    // are compared with error_of(), a bare key goes to expect_refused().
    if (c.error.find(" / ") != std::string::npos || c.error.starts_with("status ")) {
      EXPECT_EQ(error_of(reply), c.error) << c.name;
    } else {
      expect_refused(reply, c.status, c.error);
    }
  }
  // Counts sections of all companies, so a refused create for beta would be noticed too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections"), 1);
  EXPECT_EQ(sections().dump(), R"([{"id":)" + std::to_string(id) +
                                   R"(,"company_id":"acme","parent":"balance_assets","sort_order":0,"label":"Kas",)"
                                   R"("show_detail":true,"calculated":false,"calculated_formula":null}])");
}

// Checks first what a reorder changes, then that a failure halfway leaves the orders from that
// first part in place.
TEST_F(AnnualReportSectionsTest, AReorderSetsEveryOrderOrNone) {
  const std::int64_t a = section("pl_expenses", "A");
  const std::int64_t b = section("pl_expenses", "B");
  const std::int64_t c = section("pl_expenses", "C");
  const std::int64_t other = section("pl_expenses", "Beta", "beta");
  // Reads by id alone, past the company filter of the list, because beta's section has to be
  // checked as well.
  const auto order_of = [&](std::int64_t id) {
    return count("SELECT sort_order FROM annual_report_sections WHERE id = " + std::to_string(id));
  };
  const auto reorder = [&](Json items) { return write("POST", "sections/reorder", {{"items", std::move(items)}}); };

  // An empty list is accepted and does nothing.
  EXPECT_EQ(reorder(Json::array()).body, R"({"status":"reordered","count":0})");
  // Another company's id is counted and left alone; of an id given twice the later order stays.
  EXPECT_EQ(reorder({{{"id", c}, {"sort_order", 1}}, {{"id", other}, {"sort_order", 9}}, {{"id", b}, {"sort_order", 2}},
                     {{"id", a}, {"sort_order", 7}}, {{"id", a}, {"sort_order", 3}}})
                .body,
            R"({"status":"reordered","count":5})");
  // C has 1, B has 2 and A ends at 3, its second value, not 7. The reply's count of 5 is therefore
  // the number of items sent, not of rows changed: only three rows were.
  EXPECT_EQ(labels(), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(order_of(other), 0);

  // The third statement fails: the first two orders are taken back with it.
  storage::execute(*db.storage.acquire(),
                   "CREATE TRIGGER fail_order BEFORE UPDATE OF sort_order ON annual_report_sections "
                   "WHEN NEW.sort_order = 666 BEGIN SELECT RAISE(ABORT, 'order refused'); END");
  // The refused item comes last on purpose, after 10 and 20 have been written. SQLite's ABORT
  // undoes only the failing statement, so the earlier two return to 3 and 2 only if all updates
  // share one transaction.
  const HttpResponse failed =
      reorder({{{"id", a}, {"sort_order", 10}}, {{"id", b}, {"sort_order", 20}}, {{"id", c}, {"sort_order", 666}}});
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_EQ(order_of(a), 3);
  EXPECT_EQ(order_of(b), 2);
  EXPECT_EQ(order_of(c), 1);
}

}  // namespace
}  // namespace brevanto::testing
