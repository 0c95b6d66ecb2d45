// The period of a line is the period of its date. In a company made at run time, with the
// periods of 2025 and March closed: a booking dated in March is refused on every road that
// writes lines, whatever labels it carries, and nothing is stored; in open April the labels a
// booking states must name its date's period (or the opening of its year), may be left out to
// be taken from the date, and dates outside the years of the books are refused. Where the
// fiscal year starts in April, the fiscal period counts, not the calendar month. A period or
// year closed, or an account deleted, while a road waits for the write lock is what the road
// reads once it holds it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "integrations_engine_stack.h"
#include "new_company.h"
#include "storage/pool.h"

namespace brevanto::testing {
namespace {

constexpr const char* kCompany = "klant";
const std::string kQuery = std::string("?company_id=") + kCompany;

core::Timestamp noon(const std::string& date) { return core::parse_rfc3339(date + "T12:00:00Z").value(); }

// The labels a booking body carries; none: left out.
struct Labels {
  std::optional<int> fiscal_year;
  std::optional<int> period_number;
};

// The body with the labels in place of the ones it has.
Json with_labels(Json body, const Labels& labels) {
  body.erase("fiscal_year");
  body.erase("period_number");
  if (labels.fiscal_year) body["fiscal_year"] = *labels.fiscal_year;
  if (labels.period_number) body["period_number"] = *labels.period_number;
  return body;
}

// "<status> <error_key> <params>" of an error reply; "<status> <first row's error>" of the
// batch and the entry import, which answer 200 and report each row on its own; the status and
// the stored labels of a booking that was created.
std::string outcome(const HttpResponse& reply) {
  Json body = body_of(reply);
  const std::string status = std::to_string(reply.status) + " ";
  if (!body.is_object()) return status + reply.body;
  if (body.contains("items") && !body["items"].empty() && body["items"][0].contains("error")) {
    return status + body["items"][0].value("error", "");
  }
  if (body.contains("errors") && !body["errors"].empty()) return status + body["errors"][0].value("message", "");
  if (body.contains("failed") && !body["failed"].empty()) body = body["failed"][0]["error"];
  if (body.contains("error_key")) return status + body.value("error_key", "") + " " + body["error_params"].dump();
  return status + body.value("status", "");
}

const std::string kMarchClosed = R"(403 error.period_closed {"year":2025,"period":3})";
const std::string kRowClosed = "200 Period 3 of year 2025 is closed - no mutations allowed";
// The recurring run books what it can and answers the template it could not book.
const std::string kTemplateClosed = R"(200 error.period_closed {"year":2025,"period":3})";

std::string mismatch(const std::string& field, int expected, const std::string& date) {
  return "422 error.booking.period_mismatch " +
         Json({{"field", field}, {"expected", std::to_string(expected)}, {"date", date}}).dump();
}

// A template of the company: rent on 4000 against 1100.
Json rent_template(const std::string& name = "Huur") {
  const auto line = [](const char* account, const char* side) {
    return Json{{"account_id", account}, {"description", "huur"}, {"amount", "10.00"}, {"debit_credit", side}};
  };
  return {{"company_id", kCompany}, {"name", name}, {"journal_id", "MEMO"},
          {"lines", Json::array({line("4000", "Debit"), line("1100", "Credit")})}};
}

std::string out_of_range(const std::string& field) {
  return "422 error.date.out_of_range " +
         Json({{"field", field}, {"min", "1900-01-01"}, {"max", "2199-12-31"}}).dump();
}

// The company made at run time with its journals and accounts, and the roads that book in it.
class KlantRoads : public IntegrationsEngine {
 protected:
  explicit KlantRoads(const std::string& today) : clock(noon(today)) {
    create_company_as_boss(client(), kCompany, "Klant BV");  // with the periods of 2025
    add_journal_as_boss(client(), kCompany, "MEMO");
    add_journal_as_boss(client(), kCompany, "BANK", "Bank");
    add_journal_as_boss(client(), kCompany, "INKOOP", "Purchase");
    add_accounts_as_boss(client(), kCompany, {"1100", "30000", "4000", "8000"});
  }

