// Every road that writes decides inside its own transaction. In a company made at run time the
// test holds the write lock, starts the road on another thread, waits until the road stands in
// line for the lock, and then, through the connection that holds it, closes March, closes the
// year or deletes an account the road books onto; then it lets the road in. The road reads what
// the close or the deletion left, so it is refused and stores nothing: no booking, no line and
// no claim of a draft or a template date.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "integrations_engine_stack.h"
#include "new_company.h"
#include "storage/pool.h"

namespace brevanto::testing {
namespace {
namespace write_lock_roads_test {

// The name is also spelled out as 'klant' in the SQL of state() and in the query strings given to
// book(), so a change here has to be made there too.
constexpr const char* kCompany = "klant";
const std::string kQuery = std::string("?company_id=") + kCompany;
// Falls in period 3 of 2025, the one month that Change::ClosePeriod closes; a date in another
// month would leave the roads that use it unhindered by that change.
const std::string kDate = "2025-03-15";

// noon("2025-03-15") is 2025-03-15T12:00:00Z. Midday keeps the calendar day the same in time zones
// up to eleven hours either side of UTC.
core::Timestamp noon(const std::string& date) { return core::parse_rfc3339(date + "T12:00:00Z").value(); }

// What changes the books under the road's feet, written through the connection that holds the
// write lock.
enum class Change { ClosePeriod, CloseYear, DeleteAccount };

// "<status> <error_key> <params>" of an error reply; "<status> <first row's error>" of the
// batch and the entry import, which answer 200 and report each row on its own; "<status>
// <status member>" otherwise.
std::string outcome(const HttpResponse& reply) {
  Json body = body_of(reply);
  const std::string status = std::to_string(reply.status) + " ";
  // A reply that is no JSON object is returned whole, so that a failed comparison prints the text
  // that came back.
  if (!body.is_object()) return status + reply.body;
  // The row reports are looked at before error_key, because these replies carry status 200 and
  // keep the reason inside the row. Only the first row is read, which is enough since the cases
  // send one row each.
  if (body.contains("items") && !body["items"].empty() && body["items"][0].contains("error")) {
    return status + body["items"][0].value("error", "");
  }
  if (body.contains("errors") && !body["errors"].empty()) return status + body["errors"][0].value("message", "");
  // Goes on with the error nested in the first failed run, while the status stays that of the
  // outer reply. A recurring run against a closed March therefore reads "200 error.period_closed
  // ..." and not 403.
  if (body.contains("failed") && !body["failed"].empty()) body = body["failed"][0]["error"];
  // The params are compared as dumped text, so the order of the members and the spacing count as
  // well: {"year":2025,"period":3} does not match the same pair with period in front.
  if (body.contains("error_key")) return status + body.value("error_key", "") + " " + body["error_params"].dump();
  // A road that got through ends up here, and the text it gives holds no error, so it differs from
  // what the cases expect.
  return status + body.value("status", "");
}

// Serves the closed year as well as the closed month: with kDate in March the refusal names period
// 3 in both cases.
const std::string kMarchClosed = R"(403 error.period_closed {"year":2025,"period":3})";
// Dumped through Json so that quoting and spacing follow the same rules as in outcome(). For
// "4000" it gives 400 error.booking.account_missing {"accounts":"4000"}.
std::string accounts(const std::string& missing) {
  return "400 error.booking.account_missing " + Json({{"accounts", missing}}).dump();
}

class WriteLockRoads : public IntegrationsEngine {
 protected:
  WriteLockRoads() {
    create_company_as_boss(client(), kCompany, "Klant BV");  // with the periods of 2025
    add_journal_as_boss(client(), kCompany, "MEMO");
    add_journal_as_boss(client(), kCompany, "BANK", "Bank");
    add_journal_as_boss(client(), kCompany, "INKOOP", "Purchase");
    add_journal_as_boss(client(), kCompany, "VERKOOP", "Sales");
    // The cases lean on these numbers: 4000 and 1100 carry the bookings, 8000 the income, 4100 is
    // the target of the bulk edit, and 9990 and 0500 are the result and capital accounts of the
    // year close.
    add_accounts_as_boss(client(), kCompany, {"0500", "1100", "30000", "4000", "4100", "8000", "9990"});
  }

  // Appends kQuery, which starts with a question mark, so the path must not have a query of its
  // own. The roads that need more parameters put their target together themselves and call send().
  HttpResponse post(const std::string& path, const Json& body) const { return send("POST", path + kQuery, body); }

