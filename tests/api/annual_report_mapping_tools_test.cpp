// The mapping tools over HTTP: proposed sections (RGS code, category, suggestion rules and
// their precedence), the automatic assignment of unmapped accounts (sections that fit the
// account, counts, a second run, a label the company lacks, a mapping made meanwhile), and the
// reclassification suggestions with their order by absolute net.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "annual_report_layout_stack.h"
#include "core/clock.h"
#include "ledger/store.h"
#include "storage/pool.h"

namespace brevanto::testing {
namespace {

using OptText = std::optional<std::string>;

class AnnualReportMappingToolsTest : public AnnualReportLayoutStack {
 protected:
  explicit AnnualReportMappingToolsTest(storage::PoolOptions options = fast_pool_options())
      : AnnualReportLayoutStack(options) {}

  // A ledger account of "acme" ("ProfitLoss" for ids from 4000 on unless given).
  void account(const std::string& id, const std::string& description, OptText rgs = std::nullopt,
               OptText category = std::nullopt, OptText type = std::nullopt) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type, category, rgs_code) "
                     "VALUES ('acme', ?1, ?2, ?3, ?4, ?5)",
                     id, description, type.value_or(id >= "4000" ? "ProfitLoss" : "Balance"), category, rgs);
  }
  // A suggestion rule; company "" makes it global.
  void rule(const std::string& company, const std::string& prefix, const std::string& type, const std::string& label,
            std::int64_t priority) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, "
                     "priority) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     company.empty() ? "global" : "company", company.empty() ? OptText() : OptText(company), prefix,
                     type, label, priority);
  }
  HttpResponse auto_assign(const std::string& company = "acme", const HeaderList& headers = as("boss")) const {
    return write("POST", "auto-assign-mappings", {{"company_id", company}}, headers);
  }
};

TEST_F(AnnualReportMappingToolsTest, SuggestionsComeFromTheRgsCodeTheCategoryThenTheWinningRule) {
  const std::int64_t liquid = section("balance_assets", "Liquide middelen");
  const std::int64_t general = section("pl_expenses", "algemene kosten");
  const std::int64_t equity = section("balance_liabilities", "eigen vermogen");
  const std::int64_t office = section("pl_expenses", "Kantoorkosten");
  section("pl_expenses", "kantoorkosten");  // the older section of a shared label is meant
  section("pl_expenses", "Eerder");
  const std::int64_t late = section("pl_expenses", "Later");
  const std::int64_t high = section("pl_expenses", "Hoog");
  const std::int64_t own = section("pl_expenses", "Eigen regel");
  rule("", "71", "any", "Eerder", 100);  // longer prefix first
  rule("", "712", "any", "Later", 0);
  rule("", "72", "any", "Hoog", 100);  // then a company rule over a global one
  rule("acme", "72", "any", "Eigen regel", 0);
  rule("", "73", "any", "Hoog", 20);  // then priority
  rule("", "73", "any", "Eerder", 10);
  rule("", "74", "any", "Eerder", 5);  // then the later row
  rule("", "74", "any", "Later", 5);
  rule("", "75", "Balance", "Eerder", 100);  // a Balance rule never fits a ProfitLoss account
  rule("beta", "76", "any", "Eigen regel", 100);  // another company's rule

  struct Case {
    std::string account;
    OptText rgs, category, type;
    std::int64_t section = 0;  // 0: no proposal
    std::string confidence, reason;
  };
  const std::vector<Case> cases = {
      {"0600", "bmvamva", {}, {}, equity, "low", "Prefix '06' \u2192 eigen vermogen (global)"},  // case-sensitive RGS
      {"0610", {}, "Eigen Vermogen", {}, equity, "medium", "Categorie 'Eigen Vermogen'"},
      {"0620", {}, "   ", {}, equity, "low", "Prefix '06' \u2192 eigen vermogen (global)"},
      {"1000", "  BLimBan01", {}, {}, liquid, "high", "RGS BLimBan01 \u2192 Liquide middelen"},
      {"4500", "WAkpAkoAdv", {}, {}, general, "high", "RGS WAkpAkoAdv \u2192 algemene kosten"},
      {"4510", "WAkoOve", {}, {}, general, "high", "RGS WAkoOve \u2192 algemene kosten"},
      {"4520", "WHuiHuu", " kantoorKOSTEN ", {}, office, "medium", "Categorie 'kantoorKOSTEN'"},
      {"7120", {}, {}, {}, late, "low", "Prefix '712' \u2192 Later (global)"},
      {"7200", {}, {}, {}, own, "medium", "Prefix '72' \u2192 Eigen regel (company)"},
      {"7300", {}, {}, {}, high, "low", "Prefix '73' \u2192 Hoog (global)"},
      {"7400", {}, {}, {}, late, "low", "Prefix '74' \u2192 Later (global)"},
      {"7500", {}, {}, {}, 0, "", ""},
      {"7600", {}, {}, {}, 0, "", ""},
      {"8000", {}, {}, {}, 0, "", ""},  // the winning rule names no section: no other rule is tried
      {"9990", {}, {}, {}, general, "low", "Prefix '99' \u2192 algemene kosten (global)"},
  };
  Json expected = Json::object();
  const auto label_of = [&](std::int64_t id) {
    for (const Json& s : body_of(get(path("sections")))) {
      if (s["id"] == id) return s["label"].get<std::string>();
    }
    return std::string();
  };
  for (const Case& c : cases) {
    account(c.account, "Rekening " + c.account, c.rgs, c.category, c.type);
    if (c.section != 0) {
      expected[c.account] = {{"section_id", c.section},
                             {"section_label", label_of(c.section)},
                             {"confidence", c.confidence},
                             {"reason", c.reason}};
    }
  }
  ASSERT_EQ(map(general, "4500").status, 200);  // a mapped account is proposed like the others
  EXPECT_EQ(get(path("suggest-mappings")).body, expected.dump());
  EXPECT_EQ(get(path("suggest-mappings", "company_id=beta")).body, "{}");
}

