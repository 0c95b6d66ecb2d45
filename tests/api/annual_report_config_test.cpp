// The annual-report configuration document over HTTP: the export with and without the global
// rules at a fixed time, and the import: a copy to another company and into the company
// itself, a merge twice, a document in the older member names, a failure part-way, a data
// value that is no object, global rules from a caller who may not write them, and a profit
// share naming another company's stakeholder.
//
// Company "acme" holds the configuration that setup_acme() makes (by boss); "beta" starts
// empty. boss is Admin everywhere (admin.settings in "default"); bea, Boekhouder of "acme",
// may change the configuration of "acme" but not write global rules.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "annual_report_layout_stack.h"
#include "core/clock.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// Tests drive the import and export routes through the base class's HTTP stack and then judge the
// outcome in the database, mostly by comparing configuration() texts taken before and after. The
// id members hold 0 or an empty string until setup_acme() runs, so a test that uses them has to
// call it first; it runs per test, not in the constructor, because some tests need an acme without
// any configuration.
class AnnualReportConfigTest : public AnnualReportLayoutStack {
 protected:
  // The parameter for global rules is left out rather than sent as false, so ordinary calls also
  // exercise the route's default. The status check does not stop the test: a failed export is
  // reported, but its body is still parsed and returned.
  Json export_doc(const std::string& company, bool include_global = false) const {
    const HttpResponse reply =
        get(path("config/export", "company_id=" + company + (include_global ? "&include_global_rules=true" : "")));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // Only the query is derived here; the body goes out exactly as given. A body without company_id
  // gives company_id=acme in the query, and so does one whose company_id is not a string. The
  // value fetched from the body is a temporary, kept alive to the end of the function by the const
  // reference bound to it.
  HttpResponse import(const Json& body, const HeaderList& headers = as("boss")) const {
    // The query names the target the body names (a write naming two companies is refused).
    const Json& target = body.value("company_id", Json("acme"));
    const std::string company = target.is_string() ? target.get<std::string>() : "acme";
    return send("POST", path("config/import", "company_id=" + company), body, headers);
  }
  // Goes straight to the database, past the routes and their checks, and may hold several
  // statements separated by semicolons, as in setup_acme().
  void run_sql(const std::string& sql) const { db.storage.acquire()->exec(sql); }
  std::string created(const std::string& route, const Json& body) {
    const HttpResponse reply = write("POST", route, body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", "");
  }

  // Ids of the configuration made by setup_acme().
  std::int64_t liquid = 0, fixed = 0, equity = 0, margin = 0;
  // Ids are assigned by the server and differ between runs, so expectations splice these members
  // in instead of fixed values.
  std::string jan, piet, laptop;

  // The order matters: a section must exist before accounts are mapped to it, and a stakeholder
  // before a profit share names it. The values mix explicit settings with omitted ones, so the
  // export test sees both stored input and defaults.
  void setup_acme() {
    equity = section("balance_liabilities", "Eigen vermogen");
    // Posts a body of the caller's choice, for the fields that section() is not given here, such
    // as show_detail and the formula. A reply without an id yields 0, and the mappings that depend
    // on it then fail as well.
    const auto section_with = [&](Json body) {
      const HttpResponse reply = write("POST", "sections", body);
      EXPECT_EQ(reply.status, 200) << reply.body;
      return body_of(reply).value("id", std::int64_t{0});
    };
    // Created before Liquide middelen but with the higher sort_order, 2 against 1, so an export in
    // order of creation would not match the expected document.
    fixed = section_with({{"parent", "balance_assets"}, {"label", "Vaste activa"}, {"sort_order", 2},
                          {"show_detail", false}});
    liquid = section_with({{"parent", "balance_assets"}, {"label", "Liquide middelen"}, {"sort_order", 1}});
    margin = section_with({{"parent", "pl_revenue"}, {"label", "Bruto-marge"}, {"calculated", true},
                           {"calculated_formula", "pl_revenue - pl_cost_of_sales"}});
    // The one mapping with a sub_label and a sort_order. The two after it omit both and come back
    // from the export as null and 0.
    EXPECT_EQ(map(liquid, "1100", {{"sub_label", "Bank"}, {"sort_order", 1}}).status, 200);
    EXPECT_EQ(map(equity, "0600").status, 200);
    EXPECT_EQ(map(fixed, "0100").status, 200);
    // Stored in the reverse of key order: the export has to put continuity_statement before
    // legal_form.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"legal_form", "vof"}, {"continuity_statement", "Ja"}}) {
      EXPECT_EQ(write("POST", "texts", {{"key", key}, {"value", value}}).status, 200);
    }
    const HttpResponse jan_reply =
        write("POST", "stakeholders", {{"name", "Jan"}, {"share_pct", "50.00"}, {"capital_account_id", "0600"}});
    jan = body_of(jan_reply).value("id", "");
    // Piet omits share_pct and capital_account_id, which the export then shows as 100.00 and null;
    // Jan's explicit 50.00 and 0600 are the contrast.
    piet = body_of(write("POST", "stakeholders", {{"name", "Piet"}, {"sort_order", 1}})).value("id", "");
    // The yearly share of 60 deliberately differs from Jan's own share_pct of 50.00, so mixing up
    // the two fields would show. Piet's share below omits the interest amount and the notes, which
    // become 0.00 and null.
    EXPECT_EQ(write("POST", "profit-shares", {{"stakeholder_id", jan}, {"fiscal_year", 2024}, {"share_pct", "60"},
                                              {"fixed_interest_amount", "100.00"}, {"notes", "rente"}})
                  .status,
              200);
    EXPECT_EQ(write("POST", "profit-shares", {{"stakeholder_id", piet}, {"fiscal_year", 2024}, {"share_pct", "40"}})
                  .status,
              200);
    laptop = asset("Laptop", "2024-02-01", "1500");
    // Exactly one company rule of each kind. Later counts build on that: an export with global
    // rules holds one more than the global rules in each list, two more in total, and merging
    // twice gives two of each.
    run_sql("INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, priority) "
            "VALUES ('company', 'acme', '4000', 'ProfitLoss', 'Huisvesting', 5);"
            "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope) "
            "VALUES ('company', 'acme', 'prefix', '8999', 'all')");
  }

  // The company's configuration without its ids, one line per row in a fixed order: two
  // companies with the same configuration give the same text.
  std::string configuration(const std::string& c) const {
    const std::string q = "'" + c + "'";
    // Turns a query into one text, with the rows joined by semicolons. The query must name its
    // single column r and do its own sorting, since the sorting happens in the subquery before
    // GROUP_CONCAT joins the rows. No rows give an empty string, because GROUP_CONCAT then returns
    // NULL; a question mark stands for a query that gave no value at all.
    const auto rows = [&](const std::string& sql) {
      return text("SELECT COALESCE(GROUP_CONCAT(r, ';'), '') FROM (" + sql + ")").value_or("?");
    };
    // Nullable columns go through COALESCE because joining with NULL makes the whole row NULL, and
    // GROUP_CONCAT would silently drop it. A mapping reads like balance_assets|Liquide
    // middelen|1100|Bank|1. The joins also require the same company on both sides, so a row linked
    // to another company's section or stakeholder is missing from the text. Fixed assets are not
    // included; tests that care about them count them separately. Keep the rules last: the merge
    // test cuts the text off there.
    return "sections: " +
           rows("SELECT parent || '|' || sort_order || '|' || label || '|' || show_detail || '|' || calculated || "
                "'|' || COALESCE(calculated_formula, '-') AS r FROM annual_report_sections WHERE company_id = " + q +
                " ORDER BY parent, sort_order") +
           "\nmappings: " +
           rows("SELECT s.parent || '|' || s.label || '|' || sa.account_id || '|' || COALESCE(sa.sub_label, '-') || "
                "'|' || sa.sort_order AS r FROM annual_report_section_accounts sa JOIN annual_report_sections s ON "
                "s.id = sa.section_id AND s.company_id = sa.company_id WHERE sa.company_id = " + q +
                " ORDER BY sa.account_id") +
           "\ntexts: " +
           rows("SELECT key || '=' || value AS r FROM annual_report_texts WHERE company_id = " + q + " ORDER BY key") +
           "\nstakeholders: " +
           rows("SELECT name || '|' || role || '|' || share_pct || '|' || COALESCE(capital_account_id, '-') || '|' || "
                "sort_order AS r FROM stakeholders WHERE company_id = " + q + " ORDER BY name") +
           "\nshares: " +
           rows("SELECT s.name || '|' || p.fiscal_year || '|' || p.share_pct || '|' || p.fixed_interest_amount || '|' "
                "|| COALESCE(p.notes, '-') AS r FROM partner_profit_shares p JOIN stakeholders s ON s.id = "
                "p.stakeholder_id AND s.company_id = p.company_id WHERE p.company_id = " + q + " ORDER BY s.name") +
           "\nrules: " +
           rows("SELECT prefix || '|' || account_type || '|' || section_label || '|' || priority AS r FROM "
                "account_suggestion_rules WHERE scope = 'company' AND company_id = " + q + " ORDER BY id") +
           " / " +
           rows("SELECT match_type || '|' || pattern || '|' || target_scope AS r FROM account_exclusion_rules "
                "WHERE scope = 'company' AND company_id = " + q + " ORDER BY id");
  }
  // Adds up both rule tables, so a change in either one shows in a single number.
  std::int64_t global_rules() const {
    return count("SELECT (SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'global') + "
                 "(SELECT COUNT(*) FROM account_exclusion_rules WHERE scope = 'global')");
  }
  // Rows whose company_id is NULL, as for an imported global rule, do not match and are not
  // counted.
  std::int64_t rows_of(const std::string& table, const std::string& company) const {
    return count("SELECT COUNT(*) FROM " + table + " WHERE company_id = '" + company + "'");
  }
};

TEST_F(AnnualReportConfigTest, AnEmptyCompanyExportsTheTwelveMembersAtTheClocksTime) {
  // Nothing passes this clock on to the server: constructing it is what fixes the time, so it has
  // to stay in scope for both requests.
  core::FixedClock clock{core::Timestamp(std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 9h)};
  const HttpResponse reply = get(path("config/export", "company_id=beta"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Compared as raw text, not as parsed JSON, which also pins the order of the members, the
  // spacing and the empty lists being written as [] rather than left out.
  EXPECT_EQ(reply.body,
            R"({"version":1,"exported_at":"2025-03-14T09:00:00+00:00","source_company_id":"beta",)"
            R"("include_global_rules":false,"sections":[],"section_accounts":[],"texts":[],"stakeholders":[],)"
            R"("profit_shares":[],"fixed_assets":[],"suggestion_rules":[],"exclusion_rules":[]})");

  // At a whole second the timestamp has no fraction; 123 ms later it gains .123.
  clock.advance(123ms);
  EXPECT_EQ(export_doc("beta")["exported_at"], "2025-03-14T09:00:00.123+00:00");
}

TEST_F(AnnualReportConfigTest, TheExportWritesEveryElementWithAndWithoutTheGlobalRules) {
  setup_acme();
  Json doc = export_doc("acme");
  // No fixed clock here, so the time of export cannot be predicted.
  doc.erase("exported_at");
  // The shares come by year, then stakeholder id: the ids are random.
  const Json jan_share = {{"stakeholder_id", jan}, {"fiscal_year", 2024}, {"share_pct", "60"},
                          {"fixed_interest_amount", "100.00"}, {"notes", "rente"}};
  const Json piet_share = {{"stakeholder_id", piet}, {"fiscal_year", 2024}, {"share_pct", "40"},
                           {"fixed_interest_amount", "0.00"}, {"notes", nullptr}};
  // The ids are compared as strings to work out which share must come first. The list is then
  // removed, so that the rest can be compared with one fixed document.
  EXPECT_EQ(doc["profit_shares"],
            jan < piet ? Json::array({jan_share, piet_share}) : Json::array({piet_share, jan_share}));
  doc.erase("profit_shares");
  const auto n = [](std::int64_t id) { return std::to_string(id); };
  // The lists are compared in order. Sections come by parent and then sort_order, mappings follow
  // the order of their sections, and texts come by key. The amount stored as 1500 is expected back
  // as 1500.00.
  EXPECT_EQ(doc, Json::parse(R"({"version":1,"source_company_id":"acme","include_global_rules":false,
    "sections":[
      {"local_id":)" + n(liquid) + R"(,"parent":"balance_assets","sort_order":1,"label":"Liquide middelen",
       "show_detail":true,"calculated":false,"calculated_formula":null},
      {"local_id":)" + n(fixed) + R"(,"parent":"balance_assets","sort_order":2,"label":"Vaste activa",
       "show_detail":false,"calculated":false,"calculated_formula":null},
      {"local_id":)" + n(equity) + R"(,"parent":"balance_liabilities","sort_order":0,"label":"Eigen vermogen",
       "show_detail":true,"calculated":false,"calculated_formula":null},
      {"local_id":)" + n(margin) + R"(,"parent":"pl_revenue","sort_order":0,"label":"Bruto-marge",
       "show_detail":true,"calculated":true,"calculated_formula":"pl_revenue - pl_cost_of_sales"}],
    "section_accounts":[
      {"section_local_id":)" + n(liquid) + R"(,"section_parent":"balance_assets","section_label":"Liquide middelen",
       "account_id":"1100","sub_label":"Bank","sort_order":1},
      {"section_local_id":)" + n(fixed) + R"(,"section_parent":"balance_assets","section_label":"Vaste activa",
       "account_id":"0100","sub_label":null,"sort_order":0},
      {"section_local_id":)" + n(equity) + R"(,"section_parent":"balance_liabilities","section_label":"Eigen vermogen",
       "account_id":"0600","sub_label":null,"sort_order":0}],
    "texts":[{"key":"continuity_statement","value":"Ja"},{"key":"legal_form","value":"vof"}],
    "stakeholders":[
      {"id":")" + jan + R"(","name":"Jan","role":"partner","share_pct":"50.00","capital_account_id":"0600",
       "current_account_id":null,"interest_rate_pct":"0","sort_order":0},
      {"id":")" + piet + R"(","name":"Piet","role":"partner","share_pct":"100.00","capital_account_id":null,
       "current_account_id":null,"interest_rate_pct":"0","sort_order":1}],
    "fixed_assets":[
      {"id":")" + laptop + R"(","description":"Laptop","category":null,"purchase_date":"2024-02-01",
       "purchase_price":"1500.00","depreciation_method":"linear","depreciation_years":5,"asset_account_id":null,
       "accumulated_depreciation_account_id":null,"expense_account_id":null,"disposed_date":null,
       "residual_value":"0.00","notes":null}],
    "suggestion_rules":[{"scope":"company","prefix":"4000","account_type":"ProfitLoss",
       "section_label":"Huisvesting","priority":5,"notes":null}],
    "exclusion_rules":[{"scope":"company","match_type":"prefix","pattern":"8999","target_scope":"all","notes":null}]
  })"));

  // With the global rules: the seeded ones as well, each with its scope.
  const Json with_global = export_doc("acme", true);
  EXPECT_EQ(with_global["include_global_rules"], true);
  for (const char* list : {"suggestion_rules", "exclusion_rules"}) {
    std::int64_t global = 0;
    for (const Json& rule : with_global[list]) global += rule["scope"] == "global" ? 1 : 0;
    // The one extra rule is acme's own. A larger list would mean that another company's rules had
    // leaked into the export.
    EXPECT_EQ(with_global[list].size(), static_cast<std::size_t>(global + 1)) << list;
  }
  EXPECT_EQ(static_cast<std::int64_t>(with_global["suggestion_rules"].size() + with_global["exclusion_rules"].size()),
            global_rules() + 2);
  // Without seeded global rules the checks above would also hold for an export that ignores the
  // option.
  EXPECT_GT(global_rules(), 0);
}

TEST_F(AnnualReportConfigTest, ReplaceCopiesACompanyWithNewStakeholderIdsAndRelinkedMappings) {
  setup_acme();
  // What beta had goes: a section of its own and a company rule.
  section("pl_tax", "Oude belasting", "beta");
  run_sql("INSERT INTO account_suggestion_rules (scope, company_id, prefix, section_label) "
          "VALUES ('company', 'beta', '9', 'Oud')");
  // The document imported below carries the global rules, and boss may write them. An unchanged
  // count therefore shows that global rules already present are not inserted a second time.
  const std::int64_t globals = global_rules();

  const HttpResponse reply = import({{"company_id", "beta"}, {"mode", "replace"}, {"data", export_doc("acme", true)}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"imported","target_company_id":"beta","mode":"replace"})");

  // Equality covers both halves of a replace: acme's rows have arrived, and beta's Oude belasting
  // and its rule for prefix 9 are gone. The texts can match although the ids differ, because
  // configuration() uses names in place of ids.
  EXPECT_EQ(configuration("beta"), configuration("acme"));
  // Guards against the two texts being equal merely because both are empty.
  EXPECT_NE(configuration("beta").find("balance_assets|Liquide middelen|1100|Bank|1"), std::string::npos);
  // New rows: no section or stakeholder id of acme is reused; the shares follow the new ids.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections b JOIN annual_report_sections a ON a.id = b.id "
                  "WHERE b.company_id = 'beta' AND a.company_id = 'acme'"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stakeholders WHERE company_id = 'beta' AND id IN ('" + jan + "', '" + piet +
                  "')"),
            0);
  // Both shares, Jan's and Piet's, must join to a stakeholder row of beta; a share still holding
  // an id from acme would not be counted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares p JOIN stakeholders s ON s.id = p.stakeholder_id "
                  "WHERE p.company_id = 'beta' AND s.company_id = 'beta'"),
            2);
  // The asset's id is taken by acme's asset, so it is not copied; the global rules stay as they were.
  EXPECT_EQ(rows_of("fixed_assets", "beta"), 0);
  EXPECT_EQ(global_rules(), globals);
}