  static Json entry(const std::string& date, const Labels& labels, const std::string& description = "boeking") {
    Json body = booking(date, {{"4000", "Debit", "10.00"}, {"1100", "Credit", "10.00"}}, description);
    body["company_id"] = kCompany;
    return with_labels(body, labels);
  }
  HttpResponse book_entry(const Json& body) const { return book(body, "company_id=klant&force=true"); }
  HttpResponse change(const Json& body) const { return send("PUT", "/api/v1/transactions/update" + kQuery, body); }
  HttpResponse post(const std::string& path, const Json& body) const { return send("POST", path + kQuery, body); }
  // The stored labels and date of a booking.
  std::string stored(std::int64_t id) const {
    return text("SELECT fiscal_year || '/' || period_number || ' ' || date FROM transactions WHERE company_id = "
                "'klant' AND id = " + std::to_string(id))
        .value_or("none");
  }
  // Everything a road could write in the company.
  std::string books() const {
    return text("SELECT group_concat(row, ' | ') FROM (SELECT t.id || ' ' || t.fiscal_year || '/' || t.period_number "
                "|| ' ' || t.date || ' ' || t.description || ' ' || tl.account_id || ' ' || tl.amount AS row FROM "
                "transactions t JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                "WHERE t.company_id = 'klant' ORDER BY t.id, tl.line_nr)")
               .value_or("") +
           " / goods " + std::to_string(count("SELECT COUNT(*) FROM margin_goods WHERE company_id = 'klant'"));
  }
  // The roads that take a date of their own, for a booking on 4000 against 1100.
  HttpResponse batch_on(const std::string& date) const {
    return post("/api/v1/journals/book-batch",
                {{"company_id", kCompany},
                 {"items", Json::array({{{"date", date}, {"journal_id", "MEMO"}, {"description", "rij"},
                                         {"expense_account_id", "4000"}, {"counter_account_id", "1100"},
                                         {"amount", "10.00"}}})}});
  }
  HttpResponse import_on(const std::string& date) const {
    const Json lines =
        Json::array({{{"account_id", "4000"}, {"debit", "10.00"}}, {{"account_id", "1100"}, {"credit", "10.00"}}});
    return post("/api/v1/journals/import-entries",
                {{"company_id", kCompany},
                 {"entries", Json::array({{{"date", date}, {"description", "memo"}, {"lines", lines}}})}});
  }
  HttpResponse quick_on(const std::string& date) const {
    return post("/api/v1/transactions/quick-book",
                {{"company_id", kCompany}, {"kind", "expense"}, {"amount_inc_vat", "10.00"}, {"vat_rate", 0},
                 {"date", date}, {"category_account_id", "4000"}, {"payment_account_id", "1100"}});
  }
  HttpResponse bank_on(const std::string& date) const {
    return post("/api/v1/bank/book",
                {{"company_id", kCompany}, {"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025},
                 {"entries", Json::array({{{"date", date}, {"amount", "10.00"}, {"credit_debit", "Debit"},
                                           {"description", "pin"}, {"counter_account_id", "4000"}}})}});
  }
  HttpResponse margin_on(const std::string& date) const {
    return post("/api/v1/margin/goods",
                {{"company_id", kCompany}, {"description", "Kast"}, {"purchase_date", date}, {"purchase_price", "10.00"},
                 {"auto_book", true}, {"payment_account", "1100"}, {"journal_id", "INKOOP"}});
  }
  // What the template and draft roads claim: the rent template, a monthly one due on 2025-03-10
  // and a pending draft dated 2025-03-15 of an integration. The rent template's id.
  std::string add_claimable_items() {
    const HttpResponse saved = post("/api/v1/templates", rent_template());
    EXPECT_EQ(saved.status, 200) << saved.body;
    Json recurring = rent_template("Huur maandelijks");
    recurring.update({{"is_recurring", true}, {"recurrence_interval", "monthly"}, {"next_run_date", "2025-03-10"}});
    EXPECT_EQ(post("/api/v1/templates", recurring).status, 200);
    add_integration({.id = "int-klant", .company = kCompany});
    add_draft("draft-maart", "int-klant", "pending_review", proposal("2025-03-15"), "high", kCompany);
    return body_of(saved).value("id", "");
  }
  std::int64_t created(const Json& body) {
    const HttpResponse reply = book_entry(body);
    EXPECT_EQ(outcome(reply), "200 created") << reply.body;
    return body_of(reply).value("id", std::int64_t{0});
  }

  core::FixedClock clock;
};

class PeriodOfDate : public KlantRoads {
 protected:
  PeriodOfDate() : KlantRoads("2025-04-15") {
    const HttpResponse closed =
        client().send("POST", "/api/v1/periods/close" + kQuery + "&year=2025&period=3", as("boss"));
    EXPECT_EQ(closed.status, 200) << closed.body;
  }
};

TEST_F(PeriodOfDate, InAClosedMonthEveryLabelIsRefusedAndNothingIsStored) {
  const std::int64_t april = created(entry("2025-04-10", {2025, 4}));
  struct Case {
    std::string name;
    std::string date;
    Labels labels;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the date's own period", "2025-03-15", {2025, 3}, kMarchClosed},
      {"no labels", "2025-03-15", {}, kMarchClosed},
      {"another year", "2025-03-15", {2026, 3}, mismatch("fiscal_year", 2025, "2025-03-15")},
      {"period 13", "2025-03-15", {2025, 13}, mismatch("period_number", 3, "2025-03-15")},
      {"period 255", "2025-03-15", {2025, 255}, mismatch("period_number", 3, "2025-03-15")},
      {"the year's opening", "2025-03-15", {2025, 0}, kMarchClosed},
      {"a period of no row", "2025-03-15", {2024, 3}, mismatch("fiscal_year", 2025, "2025-03-15")},
      {"an impossible year", "2025-03-15", {-1, 3}, mismatch("fiscal_year", 2025, "2025-03-15")},
      {"an impossible date", "0001-03-15", {1, 3}, out_of_range("date")},
  };
  const std::string before = books();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(book_entry(entry(c.date, c.labels))), c.expected);
    Json moved = entry(c.date, c.labels, "verplaatst");
    moved["id"] = april;
    EXPECT_EQ(outcome(change(moved)), c.expected);
    EXPECT_EQ(books(), before);
  }
}

TEST_F(PeriodOfDate, InAnOpenMonthTheLabelsNameTheDatesPeriodOrAreTakenFromIt) {
  struct Case {
    std::string name;
    std::string date;
    Labels labels;
    std::string expected;
    std::string stored;  // the labels and date it is stored with
  };
  const std::vector<Case> cases = {
      {"the date's own period", "2025-04-15", {2025, 4}, "200 created", "2025/4 2025-04-15"},
      {"no labels", "2025-04-15", {}, "200 created", "2025/4 2025-04-15"},
      {"the period only", "2025-04-15", {std::nullopt, 4}, "200 created", "2025/4 2025-04-15"},
      {"the year only", "2025-04-15", {2025, std::nullopt}, "200 created", "2025/4 2025-04-15"},
      {"the year's opening", "2025-04-15", {2025, 0}, "200 created", "2025/0 2025-04-15"},
      {"another year", "2025-04-15", {2026, 4}, mismatch("fiscal_year", 2025, "2025-04-15"), ""},
      {"period 13", "2025-04-15", {2025, 13}, mismatch("period_number", 4, "2025-04-15"), ""},
      {"another month", "2025-04-15", {2025, 5}, mismatch("period_number", 4, "2025-04-15"), ""},
      {"a period of no row", "2025-04-15", {2024, 4}, mismatch("fiscal_year", 2025, "2025-04-15"), ""},
      {"an impossible year", "2025-04-15", {9999, 4}, mismatch("fiscal_year", 2025, "2025-04-15"), ""},
      // A year without period rows books by its calendar month, up to the bounds of the books.
      {"the first day of the books", "1900-01-01", {}, "200 created", "1900/1 1900-01-01"},
      {"the last day of the books", "2199-12-31", {2199, 12}, "200 created", "2199/12 2199-12-31"},
      {"a calendar month of no row", "2030-06-01", {2030, 7}, mismatch("period_number", 6, "2030-06-01"), ""},
      {"before the books", "1899-12-31", {1899, 12}, out_of_range("date"), ""},
      {"after the books", "2200-01-01", {2200, 1}, out_of_range("date"), ""},
      {"year 9999", "9999-04-15", {9999, 4}, out_of_range("date"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'");
    const HttpResponse reply = book_entry(entry(c.date, c.labels));
    EXPECT_EQ(outcome(reply), c.expected) << reply.body;
    if (c.stored.empty()) {
      EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), before);
    } else {
      EXPECT_EQ(stored(body_of(reply).value("id", std::int64_t{0})), c.stored);
    }
  }
  // The roads that take a date of their own refuse one outside the books as well.
  const std::string before = books();
  for (const std::string date : {"1899-12-31", "2200-01-01"}) {
    SCOPED_TRACE(date);
    const std::string reason = "invalid date '" + date + "': the books hold the years 1900 to 2199";
    EXPECT_EQ(outcome(batch_on(date)), "200 " + reason);
    EXPECT_EQ(outcome(import_on(date)), "200 " + reason);
    EXPECT_EQ(outcome(quick_on(date)), out_of_range("date"));
    EXPECT_EQ(outcome(bank_on(date)), R"(422 error.date.out_of_range {"field":"date","min":"1900-01-01",)"
                                      R"("max":"2199-12-31","entry":0})");
  }
  EXPECT_EQ(books(), before);

  // A change that leaves the labels out takes them from its new date too.
  const std::int64_t id = created(entry("2025-04-15", {}));
  Json moved = entry("2025-05-20", {});
  moved["id"] = id;
  EXPECT_EQ(outcome(change(moved)), "200 updated");
  EXPECT_EQ(stored(id), "2025/5 2025-05-20");
}

TEST_F(PeriodOfDate, EveryRoadRefusesALineDatedInTheClosedMonth) {
  const std::int64_t april = created(entry("2025-04-10", {2025, 4}));
  // A booking stored before its labels had to name its date: labelled April, dated in March.
  const std::int64_t mislabelled = created(entry("2025-04-11", {2025, 4}));
  storage::execute(*db.storage.acquire(),
                   "UPDATE transactions SET date = '2025-03-11' WHERE company_id = 'klant' AND id = ?1", mislabelled);
  const std::string rent = add_claimable_items();

  const std::string date = "2025-03-15";
  struct Case {
    std::string road;
    std::function<HttpResponse()> send;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"change", [&] { Json b = entry(date, {}); b["id"] = april; return change(b); }, kMarchClosed},
      {"change of a booking dated in March",
       [&] { Json b = entry("2025-04-12", {}); b["id"] = mislabelled; return change(b); }, kMarchClosed},
      {"delete of a booking dated in March",
       [&] {
         return client().send("DELETE", "/api/v1/transactions/delete" + kQuery + "&id=" + std::to_string(mislabelled),
                              as("boss"));
       },
       kMarchClosed},
      {"batch", [&] { return batch_on(date); }, kRowClosed},
      {"import of entries", [&] { return import_on(date); }, kRowClosed},
      {"quick booking", [&] { return quick_on(date); }, kMarchClosed},
      {"template",
       [&] {
         clock.set(noon(date));
         return post("/api/v1/templates/run-one", {{"company_id", kCompany}, {"id", rent}});
       },
       kMarchClosed},
      {"recurring",
       [&] {
         clock.set(noon(date));
         return post("/api/v1/templates/run-recurring", {{"company_id", kCompany}});
       },
       kTemplateClosed},
      {"reversal",
       [&] {
         clock.set(noon(date));
         return post("/api/v1/transactions/reverse", {{"company_id", kCompany}, {"id", april}});
       },
       kMarchClosed},
      {"bank line", [&] { return bank_on(date); }, R"(403 error.period_closed {"year":2025,"period":3,"entry":0})"},
      {"integration draft",
       [&] { return send("POST", "/api/v1/integrations/drafts/confirm" + kQuery + "&id=draft-maart", Json::object()); },
       "400 error.integrations.config {}"},
      {"margin purchase", [&] { return margin_on(date); }, kMarchClosed},
  };
  const std::string before = books();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    EXPECT_EQ(outcome(c.send()), c.expected);
    EXPECT_EQ(books(), before);
    clock.set(noon("2025-04-15"));
  }
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = 'draft-maart'"), "pending_review");
  // The same integration books a draft dated in April.
  add_draft("draft-april", "int-klant", "pending_review", proposal("2025-04-15"), "high", kCompany);
  const HttpResponse april_draft =
      send("POST", "/api/v1/integrations/drafts/confirm" + kQuery + "&id=draft-april", Json::object());
  EXPECT_EQ(outcome(april_draft), "200 confirmed") << april_draft.body;
}