TEST_F(AnnualReportMappingToolsTest, AutoAssignMapsTheUnmappedAccountsOnceAndCountsTheRest) {
  const std::int64_t housing = section("pl_expenses", "Huisvestingskosten");
  const std::int64_t general = section("pl_expenses", "Algemene kosten");
  section("pl_expenses", "Afschrijvingen");
  const std::int64_t revenue = section("pl_revenue", "Netto-omzet");
  const std::int64_t fixed = section("balance_assets", "Materiele vaste activa");
  const std::int64_t debtors = section("balance_assets", "Handelsdebiteuren");
  const std::int64_t equity = section("balance_liabilities", "eigen VERMOGEN");
  struct Case {
    std::string account, description;
    OptText rgs, category, type;
    std::string sections;  // after the run, "" for none
  };
  const std::vector<Case> cases = {
      // A balance account never lands among profit and loss: the keyword's and the RGS code's
      // sections pass to the next rule.
      {"0210", "Afschrijving inventaris", {}, {}, {}, std::to_string(fixed)},
      {"0400", "Inventaris", "WAkoOve", {}, {}, std::to_string(fixed)},
      {"1300", "Debiteuren / huurders", {}, "Vorderingen", {}, std::to_string(debtors)},  // the chart's category
      {"3000", "Voorraad", {}, {}, {}, ""},                                // digit 3: no section "Voorraden"
      {"4000", "Huur kantoor", {}, {}, {}, std::to_string(housing)},       // keyword, in the class's area
      {"4010", "Diversen", {}, {}, {}, std::to_string(general)},           // first digit
      {"4500", "Huur", "WAkpAkoAdv", {}, {}, std::to_string(general)},     // RGS before keyword
      {"4600", "Huur", "WVkk01", {}, {}, ""},                              // RGS label without section: no fallback
      {"4700", "Huur auto", "wkas", {}, {}, std::to_string(housing)},      // lower-case RGS: keyword, housing first
      {"6010", "", {}, {}, {}, std::to_string(general)},                   // empty description: first digit
      {"7000", "Prive opname", {}, {}, "Balance", std::to_string(equity)},  // any letter case
      {"8000", "Omzet", {}, {}, {}, std::to_string(revenue)},              // mapped before the run, stays
      {"8100", "Huuropbrengst", {}, {}, {}, std::to_string(revenue)},      // revenue, not housing
      {"A100", "Diversen", {}, {}, {}, ""},                                // no rule gives a label
  };
  for (const Case& c : cases) account(c.account, c.description, c.rgs, c.category, c.type);
  ASSERT_EQ(map(revenue, "8000").status, 200);
  ASSERT_EQ(map(general, "9999").status, 200);  // an account no longer in the chart counts as mapped

  EXPECT_EQ(auto_assign().body, R"({"status":"ok","added":10,"skipped_already_mapped":2,"skipped_no_match":3})");
  for (const Case& c : cases) EXPECT_EQ(sections_of(c.account), c.sections) << c.account;
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_section_accounts WHERE sort_order <> 0 OR sub_label IS NOT NULL"),
            0);

  EXPECT_EQ(auto_assign().body, R"({"status":"ok","added":0,"skipped_already_mapped":12,"skipped_no_match":3})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_section_accounts"), 12);
}