TEST_F(AnnualReportConfigTest, ACompanysOwnExportImportedIntoItselfRestoresIt) {
  setup_acme();
  // Taken before the changes below, so it is the state that the import has to bring back.
  const Json doc = export_doc("acme");
  const std::string before = configuration("acme");

  // Changed afterwards: a section gone (its mapping with it), a text changed, an asset gone.
  ASSERT_EQ(client().send("DELETE", path("sections/delete", "id=" + std::to_string(fixed)), as("boss")).status, 200);
  ASSERT_EQ(write("POST", "texts", {{"key", "legal_form"}, {"value", "bv"}}).status, 200);
  ASSERT_EQ(client().send("DELETE", assets("/delete", "id=" + laptop), as("boss")).status, 200);
  // Makes sure the changes took effect; otherwise the final comparison would pass even if the
  // import did nothing. The deleted asset is not part of this text and is checked by its id
  // further down.
  ASSERT_NE(configuration("acme"), before);

  const HttpResponse reply = import({{"mode", "replace"}, {"data", doc}});  // the document names acme
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["target_company_id"], "acme");
  EXPECT_EQ(configuration("acme"), before);
  // Unlike in the copy to beta, the id is free again because the asset was deleted, so the asset
  // returns under its old id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'acme' AND id = '" + laptop + "'"), 1);
  // Stakeholders get new ids even when a company imports its own export, so jan and piet no longer
  // refer to any row after this point.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stakeholders WHERE id IN ('" + jan + "', '" + piet + "')"), 0);
}