// Where the fiscal year starts in April, May is period 2 of 2025: labels with the calendar
// month are refused, labels left out and a reversal take the fiscal period.
TEST_F(PeriodOfDate, AFiscalYearFromAprilCountsItsOwnPeriods) {
  set_setting("default", "fiscal_year_start_month", "4");
  create_company_as_boss(client(), "boekjaar", "Boekjaar BV");
  set_setting("default", "fiscal_year_start_month", "1");
  add_journal_as_boss(client(), "boekjaar", "MEMO");
  add_accounts_as_boss(client(), "boekjaar", {"1100", "4000"});
  const auto in_boekjaar = [](const std::string& date, const Labels& labels) {
    Json body = entry(date, labels);
    body["company_id"] = "boekjaar";
    return body;
  };
  const auto booked = [&](const Json& body) { return book(body, "company_id=boekjaar&force=true"); };

  EXPECT_EQ(outcome(booked(in_boekjaar("2025-05-10", {2025, 5}))), mismatch("period_number", 2, "2025-05-10"));
  const HttpResponse taken = booked(in_boekjaar("2025-05-10", {}));
  ASSERT_EQ(outcome(taken), "200 created") << taken.body;
  const std::int64_t id = body_of(taken)["id"];
  // January 2026 belongs to the fiscal year 2025.
  EXPECT_EQ(outcome(booked(in_boekjaar("2026-01-10", {2026, 1}))), mismatch("fiscal_year", 2025, "2026-01-10"));
  ASSERT_EQ(outcome(booked(in_boekjaar("2026-01-10", {2025, 10}))), "200 created");

  clock.set(noon("2025-06-03"));
  const HttpResponse reversed =
      send("POST", "/api/v1/transactions/reverse?company_id=boekjaar", {{"company_id", "boekjaar"}, {"id", id}});
  ASSERT_EQ(reversed.status, 200) << reversed.body;
  EXPECT_EQ(text("SELECT group_concat(fiscal_year || '/' || period_number || ' ' || date, ', ') FROM (SELECT * FROM "
                 "transactions WHERE company_id = 'boekjaar' ORDER BY id)"),
            "2025/2 2025-05-10, 2025/10 2026-01-10, 2025/3 2025-06-03");
}

