// The start screen over HTTP: the recap of what changed since the stored moment, its detail and
// its dismissal; and the action items of a company, ordered by severity and count.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "anomalies/scan.h"
#include "companies_stack.h"
#include "core/clock.h"
#include "fixtures.h"
#include "storage/books_figures.h"
#include "storage/sqlite.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// Test data goes into the database by direct SQL and the replies are read back over HTTP, so a
// test can set stored times that a request could not choose.
class StartScreen : public CompaniesStack {
 protected:
  // Makes the accounts that the lines of transaction() post to, and the bank journal. MEMO, the
  // other journal the tests book in, is not made here.
  StartScreen() {
    add_accounts({"1100", "1300", "8000"});
    sql("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'BANK', 'Bank', 'Bank')");
  }
  // The text may hold several statements. Values are pasted into it, so a quote inside one would
  // break the statement; transaction() binds its values instead.
  void sql(const std::string& text) const { db.storage.acquire()->exec(text); }
  // A transaction of "acme" with one debit and one credit line of 100 on 1300 and 8000 (relation R1).
  void transaction(int id, const std::string& journal, const std::string& date,
                   const std::string& created_at = "2000-01-01 00:00:00") const {
    // The default created_at of the year 2000 lies before the moments the tests store, so a
    // booking counts as new in the recap only when a test passes a later time.
    auto conn = db.storage.acquire();
    // Year and period are cut from fixed positions, so the date must read YYYY-MM-DD: "2025-02-01"
    // gives period 2 of 2025.
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, created_at) VALUES ('acme', ?1, ?2, 'x', ?3, ?4, ?5, ?6)",
                     id, journal, std::stoi(date.substr(5, 2)), std::stoi(date.substr(0, 4)), date, created_at);
    // Both lines share ?1 and ?2 and balance at 100. Only the credit line names a relation, and it
    // is R1 in every booking, so two bookings on nearby dates look like duplicates of each other.
    storage::execute(*conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit, relation_id) VALUES ('acme', ?1, 1, '1300', ?2, 'x', '100', "
                     "'Debit', NULL), ('acme', ?1, 2, '8000', ?2, 'x', '100', 'Credit', 'R1')",
                     id, date);
  }
  // The path goes before the query: "/changes" asks for /api/v1/recap/changes?company_id=acme. The
  // body is returned unparsed, so comparisons also fix the order of its keys.
  std::string recap(const std::string& path = "", const HeaderList& headers = as("boss")) const {
    return get("/api/v1/recap" + path + "?company_id=acme", headers).body;
  }
  Json action_items() const { return body_of(get("/api/v1/action-items?company_id=acme")); }
  // The action items once the recount of the flagged bookings that a first request started after
  // a change has finished.
  Json recounted_action_items() const {
    // This reply is dropped. The request is made for the recount it starts; without it the wait
    // below could return with the old count still in place.
    action_items();
    storage::wait_for_recounts(db.storage);
    return action_items();
  }
  // "type/severity/count" of each item, in order ("-" without a count).
  static std::string summary(const Json& reply) {
    // Items keep the order of the reply, so one string comparison checks the sorting along with
    // the content.
    std::string out;
    for (const Json& item : reply["items"]) {
      out += (out.empty() ? "" : " ") + item["type"].get<std::string>() + "/" + item["severity"].get<std::string>() +
             "/" + (item.contains("count") ? std::to_string(item["count"].get<std::int64_t>()) : "-");
    }
    return out;
  }
};