// An imported chart numbers its accounts its own way: the lead its audit file gave each account
// tells the side, its number never does. Where only the lead reference tells the side, a
// debtor or creditor account goes with the side's relations and any other into the side's
// section for other items, as a guess within the side.
TEST_F(AnnualReportMappingToolsTest, TheLeadTellsTheSideAndANumberIsOnlyAGuessForProfitAndLoss) {
  section("balance_assets", "Materiele vaste activa");  // where the number of 0100 points
  const std::int64_t debtors = section("balance_assets", "Handelsdebiteuren");
  const std::int64_t other_assets = section("balance_assets", "Overlopende activa");
  const std::int64_t liquid = section("balance_assets", "Liquide middelen");
  const std::int64_t equity = section("balance_liabilities", "Eigen vermogen");
  const std::int64_t creditors = section("balance_liabilities", "Handelscrediteuren");
  const std::int64_t taxes = section("balance_liabilities", "Belastingen en premies sociale verzekeringen");
  const std::int64_t revenue = section("pl_revenue", "Netto-omzet");
  const std::int64_t general = section("pl_expenses", "Algemene kosten");
  struct Case {
    std::string account, description;
    OptText type;
    ledger::AccountLead lead;
    std::string sections;
    int guessed;
  };
  const std::vector<Case> cases = {
      {"0500", "Eigen Vermogen", "Balance", {"2A", "Totaal Eigen vermogen", "2"}, std::to_string(equity), 0},
      {"0510", "Privé opnamen", "Balance", {"2A", "Totaal Eigen vermogen", "2"}, std::to_string(equity), 0},
      {"1500", "Te betalen", "Balance", {"2C", "Totaal Crediteuren", "2"}, std::to_string(creditors), 0},
      {"1520", "Af te dragen", "Balance", {"2D", "Totaal BTW", "2"}, std::to_string(taxes), 0},
      {"11000", "Vermeulen BV", "Balance", {"DEB", {}, "1"}, std::to_string(debtors), 0},
      {"21000", "Groothandel Noord", "Balance", {"CRE", {}, "2"}, std::to_string(creditors), 0},
      {"11010", "Jansen", "Balance", {{}, {}, "1"}, std::to_string(debtors), 0},  // a debtor account
      {"1310", "Diversen", "Balance", {{}, {}, "1"}, std::to_string(other_assets), 1},
      {"0300", "Deelnemingen", "Balance", {{}, {}, "BFvaDee"}, std::to_string(other_assets), 1},  // an RGS group
      {"1835", "Diversen", "Balance", {"2C", "", "2"}, "", 0},  // no section for the side's other debts
      {"1900", "Diversen", "Balance", {{}, {}, "BLimBan"}, std::to_string(liquid), 0},  // an RGS code as reference
      {"0100", "Diversen", "Balance", {}, "", 0},                     // its number would say fixed assets
      {"8000", "Verkopen hoog", "ProfitLoss", {"3A", "Totaal omzet", "3"}, std::to_string(revenue), 0},
      {"4100", "Diversen", "ProfitLoss", {}, std::to_string(general), 1},  // guessed from its number
  };
  for (const Case& c : cases) {
    account(c.account, c.description, {}, {}, c.type);
    ledger::set_account_lead(db.storage, "acme", c.account, c.lead);
  }
  storage::set_setting(*db.storage.acquire(), "acme", "debtor_account_pattern", "110%");
  EXPECT_EQ(auto_assign().body, R"({"status":"ok","added":12,"skipped_already_mapped":0,"skipped_no_match":2})");
  for (const Case& c : cases) {
    EXPECT_EQ(sections_of(c.account), c.sections) << c.account;
    EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_section_accounts WHERE guessed = 1 AND account_id = '" +
                    c.account + "'"),
              c.guessed)
        << c.account;
  }

  // Suggestions name the lead too.
  const Json suggested = body_of(get(path("suggest-mappings")));
  EXPECT_EQ(suggested["0500"]["reason"], "Lead 'Totaal Eigen vermogen' \u2192 Eigen vermogen");
}

