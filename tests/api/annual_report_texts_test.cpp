// Report texts and the default layout over HTTP: the default texts of every legal form, the
// upsert of one text, and applying the default layout once (also when two try at once).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "annual_report_layout_stack.h"

namespace brevanto::testing {
namespace {
namespace annual_report_texts_test {

// The forms as the apply route lists them in its refusal. One test compares that whole message, so
// the order and the separators count here.
constexpr const char* kForms = "eenmanszaak, vof, maatschap, cv, bv, nv, stichting, vereniging, cooperatie";
// The order counts too: keys_of() is compared with this list element by element, and the list is
// not alphabetical, so a reply with sorted keys would fail.
const std::vector<std::string> kTextKeys = {"legal_form",         "business_activity",       "valuation_principles",
                                            "result_principles",  "off_balance_obligations", "profit_destination",
                                            "continuity_statement"};

// Characters, not bytes: "ï" and "ë" count once.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  // In UTF-8 a continuation byte has the form 10xxxxxx, so c & 0xC0 gives 0x80 and the comparison
  // adds 0. "ë" is C3 AB: C3 gives C0 and adds 1, AB gives 80 and adds 0.
  for (const unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Keeps the order in which the parsed object iterates its keys, which lets a test check the order
// of a reply as well as its content.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class AnnualReportTextsTest : public AnnualReportLayoutStack {
 protected:
  // The pool options are passed on so that the race fixture below can derive from this one with a
  // different pool.
  explicit AnnualReportTextsTest(storage::PoolOptions options = fast_pool_options())
      : AnnualReportLayoutStack(options) {}

  // Takes the query as raw text rather than a form name, because the refusal cases leave
  // legal_form out, repeat it or send it escaped.
  HttpResponse defaults(const std::string& query) const {
    return get("/api/v1/annual-report/text-defaults?" + query);
  }
  // Both parameters travel in the query; the request has no body. company_id is left to the
  // caller, since leaving it out is a case of its own.
  HttpResponse apply(const std::string& query, const HeaderList& headers = as("boss")) const {
    return client().send("POST", "/api/v1/annual-report/apply-template?" + query, headers);
  }
  // Names no company in the body; what it saves is read back by texts() under "acme". A test that
  // needs another company calls write() itself with a company_id.
  HttpResponse save(const std::string& key, const std::string& value, const HeaderList& headers = as("boss")) const {
    return write("POST", "texts", {{"key", key}, {"value", value}}, headers);
  }
  Json texts(const std::string& company = "acme") const {
    return body_of(get("/api/v1/annual-report/texts?company_id=" + company));
  }
};

// Pins the long texts without repeating them: the continuity statement by its length, start and
// end, the two sets of principles by their length. Lengths are in characters, as the texts hold
// letters of two bytes. The statements of stichting and vereniging differ by one character, 231
// against 232, just as the names do, 9 letters against 10.
TEST_F(AnnualReportTextsTest, EveryLegalFormHasItsSevenDefaultTexts) {
  struct Case {
    std::string form;
    std::string title;
    std::string activity;
    std::string destination;
    std::size_t continuity_length;
    std::string continuity_start;
  };
  const std::vector<Case> cases = {
      {"eenmanszaak", "Eenmanszaak", "De onderneming houdt zich bezig met...",
       "Het resultaat komt volledig ten gunste van de ondernemer.", 235, "De ondernemer verklaart"},
      {"vof", "Vennootschap onder firma", "De onderneming houdt zich bezig met...",
       "Het resultaat wordt verdeeld conform de in de vennootschapsakte vastgelegde winstverdeling tussen de vennoten.",
       233, "De vennoten verklaren"},
      {"maatschap", "Maatschap", "De maatschap houdt zich bezig met...",
       "Het resultaat wordt verdeeld conform de in de maatschapsovereenkomst vastgelegde verdeling tussen de maten.",
       233, "De vennoten verklaren"},
      {"cv", "Commanditaire vennootschap", "De onderneming houdt zich bezig met...",
       "Het resultaat wordt verdeeld conform de vennootschapsakte tussen beherende en commanditaire vennoten.", 233,
       "De vennoten verklaren"},
      {"bv", "Besloten vennootschap", "De vennootschap houdt zich bezig met...",
       "De algemene vergadering van aandeelhouders beslist over de bestemming van het resultaat.", 303,
       "De directie verklaart"},
      {"nv", "Naamloze vennootschap", "De vennootschap houdt zich bezig met...",
       "De algemene vergadering van aandeelhouders beslist over de bestemming van het resultaat.", 303,
       "De directie verklaart"},
      {"stichting", "Stichting", "De stichting heeft ten doel...",
       "Het resultaat wordt toegevoegd aan het eigen vermogen van de stichting.", 231,
       "Het bestuur verklaart dat de continu\u00efteit van de stichting"},
      {"vereniging", "Vereniging", "De vereniging heeft ten doel...",
       "Het resultaat wordt toegevoegd aan het eigen vermogen van de vereniging.", 232,
       "Het bestuur verklaart dat de continu\u00efteit van de vereniging"},
      {"cooperatie", "Cooperatie", "De cooperatie houdt zich bezig met...",
       "Het resultaat wordt verdeeld conform de statuten tussen de leden.", 303, "De directie verklaart"},
  };
  for (const Case& c : cases) {
    // The expected texts depend on the form alone: "beta" is given here, while the calls for bv
    // after the loop give no company.
    const HttpResponse reply = defaults("legal_form=" + c.form + "&company_id=beta");
    // An assertion, not an expectation: the body of a refusal would not hold the keys read next,
    // so the test stops at the first form that fails.
    ASSERT_EQ(reply.status, 200) << c.form << reply.body;
    const Json texts = body_of(reply);
    EXPECT_EQ(keys_of(texts), kTextKeys) << c.form;
    EXPECT_EQ(texts["legal_form"], c.title) << c.form;
    EXPECT_EQ(texts["business_activity"], c.activity) << c.form;
    EXPECT_EQ(texts["profit_destination"], c.destination) << c.form;
    const std::string continuity = texts["continuity_statement"];
    EXPECT_EQ(characters(continuity), c.continuity_length) << c.form;
    EXPECT_TRUE(continuity.starts_with(c.continuity_start)) << c.form;
    EXPECT_TRUE(continuity.ends_with("opgesteld op basis van de continu\u00efteitsveronderstelling.")) << c.form;
    // These two lengths are literals and not fields of Case, because the principles do not vary
    // with the form.
    EXPECT_EQ(characters(texts["valuation_principles"]), 857u) << c.form;
    EXPECT_EQ(characters(texts["result_principles"]), 669u) << c.form;
    // The key must be present even though its default is empty; the comparison with kTextKeys has
    // already required it.
    EXPECT_EQ(texts["off_balance_obligations"], "") << c.form;
  }
  const std::string management = body_of(defaults("legal_form=bv"))["continuity_statement"];
  EXPECT_NE(management.find("financi\u00eble positie"), std::string::npos);
  const std::string valuation = body_of(defaults("legal_form=bv"))["valuation_principles"];
  EXPECT_TRUE(valuation.starts_with("Algemeen\nDe jaarrekening is opgesteld"));
  EXPECT_TRUE(valuation.ends_with("\n\nLiquide middelen\nLiquide middelen worden gewaardeerd tegen nominale waarde."));
  // Asking for defaults only reads: after eleven requests, nine in the loop and two for bv, no
  // text is stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts"), 0);
}

// The form is matched as sent: capitals, a trailing space (%20 is decoded and shows inside the
// quotes) and an empty value are refused like an unknown form. A missing or repeated parameter
// fails while the query is read and answers plain text instead of an error key.
TEST_F(AnnualReportTextsTest, OnlyTheNineLegalFormsHaveDefaults) {
  struct Case {
    std::string query;
    int status;
    std::string error;  // error_key / error, or the start of a plain-text refusal
  };
  const std::vector<Case> cases = {
      {"legal_form=BV", 400, "error.validation / Invalid legal_form 'BV'"},
      {"legal_form=bv%20", 400, "error.validation / Invalid legal_form 'bv '"},
      {"legal_form=", 400, "error.validation / Invalid legal_form ''"},
      {"legal_form=zzp", 400, "error.validation / Invalid legal_form 'zzp'"},
      {"company_id=acme", 400, "Failed to deserialize query string: "},
      {"legal_form=bv&legal_form=nv", 400, "Failed to deserialize query string: "},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = defaults(c.query);
    EXPECT_EQ(reply.status, c.status) << c.query;
    // error_of() gives the key and the message with " / " between them, and on this route the
    // message ends after the quoted value. Plain-text refusals are compared by their start only.
    if (c.error.starts_with("error.")) {
      EXPECT_EQ(error_of(reply), c.error) << c.query;
    } else {
      EXPECT_TRUE(reply.body.starts_with(c.error)) << c.query << ": " << reply.body;
    }
  }
}

TEST_F(AnnualReportTextsTest, ATextIsSavedAsSentAndOverwrittenInPlace) {
  EXPECT_EQ(texts().dump(), "{}");
  EXPECT_EQ(save("result_principles", "eerst").body, R"({"status":"saved","key":"result_principles"})");
  // The reply is the same for a first save and an overwrite, so the row count further down is what
  // shows that the second replaced the first.
  EXPECT_EQ(save("result_principles", "daarna").body, R"({"status":"saved","key":"result_principles"})");
  // The key keeps its spaces, so this row is not the "legal_form" text, and an empty value is
  // accepted as a text.
  EXPECT_EQ(save(" legal_form ", "").body, R"({"status":"saved","key":" legal_form "})");
  ASSERT_EQ(save("business_activity", "Bakkerij\nen banket").status, 200);
  // The texts come back sorted by key, not by time of saving: result_principles was saved first
  // but stands last, and the leading space sorts before the letters.
  EXPECT_EQ(texts().dump(),
            R"({" legal_form ":"","business_activity":"Bakkerij\nen banket","result_principles":"daarna"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts WHERE key = 'result_principles'"), 1);
  // 19 characters fit a time such as "2024-01-01 10:00:00": 10 for the date, 1 for the space and 8
  // for the time.
  EXPECT_EQ(text("SELECT updated_at FROM annual_report_texts WHERE key = 'result_principles'").value_or("").size(), 19u);