TEST_F(StartScreen, RecapCountsWhatChangedSinceTheStoredMoment) {
  // A first visit lists nothing, but it does store a moment for boss, which the UPDATE below then
  // moves into the past.
  EXPECT_EQ(recap(), R"({"first_visit":true,"items":[]})");
  EXPECT_EQ(recap("/changes", as("bea")), R"({"items":[]})") << "no state, none made";
  // The one row belongs to boss: asking for the changes as bea stored nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_recap_state WHERE company_id = 'acme'"), 1);

  // The moment lies in the past; what follows it carries stored times after it.
  sql("UPDATE user_recap_state SET last_seen_at = '2024-03-01 12:00:00' WHERE user_id = 'boss';"
      "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, imported_at, status, "
      "booked_at, dedup_hash) "
      "VALUES ('acme', '2024-03-01', '1', 'Debit', '2024-03-01 12:00:00', 'unbooked', NULL, 'h1'),"  // the same second
      " ('acme', '2024-03-01', '2', 'Debit', '2024-03-02 08:00:00', 'booked', '2024-03-02 09:00:00', 'h2'),"
      " ('acme', '2024-02-01', '3', 'Debit', '2024-02-01 08:00:00', 'booked', '2024-03-05 09:00:00', 'h3');"
      "INSERT INTO mailbox_messages (company_id, imap_uid, received_at, created_at) VALUES "
      "('acme', 1, '2024-03-03', '2024-03-03 10:00:00');"
      "INSERT INTO audit_log (company_id, timestamp, action, entity_type, entity_id) VALUES "
      "('acme', '2024-03-04 10:00:00', 'create', 'relations', 'R1'),"
      "('acme', '2024-03-04 11:00:00', 'update', 'journals', 'MEMO'),"
      "('acme', '2024-03-06 09:30:00', 'question', 'questions', '7'),"
      "('beta', '2024-03-06 09:30:00', 'create', 'relations', 'R9');");
  // Both bookings are created after the moment and differ only in their journal, yet
  // bookings_created is expected to be 1.
  transaction(1, "MEMO", "2024-03-04", "2024-03-04 10:00:00");
  transaction(2, "BANK", "2024-03-04", "2024-03-04 10:00:00");

  // Later means strictly later: h1, imported in the very second of the moment, is left out and
  // only h2 counts as imported. Booking has its own time, so h3, imported in February but booked
  // on 5 March, joins h2 for a bank_booked of 2.
  EXPECT_EQ(recap(), R"({"first_visit":false,"since":"2024-03-01 12:00:00","items":[)"
                     R"({"type":"bank_imported","count":1},{"type":"bank_booked","count":2},)"
                     R"({"type":"mailbox_received","count":1},{"type":"bookings_created","count":1},)"
                     R"({"type":"other_changes","count":2}]})");
  // Reading the recap has not moved the moment, so the detail covers the same span, newest first.
  // The journal change and the row of "beta" are absent, which leaves the two that other_changes
  // counted.
  EXPECT_EQ(
      recap("/changes"),
      R"({"items":[{"action":"question","entity_type":"questions","entity_id":"7","timestamp":"2024-03-06 09:30:00"},)"
      R"({"action":"create","entity_type":"relations","entity_id":"R1","timestamp":"2024-03-04 10:00:00"}]})");
  // Each user has a moment of their own; callers without a session share "unknown".
  EXPECT_EQ(recap("", as("bea")), R"({"first_visit":true,"items":[]})");
  EXPECT_EQ(recap("", kAcmeKey), R"({"first_visit":true,"items":[]})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_recap_state WHERE user_id = 'unknown' AND company_id = 'acme'"), 1);

  // Dismissing moves the moment to the database's now.
  const HttpResponse seen = send("POST", "/api/v1/recap/seen?company_id=acme", Json::object());
  EXPECT_EQ(seen.body, R"({"status":"seen"})");
  // A missing row becomes an empty string, which fails the comparison below instead of throwing.
  const std::string moved = text("SELECT last_seen_at FROM user_recap_state WHERE user_id = 'boss'").value_or("");
  // Stored times sort as text in the order of time. The right-hand side is the latest time seeded
  // above, so passing it puts every seeded row before the moment.
  EXPECT_GT(moved, "2024-03-06 09:30:00");
  const Json after = body_of(get("/api/v1/recap?company_id=acme"));
  EXPECT_EQ(after["since"], moved);
  // An empty list passes as well; what must not come back is an item of the bank, the mailbox or
  // the bookings.
  for (const Json& item : after["items"]) EXPECT_EQ(item["type"], "other_changes") << "only this request's own row";

  EXPECT_EQ(get("/api/v1/recap?company_id=acme", as("nora")).status, 403);
  EXPECT_EQ(body_of(send("POST", "/api/v1/recap/seen?company_id=nope", Json::object()))["error_key"],
            "error.invalid_company_id");
}

TEST_F(StartScreen, RecapChangesAreTheHundredNewest) {
  // This visit creates the row that the UPDATE below moves back. Without it the UPDATE would match
  // nothing and the changes would come back empty.
  EXPECT_EQ(body_of(get("/api/v1/recap?company_id=acme"))["first_visit"], true);
  sql("UPDATE user_recap_state SET last_seen_at = '2024-01-01 00:00:00' WHERE user_id = 'boss';"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
      "INSERT INTO audit_log (company_id, timestamp, action, entity_type, entity_id) "
      "SELECT 'acme', datetime('2024-01-01', '+' || i || ' minutes'), 'update', 'relations', 'R' || i FROM n");
  // Row i is stamped i minutes after midnight, so R150 is the newest. The hundred newest of the
  // 150 run from R150 down to R51, and the fifty oldest fall off.
  const Json changes = body_of(get("/api/v1/recap/changes?company_id=acme"));
  ASSERT_EQ(changes["items"].size(), 100u);
  EXPECT_EQ(changes["items"][0]["entity_id"], "R150");
  EXPECT_EQ(changes["items"][99]["entity_id"], "R51");
  EXPECT_EQ(body_of(get("/api/v1/recap?company_id=acme"))["first_visit"], false);
}

