// An amount is one number however it is written, and a date one day, on every road, in a
// company made at run time. Every route that takes an amount takes or refuses the same written
// forms alike, naming the request's own member and storing nothing on a refusal; what it takes
// it keeps in cents (250, 2.5E2 and 250.000 are 250.00) and reads back so from its own list,
// and what is booked reads back so from the bookings list, the trial balance, the balance
// sheet, the profit and loss and the intra-community listing; the audit file of those books
// is valid against the published schema. Every route that takes a date refuses a year of more
// or fewer than four digits and a day the calendar lacks alike, naming the member.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "integrations_engine_stack.h"
#include "new_company.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

// Stands unescaped in query strings and, in the date test, inside SQL text, so it must stay a
// plain word without spaces, quotes or an ampersand.
const std::string kFormsCompany = "klant";

// One road: a request (or two, when the value is booked in a second step) that takes a value,
// with what it keeps of it in the case's own fiscal year.
struct Road {
  // Goes into the trace only, so a failure tells which road it happened on.
  std::string name;
  // Looked for as a substring of what named_by returns, so a prefix of the member path is enough:
  // "trigger" also matches "trigger.amount".
  std::string member;  // named on a refusal
  // Runs before the test takes its first reading of kept, so whatever it stores belongs to the
  // state a refusal must leave as it was.
  std::function<void(int year)> prepare;  // what must stand before the request, if anything
  // A road of two requests returns the first reply that is not 200 and skips the second request,
  // so the refusal under test is the one that gets examined.
  std::function<HttpResponse(const std::string& value, int year)> send;
  // What the road keeps of the value, read through its own routes; nothing when it keeps none.
  std::function<std::optional<std::string>(int year)> kept;
  // The value is booked on 1100 (debit) and 80003 (credit), so the reports of its year show it;
  // the intra-community listing too when the credit names the German customer R1.
  bool books = false;
  // Looked at only when books is true, because the test leaves a road that does not book before it
  // reaches the reports.
  bool listed = false;
};

