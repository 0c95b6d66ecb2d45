// A closed year stays closed on every road. In a company made at run time on a built-in chart,
// 2024 is closed (its opening entry lands in period 0 of 2025), 2025 is booked, two of its
// bookings are held by a hard approval rule, and 2025 is closed; then every road that writes,
// into period 0 and into period 6 of 2025, is refused and writes nothing. And a rule may leave
// a booking to the client's own group: a client approves it there, a client of another company
// does not.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "fixtures.h"
#include "journals_stack.h"
#include "new_company.h"
#include "xaf_stack.h"

namespace brevanto::testing {
namespace {
namespace year_end_closed_year_test {

constexpr const char* kCompany = "jaar";

core::Timestamp noon(const std::string& date) { return core::parse_rfc3339(date + "T12:00:00Z").value(); }

// A company made through the route on the built-in chart "algemeen", with the periods of 2024
// and 2025; "today" is in 2026. boss books, and anna, a second administrator, decides what a
// rule holds of it.
class RunTimeCompany : public JournalsStack {
 protected:
  RunTimeCompany() {
    create_company_as_boss(client(), kCompany, "Jaarwerk BV");
    testing::add_user(db.storage, "anna");
    add_session(db.storage, "s-anna", "anna");
    link_company(db.storage, "anna", kCompany);
    join_group(db.storage, "anna", kCompany, "Admin");
    apply_chart_as_boss(client(), kCompany, "algemeen");
    for (const char* year : {"2024", "2025"}) {
      const HttpResponse made = post(std::string("/api/v1/periods?company_id=") + kCompany + "&year=" + year, nullptr);
      EXPECT_EQ(made.status, 200) << made.body;
    }
  }

  HttpResponse post(const std::string& target, const Json& body, const HeaderList& headers = as("boss")) const {
    if (body.is_null()) return client().send("POST", target, headers);
    return send("POST", target, body, headers);
  }
  // A hard rule holding the journal's bookings for the company's group of that name.
  void hold_journal(const std::string& journal, const std::string& group) const {
    const HttpResponse made =
        post(std::string("/api/v1/approvals/rules/create?company_id=") + kCompany,
             {{"company_id", kCompany},
              {"name", "Vier ogen " + journal},
              {"trigger", {{"type", "journal"}, {"journal_id", journal}}},
              {"approver_group_id", group_of(kCompany, group)},
              {"mode", "hard"}});
    EXPECT_EQ(made.status, 200) << made.body;
  }
  // A booking of the company on the date, in the journal and the period (else the month).
  static Json entry(const std::string& date, const std::string& journal, const std::vector<BodyLine>& lines,
                    std::optional<int> period = std::nullopt) {
    Json body = booking(date, lines);
    body["company_id"] = kCompany;
    body["journal_id"] = journal;
    if (period) body["period_number"] = *period;
    return body;
  }
  std::int64_t booked(const Json& body) {
    return book_created(body, std::string("company_id=") + kCompany + "&force=true");
  }
  std::string request_of(std::int64_t transaction_id) const {
    return text("SELECT id FROM approval_requests WHERE company_id = 'jaar' AND transaction_id = " +
                std::to_string(transaction_id))
        .value_or("");
  }
  HttpResponse decide(const std::string& request, const HeaderList& headers = as("anna")) const {
    return post(std::string("/api/v1/approvals/decide?company_id=") + kCompany,
                {{"company_id", kCompany}, {"id", request}, {"decision", "approve"}}, headers);
  }