// A company without any period rows ("acme" of the stack) books by the calendar month.
TEST_F(PeriodOfDate, ACompanyWithoutPeriodRowsGoesByTheCalendarMonth) {
  ASSERT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme'"), 0);
  const auto in_acme = [&](const Labels& labels) {
    return book(with_labels(booking("2024-03-15", {{"1100", "Debit", "1.00"}, {"8000", "Credit", "1.00"}}), labels),
                "company_id=acme&force=true");
  };
  EXPECT_EQ(outcome(in_acme({2024, 3})), "200 created");
  EXPECT_EQ(outcome(in_acme({2024, 4})), mismatch("period_number", 3, "2024-03-15"));
  const HttpResponse taken = in_acme({});
  ASSERT_EQ(outcome(taken), "200 created");
  EXPECT_EQ(text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = 'acme' AND id = " +
                 std::to_string(body_of(taken)["id"].get<std::int64_t>())),
            "2024/3");
}

// Every road decides inside its own transaction. The test holds the write lock, starts the road
// on another thread, waits until the road stands in line for the lock, and then, through the
// connection that holds it, closes March, closes the year or deletes an account the road books
// onto, and lets the road in. The road reads what the close or the deletion left: it is refused
// and stores nothing, neither a booking nor the claim of a draft or a template date, nor the
// marks of a revaluation.
class WriteLockRoads : public KlantRoads {
 protected:
  // What changes the books under the road's feet.
  enum class Change { ClosePeriod, CloseYear, DeleteAccount };