TEST_F(AnnualReportConfigTest, MergingTwiceReusesSectionsStakeholdersAndTextsButAddsCompanyRulesAgain) {
  setup_acme();
  const Json doc = export_doc("acme", true);
  const std::int64_t globals = global_rules();
  const Json body = {{"company_id", "beta"}, {"data", doc}};  // no mode: merge

  const HttpResponse first = import(body);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(body_of(first)["mode"], "merge");
  // Snapshot between the two merges. The id lists below serve the same purpose for what the text
  // leaves out: rows deleted and recreated with equal contents would have other ids.
  const std::string once = configuration("beta");
  const std::string sections_sql = "SELECT GROUP_CONCAT(id) FROM annual_report_sections WHERE company_id = 'beta'";
  const std::string stakeholders_sql = "SELECT GROUP_CONCAT(id) FROM stakeholders WHERE company_id = 'beta'";
  const std::optional<std::string> sections_once = text(sections_sql);
  const std::optional<std::string> stakeholders_once = text(stakeholders_sql);

  ASSERT_EQ(import(body).status, 200);
  EXPECT_EQ(text(sections_sql), sections_once);
  EXPECT_EQ(text(stakeholders_sql), stakeholders_once);
  // These are the counts of a single import: three mappings, two texts and two shares. Adding
  // instead of reusing would give six, four and four.
  EXPECT_EQ(rows_of("annual_report_section_accounts", "beta"), 3);
  EXPECT_EQ(rows_of("annual_report_texts", "beta"), 2);
  EXPECT_EQ(rows_of("partner_profit_shares", "beta"), 2);
  // Company rules are not matched against existing ones: one rule in the document, imported twice,
  // makes two rows.
  EXPECT_EQ(rows_of("account_suggestion_rules", "beta"), 2);
  EXPECT_EQ(rows_of("account_exclusion_rules", "beta"), 2);
  EXPECT_EQ(global_rules(), globals);
  // Apart from the doubled rules, the second merge changed nothing.
  const auto without_rules = [](const std::string& c) { return c.substr(0, c.find("\nrules: ")); };
  // Relies on the rules being the last part of configuration(); everything before that heading
  // must be identical.
  EXPECT_EQ(without_rules(configuration("beta")), without_rules(once));
}