// The fixture is built anew for each test, while inside a test all roads share one company. They
// are kept apart by fiscal year in the amount test and by row counts in the date test.
class WrittenForms : public IntegrationsEngine {
 protected:
  // The company comes first because the journals, accounts, relation, setting and integration
  // below all name it. The two ids read at the end come from replies, so their routes must already
  // accept the company.
  WrittenForms() {
    create_company_as_boss(client(), kFormsCompany, "Klant BV");
    add_journal_as_boss(client(), kFormsCompany, "MEMO");
    add_journal_as_boss(client(), kFormsCompany, "VERKOOP", "Sales");
    add_journal_as_boss(client(), kFormsCompany, "BANK", "Bank");
    add_accounts_as_boss(client(), kFormsCompany, {"1100", "13000", "15030", "30000", "80000", "80003"});
    add_account_as_boss(client(), kFormsCompany, "30100", "ProfitLoss");
    // The relation is written straight into the table with a German registration and tax number.
    // Without it the credits that name R1 would have no customer to appear under in the
    // intra-community listing.
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) "
                     "VALUES (?1, 'R1', 'Kunde GmbH', 'DE', 'DE123456789')",
                     kFormsCompany);
    // The request that buys a margin good carries no stock account. This setting puts the debit on
    // 1100, where the reports of the booking roads look for it.
    set_setting(kFormsCompany, "margin_stock_account", "1100");
    add_integration({.id = "i-klant", .company = kFormsCompany});
    dimension_ = body_of(send("POST", in_company("/api/v1/analysis/dimensions"),
                              {{"company_id", kFormsCompany}, {"code", "PR"}, {"name", "Projecten"}, {"sort_order", 0},
                               {"active", true}}))["id"];
    stakeholder_ = body_of(send("POST", in_company("/api/v1/annual-report/stakeholders"),
                                {{"company_id", kFormsCompany}, {"name", "Anna"}}))["id"];
  }

  // The company always opens the query and the rest follows behind an ampersand: "/api/v1/budgets"
  // with "year=1950" becomes "/api/v1/budgets?company_id=klant&year=1950". The extra query is
  // added as it stands, without escaping.
  static std::string in_company(const std::string& path, const std::string& query = "") {
    return path + "?company_id=" + kFormsCompany + (query.empty() ? "" : "&" + query);
  }
  // 5 March lies in the first quarter, which is the quarter the amount test asks of the
  // intra-community listing. Another month here would need another quarter there.
  static std::string date_in(int year) { return std::to_string(year) + "-03-05"; }
  // The body is taken by value so the company can be added to a copy. The routes get the company
  // both in the query and in the body.
  HttpResponse post(const std::string& path, Json body, const std::string& query = "") const {
    body["company_id"] = kFormsCompany;
    return send("POST", in_company(path, query), body);
  }
  // Returns the parsed body without looking at the status, so a failed read shows up only when the
  // caller looks for a member in it.
  Json listed(const std::string& path, const std::string& query = "") const {
    return body_of(get(in_company(path, query)));
  }
  // The first element of the list whose member equals the value.
  static std::optional<Json> element(const Json& list, const std::string& member, const Json& value) {
    for (const Json& e : list) {
      // An element that lacks the member reads as null and is passed over, instead of ending the
      // search with an exception.
      if (e.value(member, Json()) == value) return e;
    }
    return std::nullopt;
  }

  // The amounts of the lines of the year's bookings, joined by "/"; nothing when there is none.
  std::optional<std::string> booked(int year) const {
    // Copied into a value, not bound as a reference, because the reply it is taken from is a
    // temporary that is gone after this statement.
    const Json items = listed("/api/v1/transactions", "fiscal_year=" + std::to_string(year))["items"];
    // Nothing, rather than an empty text, marks a year without bookings, so a refused first
    // booking compares equal before and after.
    if (items.empty()) return std::nullopt;
    std::string out;
    for (const Json& tx : items) {
      // Takes in every line of every booking of the year. One booking of 250.00 gives
      // "250.00/250.00", and a stray third line or a second booking would lengthen the text and
      // fail the comparison.
      for (const Json& line : tx["lines"]) out += (out.empty() ? "" : "/") + line["amount"].get<std::string>();
    }
    return out;
  }
  // The two lines of a booking of the amount: 1100 debit, 80003 credit for the customer R1.
  static Json lines_of(const std::string& amount, const std::string& date) {
    Json body = booking(date, {{"1100", "Debit", amount}, {"80003", "Credit", amount}});
    // Index 1 is the credit line, so the order of the two lines above matters: the customer has to
    // stand on 80003.
    body["lines"][1]["relation_id"] = "R1";
    return body["lines"];
  }
  HttpResponse book_in(const std::string& amount, int year) const {
    Json body = booking(date_in(year), {});
    body["company_id"] = kFormsCompany;
    // The booking is first built without lines and gets them here, because lines_of adds the
    // customer to the credit line.
    body["lines"] = lines_of(amount, date_in(year));
    return book(body, "company_id=" + kFormsCompany + "&force=true");
  }
  // A good bought for 100.00 in March of the year, in stock.
  std::string good_in(int year) const {
    // The price and date are fixed and valid, so only the sale can be refused. The purchase on 1
    // March precedes the sale on 5 March, and the year in the description is how the margin sale
    // road finds the good again.
    return body_of(post("/api/v1/margin/goods", {{"description", "Kast " + std::to_string(year)},
                                                  {"purchase_date", std::to_string(year) + "-03-01"},
                                                  {"purchase_price", "100.00"}}))["id"];
  }
  // The amount of the budget cell of the year and month on 80003; nothing when there is none.
  std::optional<std::string> budget_of(int year, int month) const {
    // The two budget roads write different months, 1 and 2, and each reads back its own. The month
    // is compared as a number, not as text.
    const std::optional<Json> cell =
        element(listed("/api/v1/budgets", "year=" + std::to_string(year))["items"], "month", month);
    if (!cell) return std::nullopt;
    return (*cell)["amount"].get<std::string>();
  }
  std::optional<std::string> kor_threshold() const {
    // The threshold belongs to the company and not to a year. It is also read before the scheme is
    // first enabled, so the status must answer it as text even then; get would throw on null.
    return listed("/api/v1/kor/status")["threshold"].get<std::string>();
  }

  // The roads hold lambdas that capture this, so they must not outlive the fixture.
  std::vector<Road> amount_roads();

  std::string dimension_;
  std::string stakeholder_;
  // Written by the prepare step of the change road and read by its send step, under the same year.
  std::map<int, std::int64_t> changed_;  // the booking changed in each year
};