TEST_F(AnnualReportMappingToolsTest, RefusedAutoAssignWritesNothing) {
  section("pl_expenses", "Overige bedrijfskosten");
  account("4000", "Kosten");
  struct Case {
    std::string name, company;
    HeaderList caller;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"company without sections", "beta", as("boss"), 400, "error.annual_report.no_sections"},
      {"client of the company", "acme", as("kees"), 400, "error.permission_denied"},
      {"read-only user", "acme", as("rita"), 403, ""},
      // The query names the body's company: the authentication layer's bare refusal.
      {"company the caller may not use", "beta", as("bea"), 403, ""},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = auto_assign(c.company, c.caller);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(body_of(reply).value("error_key", ""), c.error) << c.name;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_section_accounts"), 0);
}

class AnnualReportAutoAssignRaceTest : public AnnualReportMappingToolsTest {
 protected:
  // The request waits for the writer as long as the server's pool does.
  AnnualReportAutoAssignRaceTest() : AnnualReportMappingToolsTest(storage::PoolOptions{}) {}
};

TEST_F(AnnualReportAutoAssignRaceTest, AMappingMadeMeanwhileKeepsTheAccountInOneSection) {
  const std::int64_t digit = section("pl_expenses", "Algemene kosten");
  const std::int64_t chosen = section("pl_expenses", "Gekozen");
  account("4010", "Diversen");
  account("4020", "Diversen");

  // Another writer maps 4010 while the automatic assignment waits for its turn to write.
  storage::DbTransaction other = db.storage.begin();
  storage::execute(other.conn(),
                   "INSERT INTO annual_report_section_accounts (company_id, section_id, account_id) VALUES ('acme', ?1, "
                   "'4010')",
                   chosen);
  HttpResponse reply;
  std::thread request([&] { reply = auto_assign(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (db.storage.pool().writer_gate().waiting() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  other.commit();
  request.join();

  EXPECT_EQ(reply.body, R"({"status":"ok","added":1,"skipped_already_mapped":1,"skipped_no_match":0})");
  EXPECT_EQ(sections_of("4010"), std::to_string(chosen));
  EXPECT_EQ(sections_of("4020"), std::to_string(digit));
}

TEST_F(AnnualReportMappingToolsTest, ReclassificationProposesSectionsByKeywordLargestNetFirst) {
  const std::int64_t other = section("pl_expenses", "Overige bedrijfskosten");
  const std::int64_t housing = section("pl_expenses", "huisvestingskosten");
  section("pl_financial", "Financiele lasten");
  section("pl_financial", "Financi\u00eble baten");  // not the label of its keyword group
  section("pl_expenses", "Vervoerskosten");
  section("pl_expenses", "Afschrijvingen");
  section("pl_revenue", "Netto-omzet");
  // Never proposed: a balance account among the costs, revenue among the costs.
  account("0200", "Afschrijving inventaris");
  account("8100", "Huuropbrengst");
  account("200", "Huur pand B", {}, {}, "ProfitLoss");
  account("1000", "Huur pand A", {}, {}, "ProfitLoss");
  account("1100", "Bank");
  account("4100", "Huur bedrijfspand");
  account("4200", "HUUR opslag");
  account("4300", "Energie");
  account("4400", "Automatisering");
  account("9000", "Rentebaten bank");
  account("9100", "Rente bankkosten");
  ASSERT_EQ(map(other, "4100").status, 200);
  ASSERT_EQ(map(housing, "4300").status, 200);
  const core::FixedClock clock(*core::parse_rfc3339("2024-06-15T12:00:00Z"));
  book_created(booking("2024-03-01", {{"1100", "Debit", "1250.00"}, {"4100", "Credit", "1250.00"}}));
  book_created(booking("2024-03-02", {{"4200", "Debit", "900.00"}, {"1100", "Credit", "900.00"}}));
  book_created(booking("2024-03-03", {{"1000", "Debit", "500.00"}, {"200", "Debit", "500"}, {"1100", "Credit", "1000.00"}}));
  book_created(booking("2024-03-04", {{"4300", "Debit", "5000"}, {"1100", "Credit", "5000"}}));

  // account | net | abs | current section | proposed section | keyword
  const auto rows = [&](const std::string& query) {
    const Json reply = body_of(get(path("reclassify-suggestions", query)));
    std::vector<std::string> out{std::to_string(reply["fiscal_year"].get<int>()) + " " +
                                 std::to_string(reply["count"].get<int>())};
    for (const Json& i : reply["items"]) {
      out.push_back(i["account_id"].get<std::string>() + "|" + i["net_balance"].get<std::string>() + "|" +
                    i["net_abs"].get<std::string>() + "|" +
                    (i["current_section_label"].is_null() ? "-" : i["current_section_label"].get<std::string>()) +
                    "|" + i["suggested_section_label"].get<std::string>() + "|" +
                    i["suggested_section_parent"].get<std::string>() + "|" + i["matched_keyword"].get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(rows(""), (std::vector<std::string>{
                          "2024 6",
                          "4100|-1250.00|1250.00|Overige bedrijfskosten|huisvestingskosten|pl_expenses|huur",
                          "4200|900.00|900.00|-|huisvestingskosten|pl_expenses|huur",
                          "1000|500.00|500.00|-|huisvestingskosten|pl_expenses|huur",
                          "200|500.00|500.00|-|huisvestingskosten|pl_expenses|huur",
                          "4400|0|0|-|Vervoerskosten|pl_expenses|auto",
                          "9100|0|0|-|Financiele lasten|pl_financial|bankkosten",
                      }));
  EXPECT_EQ(rows("fiscal_year=2023"), (std::vector<std::string>{
                                          "2023 6",
                                          "1000|0|0|-|huisvestingskosten|pl_expenses|huur",
                                          "200|0|0|-|huisvestingskosten|pl_expenses|huur",
                                          "4100|0|0|Overige bedrijfskosten|huisvestingskosten|pl_expenses|huur",
                                          "4200|0|0|-|huisvestingskosten|pl_expenses|huur",
                                          "4400|0|0|-|Vervoerskosten|pl_expenses|auto",
                                          "9100|0|0|-|Financiele lasten|pl_financial|bankkosten",
                                      }));
  const Json first = body_of(get(path("reclassify-suggestions")))["items"][0];
  EXPECT_EQ(first.dump(), R"({"account_id":"4100","description":"Huur bedrijfspand","account_type":"ProfitLoss",)"
                          R"("net_balance":"-1250.00","net_abs":"1250.00","current_section_id":)" +
                              std::to_string(other) +
                              R"(,"current_section_label":"Overige bedrijfskosten","suggested_section_id":)" +
                              std::to_string(housing) +
                              R"(,"suggested_section_label":"huisvestingskosten","suggested_section_parent":)"
                              R"("pl_expenses","matched_keyword":"huur"})");
  EXPECT_EQ(get(path("reclassify-suggestions", "company_id=beta")).body, R"({"fiscal_year":2024,"count":0,"items":[]})");
}

}  // namespace
}  // namespace brevanto::testing