TEST_F(AnnualReportConfigTest, ADocumentInTheOlderMemberNamesLinksItsMappings) {
  // Already in beta and absent from the document's own sections, so a mapping can reach it only
  // through its parent and label.
  const std::int64_t existing = section("pl_expenses", "Kantoorkosten", "beta");
  // The second section carries both local_id 8 and id 7, so it competes with the first for 7. If
  // id won, account 8000, which has neither parent nor label to fall back on, would find no
  // section. Reference 99 matches no section in the document: account 4500 then falls back on
  // parent and label, while 4600 has only a label.
  const Json doc = Json::parse(R"({"sections":[
      {"id":7,"parent":"balance_assets","label":"Voorraden","sort_order":3},
      {"local_id":8,"id":7,"parent":"pl_revenue","label":"Netto-omzet"}],
    "section_accounts":[
      {"section_id":7,"parent":"balance_assets","label":"Voorraden","account_id":"3000"},
      {"section_id":8,"account_id":"8000"},
      {"section_id":99,"parent":"pl_expenses","label":"Kantoorkosten","account_id":"4500","sub_label":"Kantoor"},
      {"section_id":99,"label":"Kantoorkosten","account_id":"4600"}]})");
  const HttpResponse reply = import({{"company_id", "beta"}, {"data", doc}});
  ASSERT_EQ(reply.status, 200) << reply.body;

  const std::string section_of = "SELECT s.label FROM annual_report_section_accounts sa JOIN annual_report_sections s "
                                 "ON s.id = sa.section_id WHERE sa.company_id = 'beta' AND sa.account_id = ";
  EXPECT_EQ(text(section_of + "'3000'"), "Voorraden");
  EXPECT_EQ(text(section_of + "'8000'"), "Netto-omzet");  // local_id wins over id
  EXPECT_EQ(text(section_of + "'4500'"), "Kantoorkosten");
  // Compares the id as well, since a newly made section with the same label would satisfy the
  // check before it.
  EXPECT_EQ(sections_of("4500", "beta"), std::to_string(existing));
  EXPECT_EQ(sections_of("4600", "beta"), "");  // no parent: skipped
  EXPECT_EQ(text("SELECT sort_order FROM annual_report_sections WHERE company_id = 'beta' AND label = 'Voorraden'"),
            "3");
}