  // Runs the road on a thread of its own while this thread holds the write lock; once the road
  // waits for the lock, makes the change through the holding connection and commits it.
  HttpResponse race(const std::function<HttpResponse()>& road, Change change, const std::string& account) {
    // The transaction has to begin before the thread starts. The other way round the road could
    // take the lock first, book in a month that is still open and be finished before the change is
    // made.
    storage::DbTransaction held = db.storage.begin();
    HttpResponse reply;
    // The thread writes to reply and calls road by reference. Both outlive it because race() joins
    // the thread before it returns.
    std::thread runner([&] { reply = road(); });
    // The deadline keeps a road that never asks for the lock from hanging the test: after 30
    // seconds the loop gives up, the change is committed all the same and the expectation below
    // fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (db.storage.pool().writer_gate().waiting() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Read before the commit, since the queue empties once the lock is free. The verdict itself
    // waits until the thread is joined, so that a failure leaves no thread running.
    const bool in_line = db.storage.pool().writer_gate().waiting() > 0;
    switch (change) {
      case Change::ClosePeriod:
        // Goes through the held connection, so the change belongs to the open transaction and
        // others see it only after the commit. A write over a second connection would need the
        // very lock that this one holds.
        storage::execute(held.conn(),
                         "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = 2025 "
                         "AND period_number = 3",
                         std::string(kCompany));
        break;
      case Change::CloseYear:
        storage::execute(held.conn(),
                         "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = 2025",
                         std::string(kCompany));
        break;
      case Change::DeleteAccount:
        storage::execute(held.conn(), "DELETE FROM ledger_accounts WHERE company_id = ?1 AND id = ?2",
                         std::string(kCompany), account);
        break;
    }
    // Makes the change visible and frees the lock in one step, so the waiting road cannot get its
    // turn between the two and read the old books.
    held.commit();
    // Comes after the commit, because the road can't finish while this thread holds the lock;
    // joining earlier would leave the two waiting for each other. After the join, reply is fully
    // written and may be read here.
    runner.join();
    EXPECT_TRUE(in_line) << "the road never asked for the write lock";
    return reply;
  }

  // The periods open again and the account back, for the next road.
  void undo(Change change, const std::string& account) {
    // A close needs no account, so the cases pass an empty one and it goes unused. Reopening
    // covers all periods of 2025 and so undoes a closed month as well as a closed year.
    if (change == Change::DeleteAccount) {
      add_accounts_as_boss(client(), kCompany, {account});
    } else {
      storage::execute(*db.storage.acquire(),
                       "UPDATE fiscal_periods SET status = 'Open' WHERE company_id = ?1 AND fiscal_year = 2025",
                       std::string(kCompany));
    }
  }

  // Everything a road could write in the company: bookings with their lines, margin goods, the
  // claims of drafts and template dates, and the closing entries' audit rows.
  std::string state() const {
    // The account numbers come from the booking lines without a join on the ledger, and period
    // statuses are left out. The change made by race() therefore doesn't show in this text, and it
    // can be compared before undo() runs. value_or("") covers group_concat over no rows, which
    // yields NULL; COALESCE does the same for a template without a next date, whose whole entry
    // would otherwise drop out.
    return text("SELECT group_concat(row, ' | ') FROM (SELECT t.id || ' ' || t.date || ' ' || t.description || ' ' "
                "|| tl.account_id || ' ' || tl.debit_credit || ' ' || tl.amount AS row FROM transactions t JOIN "
                "transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE t.company_id "
                "= 'klant' ORDER BY t.id, tl.line_nr)")
               .value_or("") +
           " / goods " + std::to_string(count("SELECT COUNT(*) FROM margin_goods WHERE company_id = 'klant'")) +
           " / drafts " +
           text("SELECT group_concat(id || ' ' || match_status, ', ') FROM integration_events WHERE company_id = "
                "'klant'")
               .value_or("") +
           " / templates " +
           text("SELECT group_concat(name || ' ' || COALESCE(next_run_date, '-'), ', ') FROM booking_templates "
                "WHERE company_id = 'klant'")
               .value_or("") +
           " / closes " +
           std::to_string(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'klant' AND action LIKE "
                                "'year_close%'"));
  }