TEST_F(StartScreen, ActionItemsOrderTheOpenWork) {
  // Besides checking the empty reply, this request has the flagged bookings counted while there
  // are none, which matters for the recount further down.
  EXPECT_EQ(action_items().dump(), R"({"items":[],"total":0})");

  // 15 May 2025 (local): the first quarter is due in April, so urgent now.
  const core::FixedClock clock(core::Timestamp(std::chrono::sys_days(std::chrono::year(2025) / 5 / 15)) + 12h);
  // Each line needs a dedup_hash of its own, here h0 to h2. No status is given, so the column's
  // default decides that they count as open work.
  for (int i = 0; i < 3; ++i) {
    sql("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) VALUES "
        "('acme', '2025-05-01', '1', 'Debit', 'h" +
        std::to_string(i) + "')");
  }
  // Five messages against three bank lines: the larger count must put the mailbox first within the
  // same severity.
  for (int uid = 1; uid <= 5; ++uid) {
    sql("INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('acme', " + std::to_string(uid) +
        ", '2025-05-01')");
  }
  // Two bookings of the same relation and amount, days apart: a possible duplicate each.
  transaction(1, "MEMO", "2025-02-01");
  transaction(2, "MEMO", "2025-02-03");
  // A booking with an open question is what the review item counts, hence review/attention/1.
  sql("UPDATE transactions SET review_status = 'question' WHERE company_id = 'acme' AND id = 1");
  // A period closed once; a period of last year still open long after it ended.
  close_period("acme", 2024, 12);
  sql("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, status) "
      "VALUES ('acme', 2024, 3, 'Maart', '2024-03-01', '2024-03-31', 'Open'),"
      " ('acme', 2022, 3, 'Maart', '2022-03-01', '2022-03-31', 'Open');"
      "INSERT INTO fiscal_years (company_id, year, start_date, end_date, closed) VALUES "
      "('acme', 2021, '2021-01-01', '2021-12-31', 1), ('acme', 2022, '2022-01-01', '2022-12-31', 0),"
      " ('acme', 2023, '2023-01-01', '2023-12-31', 0)");
  // Gives 2023 a booking. The year 2022 is open too but has none, and the item is expected to name
  // 2023.
  transaction(3, "MEMO", "2023-06-01");
  // The last bank booking 46 days ago.
  transaction(4, "BANK", "2025-03-30");

  // The count taken at the start of the test was of empty books, so a single request here could
  // still answer with that old number.
  Json reply = recounted_action_items();
  // Severity comes first: urgent, attention, info. Within attention the counts fall 5, 3, 2, 1,
  // and in info the item without a count follows the one that has it.
  EXPECT_EQ(summary(reply),
            "year_not_closed/urgent/- vat_not_filed/urgent/- mailbox/attention/5 bank_staging/attention/3 "
            "anomaly_check/attention/2 review/attention/1 open_periods/info/1 dormant_bank/info/-");
  // The total is the number of items, not the sum of their counts, which would be 12.
  EXPECT_EQ(reply["total"], 8);
  EXPECT_EQ(reply["items"][0].dump(),
            R"({"type":"year_not_closed","severity":"urgent","title_key":"action.year_not_closed.title",)"
            R"("title_params":{"year":2023},"action_url":"/jaarafsluiting.html","expandable":false})");
  EXPECT_EQ(reply["items"][1]["title_params"].dump(), R"({"year":2025,"quarter":1})");
  EXPECT_EQ(reply["items"][2].dump(),
            R"({"type":"mailbox","severity":"attention","count":5,"title_key":"action.mailbox.title",)"
            R"("title_params":{"count":5},"action_url":"/mailbox.html","expandable":true})");
  // From 30 March to 15 May is 1 + 30 + 15 = 46 days.
  EXPECT_EQ(reply["items"][7].dump(),
            R"({"type":"dormant_bank","severity":"info","title_key":"action.dormant_bank.title",)"
            R"("title_params":{"days":46,"date":"2025-03-30"},"action_url":"/bank.html","expandable":false})");

  // 45 days is not dormant yet.
  sql("UPDATE transactions SET date = '2025-03-31' WHERE company_id = 'acme' AND id = 4");
  // A single request is enough: moving the bank booking by a day leaves the flagged count at 2, so
  // the old count and a new one agree.
  reply = action_items();
  EXPECT_EQ(summary(reply),
            "year_not_closed/urgent/- vat_not_filed/urgent/- mailbox/attention/5 bank_staging/attention/3 "
            "anomaly_check/attention/2 review/attention/1 open_periods/info/1");
}