  core::FixedClock clock{noon("2026-02-02")};
};

class ClosedYear : public RunTimeCompany {
 protected:
  ClosedYear() {
    hold_journal("INKOOP", "Admin");
    booked(entry("2024-01-02", "MEMO", {{"10000", "Debit", "500.00"}, {"99997", "Credit", "500.00"}}));
    close(2024);
    sale = booked(entry("2025-06-15", "VERKOOP", {{"10000", "Debit", "121.00"}, {"80000", "Credit", "121.00"}}));
    held_0 = booked(entry("2025-01-01", "INKOOP", {{"43100", "Debit", "50.00"}, {"10000", "Credit", "50.00"}}, 0));
    held_6 = booked(entry("2025-06-20", "INKOOP", {{"43100", "Debit", "60.00"}, {"10000", "Credit", "60.00"}}));
    const HttpResponse saved = post(std::string("/api/v1/templates?company_id=") + kCompany,
                                    {{"company_id", kCompany},
                                     {"name", "Huur"},
                                     {"journal_id", "MEMO"},
                                     {"lines", Json::array({{{"account_id", "43100"},
                                                             {"description", "huur"},
                                                             {"amount", "10.00"},
                                                             {"debit_credit", "Debit"}},
                                                            {{"account_id", "10000"},
                                                             {"description", "huur"},
                                                             {"amount", "10.00"},
                                                             {"debit_credit", "Credit"}}})}});
    EXPECT_EQ(saved.status, 200) << saved.body;
    template_id = body_of(saved).value("id", "");
    close(2025);
    next_year = booked(entry("2026-01-10", "MEMO", {{"43100", "Debit", "5.00"}, {"10000", "Credit", "5.00"}}));
    opening = count("SELECT id FROM transactions WHERE company_id = 'jaar' AND fiscal_year = 2025 AND "
                    "period_number = 0 AND description LIKE 'Opening balance%'");
  }

  void close(int year) const {
    const HttpResponse closed =
        post("/api/v1/yearend/" + std::to_string(year) + "/close?company_id=" + std::string(kCompany), nullptr);
    EXPECT_EQ(closed.status, 200) << closed.body;
  }
  // Everything a road could write: each booking's period, state and lines, and the requests.
  std::string books() const {
    return text("SELECT group_concat(row, ' | ') FROM (SELECT t.id || ' ' || t.fiscal_year || '/' || t.period_number "
                "|| ' ' || t.is_posted || ' ' || t.description || ' ' || tl.account_id || ' ' || tl.debit_credit || "
                "' ' || tl.amount AS row FROM transactions t JOIN transaction_lines tl ON tl.company_id = t.company_id "
                "AND tl.transaction_id = t.id WHERE t.company_id = 'jaar' ORDER BY t.id, tl.line_nr)")
               .value_or("") +
           " / " + text("SELECT group_concat(status) FROM approval_requests WHERE company_id = 'jaar'").value_or("");
  }
  // A change of the stored booking into the period of 2025 (the lines as good as any).
  static Json change_of(std::int64_t id, const std::string& date, int period) {
    Json body = entry(date, "MEMO", {{"43100", "Debit", "2.00"}, {"10000", "Credit", "2.00"}}, period);
    body["id"] = id;
    return body;
  }