// Each entry follows the order of the members of Road. The ten roads that book come first; the
// others leave out the last two values and so keep books and listed false.
std::vector<Road> WrittenForms::amount_roads() {
  // Captured by value in the road that uses it, since this local ends when the function returns.
  // For 1950 it gives "d1950", one draft per case.
  const auto draft_id = [](int year) { return "d" + std::to_string(year); };
  return {
      {"booking", "lines[0].amount", nullptr, [this](const std::string& a, int y) { return book_in(a, y); },
       [this](int y) { return booked(y); }, true, true},
      {"change of a booking", "lines[0].amount",
       [this](int y) { changed_[y] = body_of(book_in("1.00", y))["id"]; },
       [this](const std::string& a, int y) {
         Json body = booking(date_in(y), {});
         body["company_id"] = kFormsCompany;
         // at throws when the prepare step did not run for this year, where the index operator
         // would quietly send booking 0.
         body["id"] = changed_.at(y);
         body["lines"] = lines_of(a, date_in(y));
         // Goes through send because post can only make a POST, which is why the company is put
         // into the body by hand above.
         return send("PUT", in_company("/api/v1/transactions/update"), body);
       },
       [this](int y) { return booked(y); }, true, true},
      {"quick booking", "amount_inc_vat", nullptr,
       [this](const std::string& a, int y) {
         // With a VAT rate of 0 the amount including VAT is the whole booking, so both lines carry
         // it unchanged. At 21 percent, 250.00 would split into 206.61 and 43.39 and no longer
         // match what kept expects.
         return post("/api/v1/transactions/quick-book",
                     {{"kind", "income"}, {"amount_inc_vat", a}, {"vat_rate", 0}, {"date", date_in(y)},
                      {"category_account_id", "80003"}, {"payment_account_id", "1100"}, {"relation_id", "R1"}});
       },
       [this](int y) { return booked(y); }, true, true},
      {"batch row", "amount", nullptr,
       [this](const std::string& a, int y) {
         // The kind "sales" turns the row round: the counter account 1100 is debited and the
         // account given as the expense account, 80003, is credited, as the reports checked later
         // require.
         return post("/api/v1/journals/book-batch",
                     {{"items", {{{"date", date_in(y)}, {"journal_id", "MEMO"}, {"description", "rij"},
                                  {"expense_account_id", "80003"}, {"counter_account_id", "1100"}, {"amount", a},
                                  {"kind", "sales"}, {"relation_id", "R1"}}}}});
       },
       [this](int y) { return booked(y); }, true, true},
      {"imported entry", "debit", nullptr,
       [this](const std::string& a, int y) {
         // The same written amount stands on both sides. The debit comes first and is the member
         // the refusal is expected to name.
         const Json lines = {{{"account_id", "1100"}, {"debit", a}},
                             {{"account_id", "80003"}, {"credit", a}, {"relation_id", "R1"}}};
         return post("/api/v1/journals/import-entries",
                     {{"entries", {{{"date", date_in(y)}, {"description", "Verkoop"}, {"lines", lines}}}}});
       },
       [this](int y) { return booked(y); }, true, true},
      {"bank entry", "amount", nullptr,
       [this](const std::string& a, int y) {
         // A credit on the bank statement is money received, so the bank account 1100 is debited
         // and the counter account 80003 credited.
         return post("/api/v1/bank/book",
                     {{"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", y},
                      {"entries", {{{"date", date_in(y)}, {"amount", a}, {"credit_debit", "Credit"},
                                    {"description", "Ontvangst"}, {"counter_account_id", "80003"},
                                    {"relation_id", "R1"}}}}});
       },
       [this](int y) { return booked(y); }, true, true},
      {"template, then booked", "lines[0].amount", nullptr,
       [this](const std::string& a, int y) {
         const HttpResponse saved =
             post("/api/v1/templates", {{"name", "Verkoop " + std::to_string(y)},
                                        {"journal_id", "MEMO"},
                                        {"lines", lines_of(a, date_in(y))}});
         // A template refused on its amount is the answer under test. Going on would read an id
         // that the reply does not hold.
         if (saved.status != 200) return saved;
         // The run request carries neither date nor year, so the clock has to stand in the case's
         // year for booked to find the result. It is a named variable because it must last until
         // the post below has returned.
         const core::FixedClock clock(*core::parse_rfc3339(date_in(y) + "T12:00:00Z"));
         return post("/api/v1/templates/run-one", {{"id", body_of(saved)["id"]}});
       },
       [this](int y) { return booked(y); }, true, true},
      {"margin good, bought and booked", "purchase_price", nullptr,
       [this](const std::string& a, int y) {
         // The payment account is 80003 rather than a bank account, so the purchase lands on the
         // same two accounts as the other booking roads. The debit side follows from the
         // margin_stock_account setting.
         return post("/api/v1/margin/goods",
                     {{"description", "Stoel"}, {"purchase_date", date_in(y)}, {"purchase_price", a},
                      {"purchase_relation_id", "R1"}, {"auto_book", true}, {"payment_account", "80003"},
                      {"journal_id", "MEMO"}});
       },
       [this](int y) { return booked(y); }, true, true},
      {"stock mutation", "mutation_amount", nullptr,
       [this](const std::string& a, int y) {
         // This request has no relation to name, so the road books but stays out of the
         // intra-community listing, hence the false after its true.
         return post("/api/v1/annual-report/capital-mutations/book-voorraadmutation",
                     {{"fiscal_year", y}, {"voorraad_account_id", "1100"}, {"kostprijs_account_id", "80003"},
                      {"mutation_amount", a}, {"journal_id", "MEMO"}});
       },
       [this](int y) { return booked(y); }, true, false},
      {"integration draft, then confirmed", "suggestion.lines[0].debit", nullptr,
       [this, draft_id](const std::string& a, int y) {
         // The draft starts with a proposal that is valid in itself. The written amount enters
         // only through the update, so a refusal can be traced to that request.
         add_draft(draft_id(y), "i-klant", "pending_review", proposal(date_in(y)), "high", kFormsCompany);
         // Each line states both sides, with "0" on the side that is not used, and the amount
         // under test is written once as debit and once as credit.
         const Json suggestion = {
             {"date", date_in(y)},
             {"description", "Betaling"},
             {"lines", {{{"account_id", "1100"}, {"debit", a}, {"credit", "0"}, {"description", "bank"}},
                        {{"account_id", "80003"}, {"debit", "0"}, {"credit", a}, {"description", "omzet"},
                         {"relation_id", "R1"}}}},
             {"issues", Json::array()}};
         const std::string query = "id=" + draft_id(y);
         const HttpResponse updated = post("/api/v1/integrations/drafts/update", {{"suggestion", suggestion}}, query);
         // A refused update returns here. Confirming after it would book the first proposal and
         // break the rule that a refusal stores nothing.
         if (updated.status != 200) return updated;
         return post("/api/v1/integrations/drafts/confirm", {{"journal_id", "MEMO"}}, query);
       },
       [this](int y) { return booked(y); }, true, true},
      {"margin sale", "sale_price", nullptr,
       [this](const std::string& a, int y) {
         // The good is bought inside the request step, so it exists even when the sale is refused.
         // That is why kept looks at the sale price and not at whether the good is there.
         return post("/api/v1/margin/goods/sell",
                     {{"good_id", good_in(y)}, {"sale_date", date_in(y)}, {"sale_price", a},
                      {"payment_account", "13000"}, {"journal_id", "VERKOOP"}});
       },
       [this](int y) -> std::optional<std::string> {
         const std::optional<Json> good =
             element(listed("/api/v1/margin/goods"), "description", "Kast " + std::to_string(y));
         // No good yet and a good not yet sold both count as nothing kept. A refused sale moves
         // from the first state to the second, and the two readings must still be equal.
         if (!good || (*good)["sale_price"].is_null()) return std::nullopt;
         return (*good)["sale_price"].get<std::string>();
       }},
      {"fixed asset", "purchase_price", nullptr,
       [this](const std::string& a, int y) {
         // The list of assets is not asked by year, so the year goes into the description and
         // serves as the key for reading the asset back.
         return post("/api/v1/annual-report/fixed-assets",
                     {{"description", "Machine " + std::to_string(y)}, {"purchase_date", date_in(y)},
                      {"purchase_price", a}});
       },
       [this](int y) -> std::optional<std::string> {
         const std::optional<Json> asset =
             element(listed("/api/v1/annual-report/fixed-assets"), "description", "Machine " + std::to_string(y));
         if (!asset) return std::nullopt;
         return (*asset)["purchase_price"].get<std::string>();
       }},
      {"budget", "amount", nullptr,
       [this](const std::string& a, int y) {
         return post("/api/v1/budgets", {{"fiscal_year", y}, {"account_id", "80003"}, {"month", 1}, {"amount", a}});
       },
       [this](int y) { return budget_of(y, 1); }},
      {"budgets at once", "items[0].amount", nullptr,
       [this](const std::string& a, int y) {
         return post("/api/v1/budgets/bulk",
                     {{"fiscal_year", y}, {"items", {{{"account_id", "80003"}, {"month", 2}, {"amount", a}}}}});
       },
       [this](int y) { return budget_of(y, 2); }},
      {"project budget", "budget_amount", nullptr,
       [this](const std::string& a, int y) {
         return post("/api/v1/analysis/values",
                     {{"dimension_id", dimension_}, {"code", "P" + std::to_string(y)}, {"name", "Project"},
                      {"budget_amount", a}});
       },
       [this](int y) -> std::optional<std::string> {
         const Json values = listed("/api/v1/analysis/values", "dimension_id=" + dimension_)["items"];
         // The values of all years stand under the one dimension, so the code, such as "P1950",
         // picks out the value of this case.
         const std::optional<Json> value = element(values, "code", "P" + std::to_string(y));
         if (!value) return std::nullopt;
         return (*value)["budget_amount"].get<std::string>();
       }},
      {"partner's fixed interest", "fixed_interest_amount", nullptr,
       [this](const std::string& a, int y) {
         // The partner is the same in every case; the fiscal year alone separates them, and the
         // list is asked for that year, so its first element is the one just stored.
         return post("/api/v1/annual-report/profit-shares",
                     {{"stakeholder_id", stakeholder_}, {"fiscal_year", y}, {"share_pct", "100"},
                      {"fixed_interest_amount", a}});
       },
       [this](int y) -> std::optional<std::string> {
         const Json items = listed("/api/v1/annual-report/profit-shares", "fiscal_year=" + std::to_string(y))["items"];
         if (items.empty()) return std::nullopt;
         return items[0]["fixed_interest_amount"].get<std::string>();
       }},
      {"small-business scheme threshold", "threshold", nullptr,
       [this](const std::string& a, int) { return post("/api/v1/kor/enable", {{"threshold", a}}); },
       [this](int) { return kor_threshold(); }},
      {"bank match rule bound", "amount_min", nullptr,
       [this](const std::string& a, int y) {
         // The rules carry no year, so the name holds it and kept searches by that name.
         return post("/api/v1/bank/match-rules", {{"name", "Regel " + std::to_string(y)}, {"amount_min", a},
                                                  {"target_account_id", "80003"}});
       },
       [this](int y) -> std::optional<std::string> {
         const std::optional<Json> rule =
             element(listed("/api/v1/bank/match-rules")["items"], "name", "Regel " + std::to_string(y));
         if (!rule) return std::nullopt;
         return (*rule)["amount_min"].get<std::string>();
       }},
      // The kind of trigger is known only once all of it is read, so a text that does not read is
      // refused as the trigger's; a value that reads as "trigger.amount".
      {"approval rule threshold", "trigger", nullptr,
       [this](const std::string& a, int y) {
         // Only the amount varies: the other members are fixed, and the approver group is looked
         // up in the company by its name.
         return post("/api/v1/approvals/rules/create",
                     {{"name", "Boven " + std::to_string(y)},
                      {"trigger", {{"type", "amount_over"}, {"amount", a}, {"side", "debit"}}},
                      {"approver_group_id", group_of(kFormsCompany, "Admin")}, {"mode", "soft"}, {"enabled", false}});
       },
       [this](int y) -> std::optional<std::string> {
         const std::optional<Json> rule =
             element(listed("/api/v1/approvals/rules")["items"], "name", "Boven " + std::to_string(y));
         if (!rule) return std::nullopt;
         return (*rule)["trigger"]["amount"].get<std::string>();
       }},
  };
}