TEST_F(AnnualReportConfigTest, AFailurePartWayLeavesNothingBehind) {
  setup_acme();
  const std::string before = configuration("acme");
  Json doc = export_doc("acme");
  // A valid addition next to the invalid one. If any of the import survived the failure, Nieuw
  // would appear in configuration().
  doc["sections"].push_back({{"local_id", 1}, {"parent", "balance_assets"}, {"label", "Nieuw"}});
  doc["stakeholders"].push_back({{"id", "x"}, {"name", "Kees"}, {"role", "chairman"}});  // no role of the table

  // Both modes run against the same acme, so the second round also depends on the first having
  // restored everything. In replace mode the rows removed to make room have to come back too.
  for (const std::string mode : {"replace", "merge"}) {
    const HttpResponse reply = import({{"company_id", "acme"}, {"mode", mode}, {"data", doc}});
    EXPECT_EQ(reply.status, 400) << mode;
    EXPECT_EQ(body_of(reply)["error_key"], "error.check_constraint") << mode;
    EXPECT_EQ(configuration("acme"), before) << mode;
    // Counted separately because configuration() does not cover fixed assets.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets WHERE id = '" + laptop + "'"), 1) << mode;
  }
}

TEST_F(AnnualReportConfigTest, DataThatIsNoObjectIsRefusedBeforeAnythingIsDeleted) {
  setup_acme();
  const std::string before = configuration("acme");
  // The empty array matters most: read as a document without any lists, it would make a replace
  // wipe the company. Mode replace is used because it is the one that deletes.
  for (const Json& data : {Json(nullptr), Json::array(), Json("acme"), Json(5)}) {
    const HttpResponse reply = import({{"company_id", "acme"}, {"mode", "replace"}, {"data", data}});
    EXPECT_EQ(reply.status, 400) << data.dump();
    EXPECT_EQ(body_of(reply)["error_key"], "error.annual_report.config_not_object") << data.dump();
    EXPECT_EQ(configuration("acme"), before) << data.dump();
  }
}