  std::int64_t sale = 0, held_0 = 0, held_6 = 0, next_year = 0, opening = 0;
  std::string template_id;
};

// "<status> <error_key> <year>/<period>" of a refusal. The batch and the entry import answer
// 200 and report each row on its own: "<status> <the row's message>".
std::string refusal(const HttpResponse& reply) {
  const Json body = body_of(reply);
  const std::string status = std::to_string(reply.status) + " ";
  if (!body.is_object()) return status + reply.body;
  if (body.contains("items") && !body["items"].empty()) return status + body["items"][0].value("error", "");
  if (body.contains("errors") && !body["errors"].empty()) return status + body["errors"][0].value("message", "");
  if (!body.contains("error_params")) return status + reply.body;
  const Json& params = body["error_params"];
  return status + body.value("error_key", "") + " " + params.value("year", Json()).dump() + "/" +
         params.value("period", Json()).dump();
}

TEST_F(ClosedYear, EveryRoadIntoTheClosedYearIsRefusedAndWritesNothing) {
  const std::string q = std::string("?company_id=") + kCompany;
  const Json line_43100 = {{"account_id", "43100"}, {"debit", "10.00"}};
  const Json line_10000 = {{"account_id", "10000"}, {"credit", "10.00"}};
  struct Case {
    std::string road;
    std::function<HttpResponse()> send;
    std::string expected;
  };
  std::vector<Case> cases;
  struct Period {
    int period;
    std::string date;  // a day of it
  };
  for (const Period& at : {Period{0, "2025-01-01"}, Period{6, "2025-06-15"}}) {
    const int period = at.period;
    const std::string date = at.date;
    const std::string p = std::to_string(period);
    const std::string closed = "403 error.period_closed 2025/" + p;
    // The roads that label a booking by its date take the period that holds the date: the first
    // day of the year lies in period 1, for period 0 is the period of no date.
    const std::string dated = period == 0 ? "1" : p;
    const std::string dated_closed = "403 error.period_closed 2025/" + dated;
    const std::string row_closed = "200 Period " + dated + " of year 2025 is closed - no mutations allowed";
    const std::int64_t stored = period == 0 ? opening : sale;
    const std::int64_t held = period == 0 ? held_0 : held_6;
    cases.push_back({"book " + p,
                     [&, date, period] {
                       return book(entry(date, "MEMO", {{"43100", "Debit", "1.00"}, {"10000", "Credit", "1.00"}},
                                         period),
                                   std::string("company_id=") + kCompany + "&force=true");
                     },
                     closed});
    cases.push_back({"quick " + p,
                     [&, date] {
                       return post("/api/v1/transactions/quick-book" + q,
                                   {{"company_id", kCompany}, {"kind", "expense"}, {"amount_inc_vat", "10.00"},
                                    {"vat_rate", 0}, {"date", date}, {"category_account_id", "43100"},
                                    {"payment_account_id", "10000"}});
                     },
                     dated_closed});
    cases.push_back({"batch " + p,
                     [&, date] {
                       return post("/api/v1/journals/book-batch" + q,
                                   {{"company_id", kCompany},
                                    {"items", Json::array({{{"date", date},
                                                            {"journal_id", "MEMO"},
                                                            {"description", "rij"},
                                                            {"expense_account_id", "43100"},
                                                            {"counter_account_id", "10000"},
                                                            {"amount", "10.00"}}})}});
                     },
                     row_closed});
    cases.push_back({"template " + p,
                     [&, date] {
                       clock.set(noon(date));
                       return post("/api/v1/templates/run-one" + q, {{"company_id", kCompany}, {"id", template_id}});
                     },
                     dated_closed});
    cases.push_back({"bank line " + p,
                     [&, date] {
                       return post("/api/v1/bank/book" + q,
                                   {{"company_id", kCompany},
                                    {"journal_id", "BANK"},
                                    {"bank_account_id", "11000"},
                                    {"fiscal_year", 2025},
                                    {"entries", Json::array({{{"date", date},
                                                              {"amount", "10.00"},
                                                              {"credit_debit", "Debit"},
                                                              {"description", "pin"},
                                                              {"counter_account_id", "43100"}}})}});
                     },
                     dated_closed});
    cases.push_back({"import " + p,
                     [&, date] {
                       return post("/api/v1/journals/import-entries" + q,
                                   {{"company_id", kCompany},
                                    {"entries", Json::array({{{"date", date},
                                                              {"description", "memo"},
                                                              {"lines", Json::array({line_43100, line_10000})}}})}});
                     },
                     row_closed});
    cases.push_back({"change " + p,
                     [&, stored, date, period] {
                       return send("PUT", "/api/v1/transactions/update" + q, change_of(stored, date, period));
                     },
                     closed});
    cases.push_back({"change of a 2026 booking into " + p,
                     [&, date, period] {
                       return send("PUT", "/api/v1/transactions/update" + q, change_of(next_year, date, period));
                     },
                     closed});
    cases.push_back({"delete " + p,
                     [&, stored] {
                       return client().send("DELETE", "/api/v1/transactions/delete" + q + "&id=" + std::to_string(stored),
                                            as("boss"));
                     },
                     closed});
    // A reversal is dated today, in the period that holds that day.
    cases.push_back({"reverse, dated " + date,
                     [&, date, stored] {
                       clock.set(noon(date));
                       return post("/api/v1/transactions/reverse" + q, {{"company_id", kCompany}, {"id", stored}});
                     },
                     period == 0 ? "403 error.period_closed 2025/1" : closed});
    cases.push_back({"approve held " + p, [&, held] { return decide(request_of(held)); }, closed});
  }
  // The year's own audit file, imported again over its opening entries.
  cases.push_back({"audit-file import",
                   [&] {
                     const std::string file = get(std::string("/api/v1/xaf/export?company_id=") + kCompany + "&year=2025").body;
                     HeaderList headers = as("boss");
                     headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kXafBoundary);
                     return client().send("POST", "/api/v1/xaf/import" + q + "&opening_balance_mode=overwrite", headers,
                                          xaf_form({file}));
                   },
                   "403 error.period_closed 2025/0"});