// What a refusal names: the member of a JSON error, the member path of the body reader's plain
// refusal, or the text of a refused row; empty when the reply refuses nothing.
std::string named_by(const HttpResponse& reply) {
  // This text must match the start of the body reader's message exactly. If it differs, the reply
  // is no longer cut down to the member path.
  const std::string reader = "Failed to deserialize the JSON body into the target type: ";
  if (reply.body.starts_with(reader)) {
    // Takes what stands between the prefix and the next colon and space: "...target type:
    // lines[0].amount: bad" gives "lines[0].amount". With no such colon the length becomes very
    // large and substr returns the whole remainder.
    return reply.body.substr(reader.size(), reply.body.find(": ", reader.size()) - reader.size());
  }
  const Json body = body_of(reply);
  if (!body.is_object()) return "";
  // The field is tried before the error text because it gives the member itself, while the text
  // may be a whole sentence.
  if (body.contains("error_params") && body["error_params"].contains("field")) return body["error_params"]["field"];
  if (body.contains("error")) return body["error"];
  // A batch can report a refusal in a row instead of at the top, so the first failed row speaks
  // for the reply. A reply without items gives an empty list and the search goes on.
  for (const Json& row : body.value("items", Json::array())) {
    if (row.value("status", "") == "failed") return row["error"];
  }
  // Returns on its first pass, so only the first error counts; with none the loop is skipped and
  // the reply refuses nothing.
  for (const Json& error : body.value("errors", Json::array())) return error["message"];
  return "";
}