TEST_F(AnnualReportConfigTest, GlobalRulesAreWrittenOnlyForACallerWhoMayWriteThem) {
  // setup_acme() is not called, so acme starts without rules of its own and the counts below come
  // from these imports alone. Each list holds one global and one company rule.
  const Json doc = Json::parse(R"({"suggestion_rules":[
      {"scope":"global","prefix":"77","account_type":"any","section_label":"Nieuw globaal","priority":1},
      {"scope":"company","prefix":"78","section_label":"Eigen"}],
    "exclusion_rules":[
      {"scope":"global","match_type":"keyword","pattern":"tussenrekening"},
      {"scope":"company","pattern":"79"}]})");
  const std::int64_t globals = global_rules();

  // bea may change acme's configuration but not write global rules: only acme's own arrive.
  const HttpResponse by_bea = import({{"company_id", "acme"}, {"data", doc}}, as("bea"));
  // The import succeeds as a whole: the global rules are passed over without an error, and the
  // reply's status does not show it.
  ASSERT_EQ(by_bea.status, 200) << by_bea.body;
  EXPECT_EQ(global_rules(), globals);
  EXPECT_EQ(rows_of("account_suggestion_rules", "acme"), 1);
  EXPECT_EQ(rows_of("account_exclusion_rules", "acme"), 1);
  // Nor may she import into a company she cannot use: the query names it, and the
  // authentication layer refuses it bare.
  const HttpResponse elsewhere = import({{"company_id", "beta"}, {"data", doc}}, as("bea"));
  EXPECT_EQ(elsewhere.status, 403);
  EXPECT_EQ(elsewhere.body, "");

  const HttpResponse by_boss = import({{"company_id", "acme"}, {"data", doc}});
  ASSERT_EQ(by_boss.status, 200) << by_boss.body;
  // One suggestion rule and one exclusion rule are new to the global set, hence two more.
  EXPECT_EQ(global_rules(), globals + 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'global' AND prefix = '77' "
                  "AND company_id IS NULL"),
            1);
  // One row from bea's import and one from boss's, as merging adds company rules again.
  EXPECT_EQ(rows_of("account_suggestion_rules", "acme"), 2);
}