  const std::string before = books();
  // The held bookings of periods 0 and 6 and the opening entries of 2025 and 2026 are there.
  for (const char* part :
       {"2025/0 0 boeking", "2025/6 0 boeking", "2025/0 1 Opening balance 2025", "2026/0 1 Opening balance 2026"}) {
    EXPECT_NE(before.find(part), std::string::npos) << part << " in " << before;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    EXPECT_EQ(refusal(c.send()), c.expected);
    EXPECT_EQ(books(), before);
  }
  clock.set(noon("2026-02-02"));

  const Json years = body_of(get(std::string("/api/v1/yearend/status?company_id=") + kCompany))["years"];
  ASSERT_EQ(years.size(), 3u) << years.dump();
  EXPECT_EQ(years[1]["year"], 2025);
  EXPECT_EQ(years[1]["open_periods"], 0);
  EXPECT_EQ(years[1]["is_closed"], true);
  // What stays possible: a rejection (nothing enters the books) and a reversal dated in 2026.
  EXPECT_EQ(body_of(post(std::string("/api/v1/approvals/decide?company_id=") + kCompany,
                         {{"company_id", kCompany}, {"id", request_of(held_6)}, {"decision", "reject"}}, as("anna")))
                ["status"],
            "rejected");
  const HttpResponse reversed = post("/api/v1/transactions/reverse" + q, {{"company_id", kCompany}, {"id", sale}});
  EXPECT_EQ(body_of(reversed).value("date", ""), "2026-02-02") << reversed.body;
}

// Before the close the checklist shows the held bookings among the work still to do.
TEST_F(RunTimeCompany, TheChecklistCountsHeldBookingsBeforeTheClose) {
  hold_journal("INKOOP", "Admin");
  const std::int64_t held =
      booked(entry("2025-03-01", "INKOOP", {{"43100", "Debit", "50.00"}, {"10000", "Credit", "50.00"}}));
  const auto invoices_step = [&] {
    const Json steps =
        body_of(get(std::string("/api/v1/yearend/2025/checklist?company_id=") + kCompany))["steps"];
    return steps[1]["key"].get<std::string>() + " " + steps[1]["auto_status"].dump() + " " +
           steps[1]["auto_detail"].dump();
  };
  EXPECT_EQ(invoices_step(), R"(invoices_booked false {"pending":0,"held_bookings":1})");
  ASSERT_EQ(body_of(decide(request_of(held)))["status"], "approved");
  EXPECT_EQ(invoices_step(), R"(invoices_booked true {"pending":0,"held_bookings":0})");
}

// The client's own group decides what a rule leaves to it, whatever keys the group holds; a
// client of another company decides nothing here.
TEST_F(RunTimeCompany, AClientApprovesWhatIsLeftToTheClientsGroup) {
  const auto& s = db.storage;
  for (const char* user : {"klaas", "kim"}) {
    testing::add_user(s, user);
    add_session(s, std::string("s-") + user, user);
    link_company(s, user, kCompany);
  }
  join_group(s, "klaas", kCompany, "Klant");
  link_company(s, "kim", "acme");
  join_group(s, "kim", "acme", "Klant");
  hold_journal("BANK", "Klant");
  const std::int64_t held =
      booked(entry("2026-01-15", "BANK", {{"43100", "Debit", "80.00"}, {"11000", "Credit", "80.00"}}));
  const auto posted = [&] {
    return count("SELECT is_posted FROM transactions WHERE company_id = 'jaar' AND id = " + std::to_string(held));
  };
  ASSERT_EQ(posted(), 0);

  const Json pending = body_of(get(std::string("/api/v1/approvals/pending?company_id=") + kCompany, as("klaas")));
  ASSERT_EQ(pending["items"].size(), 1u) << pending.dump();
  EXPECT_EQ(pending["items"][0]["transaction_id"], held);

  const HttpResponse other = decide(request_of(held), as("kim"));
  EXPECT_EQ(other.status, 403) << other.body;  // linked to the company, but in none of its groups
  EXPECT_EQ(other.body, "");
  EXPECT_EQ(posted(), 0);

  const HttpResponse approved = decide(request_of(held), as("klaas"));
  EXPECT_EQ(approved.body, R"({"status":"approved"})");
  EXPECT_EQ(posted(), 1);
}

}  // namespace year_end_closed_year_test
}  // namespace
}  // namespace brevanto::testing