struct Form {
  std::string written;
  std::optional<std::string> kept;  // in cents; nothing: refused
};

// Every pair of road and form gets a fiscal year of its own, so what kept and the reports show for
// that year can come only from that one request. The threshold road is the exception, as it keeps
// a single value for the company.
TEST_F(WrittenForms, EveryRoadTakesOrRefusesTheSameWrittenAmountsAlikeAndKeepsThemInCents) {
  // The text is 250 with 28 zeros behind the point, 31 digits in all, yet the same number as 250.
  const std::string widest = "250." + std::string(28, '0');
  // 2.5E2 is 2.5 times 100. Trailing zeros lose nothing when cut to cents, so 250.000 is taken,
  // while 250.001 would lose a tenth of a cent and is refused. The comma and the surrounding
  // spaces are refused as well.
  const std::vector<Form> forms = {
      {"250", "250.00"},
      {"250.0", "250.00"},
      {"250.00", "250.00"},
      {"250.000", "250.00"},
      {widest, "250.00"},
      {"+250.00", "250.00"},
      {"2.5E2", "250.00"},
      {"250,00", std::nullopt},
      {" 250.00 ", std::nullopt},
      {"250.001", std::nullopt},
  };
  const std::vector<Road> roads = amount_roads();
  // Each road uses 12 years, ten for the forms and two for zero. The 19 roads therefore run from
  // 1901 to 2128, and the year stays at four digits.
  int year = 1901;
  std::vector<int> widest_booked;  // the years of the widest form booked, one per road
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    for (const Form& form : forms) {
      SCOPED_TRACE("\"" + form.written + "\"");
      const int y = year++;
      // Must come before the reading below. For a changed booking that reading is then "1.00/1.00"
      // and not nothing.
      if (road.prepare) road.prepare(y);
      const std::optional<std::string> before = road.kept(y);
      const HttpResponse reply = road.send(form.written, y);
      const std::string named = named_by(reply);
      // A refusal is judged by the member it names and by what is kept, not by the status, because
      // a refused row is reported inside the reply's items.
      if (!form.kept) {
        EXPECT_NE(named.find(road.member), std::string::npos) << named << "\n" << reply.body;
        EXPECT_EQ(road.kept(y), before) << "a refusal keeps nothing";
        continue;
      }
      // An assertion, so a form wrongly refused ends the whole test here and the roads after it do
      // not run.
      ASSERT_EQ(reply.status, 200) << reply.body;
      // Status 200 alone does not show that the value was taken, since a batch can carry a failed
      // row in its reply.
      EXPECT_EQ(named, "") << reply.body;
      // A booking shows the amount on both lines, so 2.5E2 must read back as "250.00/250.00"; the
      // other roads keep it once.
      EXPECT_EQ(road.kept(y), road.books ? *form.kept + "/" + *form.kept : *form.kept);
      if (!road.books) continue;
      if (form.written == widest) widest_booked.push_back(y);
      const std::string in_year = "fiscal_year=" + std::to_string(y);
      // The year holds one booking, so both totals equal its amount. Account 1100 is booked in
      // earlier years too; a report that carried those along would show 500.00 in the second year.
      const Json trial = listed("/api/v1/reports/trial-balance", in_year);
      EXPECT_EQ(trial["total_debit"], *form.kept) << trial.dump();
      EXPECT_EQ(trial["total_credit"], *form.kept) << trial.dump();
      EXPECT_EQ(listed("/api/v1/reports/balance-sheet", in_year)["total_assets"], *form.kept);
      const Json result = listed("/api/v1/reports/profit-loss", in_year);
      // Either sign is accepted, so the check is on the size of the result and its writing in
      // cents, not on whether it is a profit or a loss.
      EXPECT_TRUE(result["net_result"] == *form.kept || result["net_result"] == "-" + *form.kept) << result.dump();
      if (road.listed) {
        const Json icp = listed("/api/v1/vat/icp", "year=" + std::to_string(y) + "&quarter=1");
        EXPECT_EQ(icp["grand_total"], *form.kept) << icp.dump();
      }
    }
    // Minus zero is zero: each road answers it as it answers 0.00, and keeps the same.
    const int zero = year++;
    // Zero and minus zero get separate years, so neither request meets what the other stored.
    const int minus_zero = year++;
    if (road.prepare) {
      road.prepare(zero);
      road.prepare(minus_zero);
    }
    // Whether a road takes zero is left open. The two replies are only compared with each other,
    // so a road may refuse both or take both.
    const HttpResponse as_zero = road.send("0.00", zero);
    const HttpResponse as_minus_zero = road.send("-0.00", minus_zero);
    EXPECT_EQ(as_minus_zero.status, as_zero.status) << as_minus_zero.body << "\n" << as_zero.body;
    // A missing key reads as an empty text, so two accepted replies match, and so do two refusals
    // with the same key.
    EXPECT_EQ(body_of(as_minus_zero).value("error_key", ""), body_of(as_zero).value("error_key", ""));
    EXPECT_EQ(road.kept(minus_zero), road.kept(zero));
  }

  // The audit file of the widest form booked on each road is valid: its amounts hold cents.
  TempDir dir;
  std::vector<std::string> files;
  for (const int y : widest_booked) {
    const HttpResponse xaf = get(in_company("/api/v1/xaf/export", "year=" + std::to_string(y)));
    ASSERT_EQ(xaf.status, 200) << xaf.body;
    // The amount was sent with 28 zeros behind the point, so finding it with two decimals shows
    // that the export writes the cents and not the text of the request.
    EXPECT_NE(xaf.body.find("<amnt>250.00</amnt>"), std::string::npos) << y;
    files.push_back(xaf.body);
  }
  // One file for each road that books. A new booking road in amount_roads raises this number, and
  // a road that skipped the widest form would lower it.
  ASSERT_EQ(files.size(), 10u);
  // All files are checked in one call, and an empty text means that no faults were found.
  EXPECT_EQ(schema_faults(kXafSchema, files, dir.path()), "");
}