  // U+3000 is the ideographic space. The test for a blank key counts it as white space, although a
  // key with other characters keeps its outer spaces.
  EXPECT_EQ(error_of(save(" \u3000 ", "x")), "error.validation / key is required");
  // A missing permission answers 400, while a company the caller may not use, as bea tries next,
  // answers 403.
  EXPECT_EQ(save("legal_form", "x", as("kees")).status, 400);
  EXPECT_EQ(write("POST", "texts", {{"company_id", "beta"}, {"key", "legal_form"}, {"value", "x"}}, as("bea")).status,
            403);
  EXPECT_EQ(texts("beta").dump(), "{}");
  // The three rows are result_principles, " legal_form " and business_activity; the refused saves
  // added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts"), 3);
}

TEST_F(AnnualReportTextsTest, TheDefaultLayoutIsWrittenOnceWithTheTextsOfTheLegalForm) {
  // Saved only to be replaced: off_balance_obligations is one of the seven keys, so applying the
  // layout puts the empty default in its place. The text saved next has a key outside the seven
  // and must survive.
  ASSERT_EQ(save("off_balance_obligations", "Huurverplichting").status, 200);
  ASSERT_EQ(save("eigen_tekst", "blijft").status, 200);

  const HttpResponse applied = apply("legal_form=bv&company_id=acme");
  EXPECT_EQ(applied.body, R"({"status":"applied","legal_form":"bv","sections_created":23,"texts_created":7})");

  const Json sections = body_of(get(path("sections")));
  ASSERT_EQ(sections.size(), 23u);
  // Sort orders per parent, in the order of the reply, so the comparison below also checks that
  // the sections of one parent arrive sorted. The groups have 6 + 5 + 1 + 8 + 2 + 1 = 23 entries.
  std::map<std::string, std::vector<std::int64_t>> orders;
  std::vector<std::string> detailed;
  for (const Json& s : sections) {
    orders[s["parent"]].push_back(s["sort_order"]);
    if (s["show_detail"]) detailed.push_back(s["label"]);
    // The one calculated line of the layout: its formula subtracts one parent group from another,
    // by the names used in "parent" and not by label. The other sections must have a null formula.
    if (s["label"] == "Bruto-marge") {
      EXPECT_EQ(s["parent"], "pl_expenses");
      EXPECT_EQ(s["sort_order"], 10);
      EXPECT_TRUE(s["calculated"]);
      EXPECT_EQ(s["calculated_formula"], "pl_revenue - pl_cost_of_sales");
    } else {
      EXPECT_FALSE(s["calculated"]) << s["label"];
      EXPECT_TRUE(s["calculated_formula"].is_null()) << s["label"];
    }
  }
  using Orders = std::vector<std::int64_t>;
  EXPECT_EQ(orders, (std::map<std::string, Orders>{{"balance_assets", {10, 20, 30, 40, 50, 60}},
                                                   {"balance_liabilities", {10, 20, 30, 40, 50}},
                                                   {"pl_cost_of_sales", {10}},
                                                   {"pl_expenses", {10, 20, 30, 40, 50, 60, 70, 80}},
                                                   {"pl_financial", {10, 20}},
                                                   {"pl_revenue", {10}}}));
  EXPECT_EQ(detailed, (std::vector<std::string>{"Materiele vaste activa", "Liquide middelen", "Eigen vermogen",
                                                "Netto-omzet"}));

  // The seven texts are the form's defaults; a text under another key stays.
  Json expected = body_of(defaults("legal_form=bv"));
  expected["eigen_tekst"] = "blijft";
  Json stored = texts();
  EXPECT_EQ(stored.size(), 8u);
  // Compared key by key because the two objects differ in order: the defaults follow kTextKeys,
  // the stored texts are sorted by key. Together with the size of 8 this leaves no room for an
  // extra key.
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(stored[key], value) << key;
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_section_accounts"), 0);

  // A second application is refused and changes nothing.
  ASSERT_EQ(save("legal_form", "Eigen titel").status, 200);
  // Asks for another form after a text was changed, so that even a partial rewrite would show:
  // legal_form would turn into "Vennootschap onder firma", or the number of sections would move
  // away from 23.
  const HttpResponse again = apply("legal_form=vof&company_id=acme");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(error_of(again), "error.already_exists / AnnualReportTemplate 'acme' already exists");
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections"), 23);
  EXPECT_EQ(texts()["legal_form"], "Eigen titel");

  // Without company_id the layout goes to "default".
  ASSERT_EQ(apply("legal_form=stichting").status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'default'"), 23);
  EXPECT_EQ(texts("default")["legal_form"], "Stichting");
}

// A refusal must come before the first write, so both tables are still empty at the end. Unlike
// text-defaults, this route adds the accepted forms to its message, which is why kForms is part of
// the expected text.
TEST_F(AnnualReportTextsTest, AnApplicationThatIsRefusedWritesNothing) {
  struct Case {
    std::string query;
    HeaderList caller;
    int status;
    std::string error;
  };
  const std::string invalid = "error.validation / Invalid legal_form '";
  const std::vector<Case> cases = {
      {"legal_form=BV&company_id=acme", as("boss"), 400, invalid + "BV' (must be one of: " + kForms + ")"},
      {"legal_form=&company_id=acme", as("boss"), 400, invalid + "' (must be one of: " + kForms + ")"},
      {"company_id=acme", as("boss"), 400, "Failed to deserialize query string: "},
      {"legal_form=bv&legal_form=bv&company_id=acme", as("boss"), 400, "Failed to deserialize query string: "},
      {"legal_form=bv&company_id=acme", as("kees"), 400, "error.permission_denied / error.permission_denied"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = apply(c.query, c.caller);
    EXPECT_EQ(reply.status, c.status) << c.query;
    if (c.error.starts_with("error.")) {
      EXPECT_EQ(error_of(reply), c.error) << c.query;
    } else {
      EXPECT_TRUE(reply.body.starts_with(c.error)) << c.query << ": " << reply.body;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts"), 0);
}

// Six requests compete here, and one that gave up waiting for a connection could answer something
// other than 200 or 409, which the counts below do not allow.
class AnnualReportTemplateRaceTest : public AnnualReportTextsTest {
 protected:
  // The pool waits as long as the server's does.
  AnnualReportTemplateRaceTest() : AnnualReportTextsTest(storage::PoolOptions{}) {}
};

TEST_F(AnnualReportTemplateRaceTest, OfManyApplicationsAtOnceOneWritesTheLayout) {
  constexpr int kClients = 6;
  // Sized before the threads start and never resized: each thread writes its own element, so no
  // lock is needed.
  std::vector<int> statuses(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // Even clients ask for bv and odd ones for vof, so the refusal has to depend on the company
    // and not on the form. i is captured by value because the loop changes it while the threads
    // run.
    clients.emplace_back([&, i] { statuses[i] = apply(i % 2 ? "legal_form=vof&company_id=acme" : "legal_form=bv&company_id=acme").status; });
  }
  // Joining makes the statuses safe to read, and a std::thread destroyed while still joinable
  // would end the program.
  for (auto& t : clients) t.join();
  // One 200 and five 409 account for all six clients, so no other status can hide.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), kClients - 1);
  // Two applications that both wrote would leave more than 23 sections.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'acme'"), 23);
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts WHERE company_id = 'acme'"), 7);
}

}  // namespace annual_report_texts_test
}  // namespace
}  // namespace brevanto::testing