  core::FixedClock clock{noon(kDate)};
};

// A template of the company: rent on 4000 against 1100.
Json rent_template(const std::string& name) {
  const auto line = [](const char* account, const char* side) {
    return Json{{"account_id", account}, {"description", "huur"}, {"amount", "10.00"}, {"debit_credit", side}};
  };
  return {{"company_id", kCompany}, {"name", name}, {"journal_id", "MEMO"},
          {"lines", Json::array({line("4000", "Debit"), line("1100", "Credit")})}};
}

TEST_F(WriteLockRoads, EveryRoadReadsTheCloseOrDeletionCommittedBeforeItsTurn) {
  Json march = booking("2025-03-10", {{"4000", "Debit", "10.00"}, {"1100", "Credit", "10.00"}}, "maart");
  march["company_id"] = kCompany;
  // Without year and period in the request, only the date 2025-03-10 places the booking in March.
  march.erase("fiscal_year");
  march.erase("period_number");
  // A refused booking has no id and yields 0, which the assertion below stops on. The reversal and
  // both bulk edits need this booking to work on.
  const std::int64_t booked = body_of(book(march, "company_id=klant&force=true")).value("id", std::int64_t{0});
  ASSERT_GT(booked, 0);
  const HttpResponse saved = post("/api/v1/templates", rent_template("Huur"));
  ASSERT_EQ(saved.status, 200) << saved.body;
  Json recurring = rent_template("Huur maandelijks");
  // The due date lies before kDate and in March, so closing that month hits the run. state()
  // prints next_run_date, so a run that was refused but still moved the date would be noticed.
  recurring.update({{"is_recurring", true}, {"recurrence_interval", "monthly"}, {"next_run_date", "2025-03-10"}});
  ASSERT_EQ(post("/api/v1/templates", recurring).status, 200);
  add_integration({.id = "int-klant", .company = kCompany});
  add_draft("draft-maart", "int-klant", "pending_review", proposal(kDate), "high", kCompany);

  const Json import_lines =
      Json::array({{{"account_id", "4000"}, {"debit", "10.00"}}, {{"account_id", "1100"}, {"credit", "10.00"}}});
  // The lambdas capture march, saved, booked and import_lines by reference, so those must stay
  // alive and unchanged until the loop is done. For the closes account is empty.
  struct Case {
    std::string road;
    std::function<HttpResponse()> send;
    Change change;
    std::string account;  // the one deleted
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"booking",
       [&] {
         // Works on a copy, since march is shared. The other description would make a stored
         // booking stand out in state().
         Json body = march;
         body["description"] = "nog een";
         return book(body, "company_id=klant&force=true");
       },
       Change::DeleteAccount, "4000", accounts("4000")},
      {"quick booking in a closed month",
       [&] {
         return post("/api/v1/transactions/quick-book",
                     {{"company_id", kCompany}, {"kind", "expense"}, {"amount_inc_vat", "10.00"}, {"vat_rate", 0},
                      {"date", kDate}, {"category_account_id", "4000"}, {"payment_account_id", "1100"}});
       },
       Change::ClosePeriod, "", kMarchClosed},
      {"quick booking in a closed year",
       [&] {
         // The whole year is closed here, yet the expected refusal names one period, the one that
         // kDate falls in.
         return post("/api/v1/transactions/quick-book",
                     {{"company_id", kCompany}, {"kind", "income"}, {"amount_inc_vat", "10.00"}, {"vat_rate", 0},
                      {"date", kDate}, {"category_account_id", "8000"}, {"payment_account_id", "1100"}});
       },
       Change::CloseYear, "", kMarchClosed},
      {"quick booking onto a deleted account",
       [&] {
         // Deletes the payment account instead of the category account, so the other leg of the
         // booking is checked as well.
         return post("/api/v1/transactions/quick-book",
                     {{"company_id", kCompany}, {"kind", "expense"}, {"amount_inc_vat", "10.00"}, {"vat_rate", 0},
                      {"date", kDate}, {"category_account_id", "4000"}, {"payment_account_id", "1100"}});
       },
       Change::DeleteAccount, "1100", accounts("1100")},
      {"batch",
       [&] {
         // The batch answers 200 even when its only row is refused; the reason stands in items[0]
         // as a finished sentence, without key or params.
         return post("/api/v1/journals/book-batch",
                     {{"company_id", kCompany},
                      {"items", Json::array({{{"date", kDate}, {"journal_id", "MEMO"}, {"description", "rij"},
                                              {"expense_account_id", "4000"}, {"counter_account_id", "1100"},
                                              {"amount", "10.00"}}})}});
       },
       Change::ClosePeriod, "", "200 Period 3 of year 2025 is closed - no mutations allowed"},
      {"import of entries",
       [&] {
         return post("/api/v1/journals/import-entries",
                     {{"company_id", kCompany},
                      {"entries", Json::array({{{"date", kDate}, {"description", "memo"}, {"lines", import_lines}}})}});
       },
       Change::DeleteAccount, "4000", "200 Validation error: error.booking.account_missing|accounts=4000"},
      {"bank line",
       [&] {
         // The expected params hold "entry":0 besides year and period: the position of the refused
         // line in entries, counted from zero.
         return post("/api/v1/bank/book",
                     {{"company_id", kCompany}, {"journal_id", "BANK"}, {"bank_account_id", "1100"},
                      {"fiscal_year", 2025},
                      {"entries", Json::array({{{"date", kDate}, {"amount", "10.00"}, {"credit_debit", "Debit"},
                                                {"description", "pin"}, {"counter_account_id", "4000"}}})}});
       },
       Change::CloseYear, "", R"(403 error.period_closed {"year":2025,"period":3,"entry":0})"},
      {"template",
       [&] {
         return post("/api/v1/templates/run-one", {{"company_id", kCompany}, {"id", body_of(saved).value("id", "")}});
       },
       Change::DeleteAccount, "4000", accounts("4000")},
      {"recurring template",
       [&] { return post("/api/v1/templates/run-recurring", {{"company_id", kCompany}}); }, Change::ClosePeriod, "",
       R"(200 error.period_closed {"year":2025,"period":3})"},
      {"reversal", [&] { return post("/api/v1/transactions/reverse", {{"company_id", kCompany}, {"id", booked}}); },
       Change::ClosePeriod, "", kMarchClosed},
      {"integration draft",
       [&] { return send("POST", "/api/v1/integrations/drafts/confirm" + kQuery + "&id=draft-maart", Json::object()); },
       Change::ClosePeriod, "", "400 error.integrations.config {}"},
      {"margin purchase",
       [&] {
         // With auto_book the purchase is to be booked as well, so two things could be left
         // behind: the booking and the row in margin_goods, which state() counts separately.
         return post("/api/v1/margin/goods",
                     {{"company_id", kCompany}, {"description", "Kast"}, {"purchase_date", kDate},
                      {"purchase_price", "10.00"}, {"auto_book", true}, {"payment_account", "1100"},
                      {"journal_id", "INKOOP"}});
       },
       Change::DeleteAccount, "1100", accounts("1100")},
      {"bulk edit",
       [&] {
         // The filter on 4000 finds the March booking made at the start, so the edit would touch a
         // closed month.
         return post("/api/v1/bulk-edit/apply",
                     {{"company_id", kCompany},
                      {"filter", {{"account_id", "4000"}}},
                      {"action", {{"type", "move_account"}, {"new_account_id", "4100"}}}});
       },
       Change::ClosePeriod, "", "400 error.bulk_edit.closed_periods_blocked {}"},
      {"bulk edit onto a deleted account",
       [&] {
         // The same edit with March open. The account filtered on stays and the target 4100
         // disappears, so the refusal must come from the target.
         return post("/api/v1/bulk-edit/apply",
                     {{"company_id", kCompany},
                      {"filter", {{"account_id", "4000"}}},
                      {"action", {{"type", "move_account"}, {"new_account_id", "4100"}}}});
       },
       Change::DeleteAccount, "4100", R"(400 error.bulk_edit.target_account_missing {"account_id":"4100"})"},
      {"year close",
       [&] {
         return client().send("POST",
                              "/api/v1/yearend/2025/close" + kQuery + "&result_account_id=9990&capital_account_id=0500",
                              as("boss"));
       },
       Change::DeleteAccount, "0500", R"(400 error.yearend.account_missing {"setting":"capital_account_id","account_id":"0500"})"},
  };
  // Taken once, before the first race, and used for all cases: whatever one road leaves behind
  // also fails the cases after it.
  const std::string before = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    // EXPECT and not ASSERT, so that after a failure undo() still runs and the remaining roads
    // start from open periods and a complete ledger.
    EXPECT_EQ(outcome(race(c.send, c.change, c.account)), c.expected);
    EXPECT_EQ(state(), before);
    // Must come after the comparison of state() and before the next case, which would otherwise
    // meet a change that isn't its own.
    undo(c.change, c.account);
  }
  // With nothing in its way the same template books.
  const HttpResponse open = post("/api/v1/templates/run-one", {{"company_id", kCompany}, {"id", body_of(saved).value("id", "")}});
  // Shows that the refusals above came from the changes and not from a template that can't be
  // booked at all; it also relies on undo() having put back 4000 and 1100 and reopened March.
  EXPECT_EQ(open.status, 200) << open.body;
}

}  // namespace write_lock_roads_test
}  // namespace
}  // namespace brevanto::testing