// The number of flagged bookings is the last scan's: a request after a change of the books
// answers it at once and starts a recount in the background, whose count is a full scan's. The
// changes: a dismissal, a new booking, a filed quarter.
TEST_F(StartScreen, TheFlaggedCountFollowsTheBooks) {
  const core::FixedClock clock(core::Timestamp(std::chrono::sys_days(std::chrono::year(2025) / 5 / 15)) + 12h);
  // The item is left out when nothing is flagged, so its absence reads as 0. The explicit
  // std::int64_t on that 0 is needed because both returns must deduce the same type.
  auto flagged = [](const Json& reply) {
    for (const Json& item : reply["items"]) {
      if (item["type"] == "anomaly_check") return item["count"].get<std::int64_t>();
    }
    return std::int64_t{0};
  };
  // Scans the books directly, past the stored count, as the reference for what a finished recount
  // must give.
  auto full_scan = [&] { return static_cast<std::int64_t>(anomalies::scan_anomalies(db.storage, "acme").size()); };
  transaction(1, "MEMO", "2025-02-01");
  transaction(2, "MEMO", "2025-02-03");
  EXPECT_EQ(flagged(action_items()), 2) << "the first count waits for its scan";
  EXPECT_EQ(flagged(action_items()), 2);
  // The changes add up, so their order matters: 2 flagged, then 1 once booking 1 is dismissed,
  // then 2 when booking 3 joins booking 2, then 0 after the filing.
  const struct {
    const char* change;
    std::function<void()> make;
    std::int64_t flagged;
  } changes[] = {
      {"a dismissal",
       [&] {
         sql("INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES ('acme', 1, "
             "'possible_duplicate')");
       },
       1},
      {"a booking", [&] { transaction(3, "MEMO", "2025-02-05"); }, 2},
      {"a filed quarter",
       [&] {
         // All three bookings are dated February 2025, so filing the first quarter covers every
         // one of them.
         sql("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
             "VALUES ('acme', 2025, 'quarter', 1)");
       },
       0},
  };
  std::int64_t before = 2;
  for (const auto& c : changes) {
    c.make();
    // This request comes before the wait because it is what starts the recount. After the
    // dismissal it still answers 2, and only the request after the wait answers 1.
    EXPECT_EQ(flagged(action_items()), before) << c.change << ": the last count, while the recount runs";
    storage::wait_for_recounts(db.storage);
    const std::int64_t after = flagged(action_items());
    EXPECT_EQ(after, c.flagged) << c.change;
    // Guards against a table value and a stored count that agree with each other but not with the
    // books.
    EXPECT_EQ(after, full_scan()) << c.change;
    before = after;
  }
}

TEST_F(StartScreen, VatQuarterSeverityFollowsItsDeadline) {
  // One booking in the fourth quarter of 2024 and one in the first of 2025, so both quarters have
  // something to file.
  transaction(1, "MEMO", "2024-11-01");
  transaction(2, "MEMO", "2025-02-01");
  struct Case {
    int month;
    std::string item;  // the vat_not_filed item as "year/quarter/severity", or "" for none
  };
  // On 15 January the fourth quarter can still be filed in time and asks for attention; from
  // February it is urgent. In April it is still the quarter named, although the first quarter of
  // 2025 has ended too.
  const Case cases[] = {
      {1, "2024/4/attention"},
      {2, "2024/4/urgent"},
      {4, "2024/4/urgent"},
      {5, "2025/1/urgent"},  // last year's fourth is no candidate from May
  };
  // A filing per month or per year is no quarterly filing.
  sql("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES "
      "('acme', 2024, 'month', 4), ('acme', 2024, 'year', 4)");
  // The clock lives for one pass, so each case sees its own date. Noon on the 15th stays within
  // the month in any local time zone.
  for (const Case& c : cases) {
    const core::FixedClock clock(
        core::Timestamp(std::chrono::sys_days(std::chrono::year(2025) / static_cast<unsigned>(c.month) / 15)) + 12h);
    std::string found;
    const Json reply = action_items();
    for (const Json& item : reply["items"]) {
      if (item["type"] != "vat_not_filed") continue;
      found = std::to_string(item["title_params"]["year"].get<int>()) + "/" +
              std::to_string(item["title_params"]["quarter"].get<int>()) + "/" + item["severity"].get<std::string>();
    }
    EXPECT_EQ(found, c.item) << "month " << c.month << ": " << reply.dump();
  }
  // With the first quarter filed, nothing is left in May: the fourth quarter of 2024 was never
  // filed per quarter, but it is no longer a candidate by then.
  sql("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES "
      "('acme', 2025, 'quarter', 1)");
  const core::FixedClock may(core::Timestamp(std::chrono::sys_days(std::chrono::year(2025) / 5 / 15)) + 12h);
  EXPECT_EQ(action_items().dump().find("vat_not_filed"), std::string::npos);
}

}  // namespace
}  // namespace brevanto::testing