  WriteLockRoads() : KlantRoads("2025-03-15") {
    // With the accounts the depreciation and the revaluation book onto by their default settings.
    add_accounts_as_boss(client(), kCompany, {"00400", "0500", "1300", "4100", "44400", "80090", "9990"});
  }

  // Runs the road on a thread of its own while this thread holds the write lock; once the road
  // waits for the lock, makes the change through the holding connection and commits it.
  HttpResponse race(const std::function<HttpResponse()>& road, Change change, const std::string& account) {
    storage::DbTransaction held = db.storage.begin();
    HttpResponse reply;
    std::thread runner([&] { reply = road(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (db.storage.pool().writer_gate().waiting() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool in_line = db.storage.pool().writer_gate().waiting() > 0;
    const std::string company = kCompany;
    if (change == Change::DeleteAccount) {
      storage::execute(held.conn(), "DELETE FROM ledger_accounts WHERE company_id = ?1 AND id = ?2", company, account);
    } else {
      storage::execute(held.conn(),
                       "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = 2025 AND "
                       "(?2 OR period_number = 3)",
                       company, change == Change::CloseYear);
    }
    held.commit();
    runner.join();
    EXPECT_TRUE(in_line) << "the road never asked for the write lock";
    return reply;
  }

  // The periods open again and the account back, for the next road.
  void undo(Change change, const std::string& account) {
    if (change == Change::DeleteAccount) {
      add_accounts_as_boss(client(), kCompany, {account});
    } else {
      storage::execute(*db.storage.acquire(),
                       "UPDATE fiscal_periods SET status = 'Open' WHERE company_id = 'klant' AND fiscal_year = 2025");
    }
  }

  // The books, the claims of drafts and template dates, and the year closes' audit rows.
  std::string state() const {
    return books() + " / drafts " +
           text("SELECT group_concat(id || ' ' || match_status, ', ') FROM integration_events WHERE company_id = "
                "'klant'")
               .value_or("") +
           " / templates " +
           text("SELECT group_concat(name || ' ' || COALESCE(next_run_date, '-'), ', ') FROM booking_templates "
                "WHERE company_id = 'klant'")
               .value_or("") +
           " / closes " +
           std::to_string(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'klant' AND action LIKE "
                                "'year_close%'")) +
           " / revalued " + std::to_string(count("SELECT COUNT(*) FROM fx_revaluation_lines WHERE company_id = 'klant'"));
  }
  // A laptop bought this year, which the depreciation of 2025 writes off in part.
  void add_fixed_asset() const {
    const HttpResponse reply = post("/api/v1/annual-report/fixed-assets", {{"company_id", kCompany},
                                                                           {"description", "Laptop"},
                                                                           {"purchase_date", "2025-01-10"},
                                                                           {"purchase_price", "1200.00"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
  // The sales invoice "F1" of 1000 dollars at 0.92 on a debtor account, open at 0.95 on the
  // last day of March.
  void add_dollar_item() {
    Json body = booking("2025-03-05", {{"1300", "Debit", "1000"}, {"8000", "Credit", "1000"}}, "factuur F1");
    body.update({{"company_id", kCompany}, {"currency", "USD"}, {"exchange_rate", "0.92"}});
    body["lines"][0]["invoice_ref"] = "F1";
    EXPECT_EQ(outcome(book_entry(body)), "200 created");
    add_rate("USD", "EUR", "0.95", "2025-03-31");
  }
  HttpResponse depreciate() const {
    return client().send("POST", "/api/v1/annual-report/fixed-assets/post-depreciation" + kQuery + "&year=2025",
                         as("boss"));
  }
  HttpResponse revalue() const {
    return client().send("POST", "/api/v1/currency/revalue/apply" + kQuery + "&year=2025&period=3", as("boss"));
  }
  HttpResponse bulk_move() const {
    return post("/api/v1/bulk-edit/apply", {{"company_id", kCompany},
                                            {"filter", {{"account_id", "4000"}}},
                                            {"action", {{"type", "move_account"}, {"new_account_id", "4100"}}}});
  }
};

std::string accounts_missing(const std::string& accounts) {
  return "400 error.booking.account_missing " + Json({{"accounts", accounts}}).dump();
}

TEST_F(WriteLockRoads, EveryRoadReadsTheCloseOrDeletionCommittedBeforeItsTurn) {
  const std::string date = "2025-03-15";
  const std::int64_t booked = created(entry("2025-03-10", {}, "maart"));
  const std::string rent = add_claimable_items();
  const Json run_one = {{"company_id", kCompany}, {"id", rent}};
  add_fixed_asset();
  add_dollar_item();

  struct Case {
    std::string road;
    std::function<HttpResponse()> send;
    Change change;
    std::string account;  // the one deleted
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"booking", [&] { return book_entry(entry(date, {})); }, Change::DeleteAccount, "4000", accounts_missing("4000")},
      {"quick booking in a closed month", [&] { return quick_on(date); }, Change::ClosePeriod, "", kMarchClosed},
      {"quick booking in a closed year", [&] { return quick_on(date); }, Change::CloseYear, "", kMarchClosed},
      {"quick booking onto a deleted account", [&] { return quick_on(date); }, Change::DeleteAccount, "1100",
       accounts_missing("1100")},
      {"batch", [&] { return batch_on(date); }, Change::ClosePeriod, "", kRowClosed},
      {"import of entries", [&] { return import_on(date); }, Change::DeleteAccount, "4000",
       "200 account '4000' does not exist"},
      {"bank line", [&] { return bank_on(date); }, Change::CloseYear, "",
       R"(403 error.period_closed {"year":2025,"period":3,"entry":0})"},
      {"template", [&] { return post("/api/v1/templates/run-one", run_one); }, Change::DeleteAccount, "4000",
       accounts_missing("4000")},
      {"recurring template", [&] { return post("/api/v1/templates/run-recurring", {{"company_id", kCompany}}); },
       Change::ClosePeriod, "", kTemplateClosed},
      {"reversal", [&] { return post("/api/v1/transactions/reverse", {{"company_id", kCompany}, {"id", booked}}); },
       Change::ClosePeriod, "", kMarchClosed},
      {"integration draft",
       [&] { return send("POST", "/api/v1/integrations/drafts/confirm" + kQuery + "&id=draft-maart", Json::object()); },
       Change::ClosePeriod, "", "400 error.integrations.config {}"},
      {"margin purchase", [&] { return margin_on(date); }, Change::DeleteAccount, "1100", accounts_missing("1100")},
      {"bulk edit", [&] { return bulk_move(); }, Change::ClosePeriod, "",
       "400 error.bulk_edit.closed_periods_blocked {}"},
      {"bulk edit onto a deleted account", [&] { return bulk_move(); }, Change::DeleteAccount, "4100",
       R"(400 error.bulk_edit.target_account_missing {"account_id":"4100"})"},
      {"year close",
       [&] {
         return client().send(
             "POST", "/api/v1/yearend/2025/close" + kQuery + "&result_account_id=9990&capital_account_id=0500",
             as("boss"));
       },
       Change::DeleteAccount, "0500",
       R"(400 error.yearend.account_missing {"setting":"capital_account_id","account_id":"0500"})"},
      {"depreciation in a closed year", [&] { return depreciate(); }, Change::CloseYear, "",
       R"(403 error.period_closed {"year":2025,"period":12})"},
      {"depreciation onto a deleted account", [&] { return depreciate(); }, Change::DeleteAccount, "44400",
       R"(400 error.depreciation.account_missing {"setting":"depreciation_expense_account","account_id":"44400"})"},
      {"revaluation", [&] { return revalue(); }, Change::ClosePeriod, "", kMarchClosed},
      {"revaluation onto a deleted account", [&] { return revalue(); }, Change::DeleteAccount, "80090",
       R"(400 error.revaluation.account_missing {"setting":"fx_gain_account","account_id":"80090"})"},
  };
  const std::string before = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    EXPECT_EQ(outcome(race(c.send, c.change, c.account)), c.expected);
    EXPECT_EQ(state(), before);
    undo(c.change, c.account);
  }
  // With nothing in their way the same template, depreciation and revaluation book.
  const HttpResponse open = post("/api/v1/templates/run-one", run_one);
  EXPECT_EQ(open.status, 200) << open.body;
  EXPECT_EQ(outcome(depreciate()), "200 posted");
  EXPECT_EQ(outcome(revalue()), "200 posted");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fx_revaluation_lines WHERE company_id = 'klant'"), 1);
}

}  // namespace
}  // namespace brevanto::testing