TEST_F(AnnualReportConfigTest, AProfitShareOfAnotherCompanysStakeholderFailsTheImport) {
  setup_acme();
  // The document has no stakeholders list, so the id cannot be translated to a new one and must
  // refer to an existing row. The section is there to reveal a partial import: Belastingen would
  // show up in beta's configuration.
  const auto doc_with_share = [](const std::string& stakeholder) {
    Json doc = Json::parse(R"({"sections":[{"local_id":1,"parent":"pl_tax","label":"Belastingen"}]})");
    doc["profit_shares"] =
        Json::array({Json{{"stakeholder_id", stakeholder}, {"fiscal_year", 2025}, {"share_pct", "10"}}});
    return doc;
  };
  const std::string before = configuration("beta");

  const HttpResponse refused = import({{"company_id", "beta"}, {"data", doc_with_share(jan)}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error_key"], "error.invalid_reference");
  EXPECT_EQ(configuration("beta"), before);
  // Counts across all companies, which works because setup_acme() only makes shares for 2024.
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares WHERE fiscal_year = 2025"), 0);

  // A stakeholder of the target itself is taken as given.
  const HttpResponse taken = import({{"company_id", "acme"}, {"data", doc_with_share(jan)}});
  ASSERT_EQ(taken.status, 200) << taken.body;
  // The share is stored under jan's unchanged id; the same document failed for beta, so the target
  // company alone decides the outcome.
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares WHERE company_id = 'acme' AND fiscal_year = 2025 "
                  "AND stakeholder_id = '" + jan + "'"),
            1);
}

}  // namespace
}  // namespace brevanto::testing