// One road that takes a date: the request with the date given, and the rows it would write.
struct DateRoad {
  std::string name;
  // Compared as a substring, like the member of an amount road.
  std::string member;  // named on a refusal
  std::function<HttpResponse(const std::string& date)> send;
  std::string rows;  // counts what the road writes; empty: it writes nothing here
};

// Here the cases share the year 2026, so a refusal is measured by the row count of the table the
// road writes to, taken before and after.
TEST_F(WrittenForms, EveryRoadRefusesTheSameDatesAlikeNamingTheMember) {
  // The VAT rate period road refers to this code, so it has to exist for that road's valid day to
  // be accepted.
  ASSERT_EQ(post("/api/v1/vat/codes", {{"id", "V21"}, {"description", "Hoog"}, {"rate", "21"}}).status, 200);
  // One good serves all four tries of the margin sale road. The refused dates must leave it
  // unsold, or the sale on the valid day could not follow.
  const std::string good = good_in(2026);
  const auto in_klant = [](const std::string& table) {
    return "SELECT COUNT(*) FROM " + table + " WHERE company_id = '" + kFormsCompany + "'";
  };
  const std::string bookings = in_klant("transactions");
  // The roads capture it by reference and raise it on each request, so it has to live as long as
  // they do.
  int n = 0;  // makes the names of what the roads store unique
  const std::vector<DateRoad> roads = {
      {"booking", "date",
       [&](const std::string& d) {
         Json body = booking(d, {});
         body["company_id"] = kFormsCompany;
         // The year is stated outright, so the booking does not depend on a year read from the
         // date under test.
         body["fiscal_year"] = 2026;
         body["lines"] = lines_of("1.00", d);
         return book(body, "company_id=" + kFormsCompany + "&force=true");
       },
       bookings},
      {"quick booking", "date",
       [&](const std::string& d) {
         return post("/api/v1/transactions/quick-book",
                     {{"kind", "income"}, {"amount_inc_vat", "1.00"}, {"vat_rate", 0}, {"date", d},
                      {"category_account_id", "80003"}, {"payment_account_id", "1100"}});
       },
       bookings},
      {"batch row", "date",
       [&](const std::string& d) {
         return post("/api/v1/journals/book-batch",
                     {{"items", {{{"date", d}, {"journal_id", "MEMO"}, {"description", "rij"},
                                  {"expense_account_id", "80003"}, {"counter_account_id", "1100"},
                                  {"amount", "1.00"}}}}});
       },
       bookings},
      {"imported entry", "date",
       [&](const std::string& d) {
         const Json lines = {{{"account_id", "1100"}, {"debit", "1.00"}},
                             {{"account_id", "80003"}, {"credit", "1.00"}}};
         return post("/api/v1/journals/import-entries",
                     {{"entries", {{{"date", d}, {"description", "Verkoop"}, {"lines", lines}}}}});
       },
       bookings},
      {"bank entry", "date",
       [&](const std::string& d) {
         return post("/api/v1/bank/book",
                     {{"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2026},
                      {"entries", {{{"date", d}, {"amount", "1.00"}, {"credit_debit", "Credit"},
                                    {"description", "Ontvangst"}, {"counter_account_id", "80003"}}}}});
       },
       bookings},
      {"template's next run", "next_run_date",
       [&](const std::string& d) {
         // The lines carry a valid date of their own; only the next run date varies, so a refusal
         // can concern nothing else.
         return post("/api/v1/templates", {{"name", "Huur " + std::to_string(++n)}, {"journal_id", "MEMO"},
                                           {"lines", lines_of("1.00", "2026-03-05")}, {"is_recurring", true},
                                           {"next_run_date", d}});
       },
       in_klant("booking_templates")},
      {"margin good", "purchase_date",
       [&](const std::string& d) {
         // Nothing is asked to be booked here, so the count is on the goods and not on the
         // bookings.
         return post("/api/v1/margin/goods",
                     {{"description", "Stoel"}, {"purchase_date", d}, {"purchase_price", "1.00"}});
       },
       in_klant("margin_goods")},
      {"margin sale", "sale_date",
       [&](const std::string& d) {
         return post("/api/v1/margin/goods/sell", {{"good_id", good}, {"sale_date", d}, {"sale_price", "1.00"},
                                                    {"payment_account", "13000"}, {"journal_id", "VERKOOP"}});
       },
       bookings},
      {"fixed asset", "purchase_date",
       [&](const std::string& d) {
         return post("/api/v1/annual-report/fixed-assets",
                     {{"description", "Machine"}, {"purchase_date", d}, {"purchase_price", "1.00"}});
       },
       in_klant("fixed_assets")},
      {"fixed asset's disposal", "disposed_date",
       [&](const std::string& d) {
         // The purchase date is fixed and equals the valid day tried last, so a disposal on the
         // day of purchase must be accepted.
         return post("/api/v1/annual-report/fixed-assets", {{"description", "Machine"}, {"purchase_date", "2026-03-05"},
                                                            {"purchase_price", "1.00"}, {"disposed_date", d}});
       },
       in_klant("fixed_assets")},
      {"time entry", "entry_date",
       [&](const std::string& d) {
         return post("/api/v1/time-entries", {{"action", "intake"}, {"minutes", 10}, {"entry_date", d}});
       },
       in_klant("time_entries")},
      {"small-business scheme start", "start_date",
       [&](const std::string& d) { return post("/api/v1/kor/enable", {{"start_date", d}}); },
       in_klant("settings") + " AND key = 'kor_start_date'"},
      {"project start", "start_date",
       [&](const std::string& d) {
         // The prefix S here and E in the next road, together with the shared counter, keep the
         // codes distinct within the one dimension.
         return post("/api/v1/analysis/values",
                     {{"dimension_id", dimension_}, {"code", "S" + std::to_string(++n)}, {"name", "Project"},
                      {"start_date", d}});
       },
       in_klant("analysis_values")},
      {"project end", "end_date",
       [&](const std::string& d) {
         return post("/api/v1/analysis/values",
                     {{"dimension_id", dimension_}, {"code", "E" + std::to_string(++n)}, {"name", "Project"},
                      {"end_date", d}});
       },
       in_klant("analysis_values")},
      {"VAT rate period", "valid_from",
       [&](const std::string& d) {
         return post("/api/v1/vat/rates", {{"vat_code_id", "V21"}, {"rate", "21"}, {"valid_from", d}});
       },
       in_klant("vat_rate_periods")},
      {"exchange rate", "date",
       [&](const std::string& d) {
         // Sent without a company in path or body, and the rows are counted over the whole table
         // for the same reason.
         return send("POST", "/api/v1/currency/rates", {{"from_currency", "USD"}, {"rate", "0.9"}, {"date", d}});
       },
       "SELECT COUNT(*) FROM exchange_rates"},
      {"integration draft", "suggestion.date",
       [&](const std::string& d) {
         const std::string id = "date-" + std::to_string(++n);
         // The request step adds a draft itself before the update, so a count of drafts would rise
         // even on a refusal. The road therefore gives no row query.
         add_draft(id, "i-klant", "pending_review", proposal(), "high", kFormsCompany);
         return post("/api/v1/integrations/drafts/update", {{"suggestion", Json::parse(proposal(d))}}, "id=" + id);
       },
       ""},
      {"revaluation", "as_of",
       [&](const std::string& d) {
         // The date travels in the query and there is no body, so this goes through the client
         // directly instead of through post.
         return client().send("POST", in_company("/api/v1/currency/revalue/apply", "year=2026&period=3&as_of=" + d),
                              as("boss"));
       },
       ""},  // with nothing in another currency there is nothing to book
      {"bulk edit's selection", "filter.date_from",
       [&](const std::string& d) {
         // A preview changes nothing, so only the reply can be judged and the row query stays
         // empty.
         return post("/api/v1/bulk-edit/preview",
                     {{"filter", {{"date_from", d}}},
                      {"action", {{"type", "move_account"}, {"new_account_id", "1100"}}}});
       },
       ""},
      {"custom report's range", "date_range",
       [&](const std::string& d) {
         // Only the start of the range varies; its end is a fixed valid day. The expected name is
         // the range, not the member "from" inside it.
         return post("/api/v1/custom-reports/create",
                     {{"name", "Rapport " + std::to_string(++n)},
                      {"config", {{"rows", {{"type", "account"}}}, {"columns", {{"type", "total"}}},
                                  {"filter", {{"date_range", {{"from", d}, {"to", "2026-12-31"}}}}}}}});
       },
       in_klant("saved_reports")},
  };
  for (const DateRoad& road : roads) {
    SCOPED_TRACE(road.name);
    // A year of five digits, a negative year, and a day that February never has.
    for (const std::string date : {"+10000-01-01", "-0001-01-01", "2026-02-30"}) {
      SCOPED_TRACE(date);
      const std::int64_t before = road.rows.empty() ? 0 : count(road.rows);
      const HttpResponse reply = road.send(date);
      EXPECT_NE(named_by(reply).find(road.member), std::string::npos) << reply.body;
      // Guards the check above: a server error whose text happened to hold the member's name would
      // otherwise pass as a refusal. The division keeps the first digit, so 503 gives 5.
      EXPECT_NE(reply.status / 100, 5) << reply.body;
      if (!road.rows.empty()) {
        EXPECT_EQ(count(road.rows), before);
      }
    }
    // A day of the calendar is taken.
    const std::int64_t before = road.rows.empty() ? 0 : count(road.rows);
    // The same request with a real day must succeed, which shows that the three refusals came from
    // the date and not from another member.
    const HttpResponse reply = road.send("2026-03-05");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(named_by(reply), "") << reply.body;
    if (!road.rows.empty()) {
      // More, not exactly one more, because a road may write several rows for one request.
      EXPECT_GT(count(road.rows), before);
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
