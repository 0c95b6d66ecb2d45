// The year-end checklist and status over HTTP: the ten steps with the live checks of a small
// administration, the merge of a step's confirmation, and per year the periods and result.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "year_end_stack.h"

namespace brevanto::testing {
namespace {
namespace year_end_checklist_test {

// Drives the checklist and status routes over HTTP on company acme. Tests write rows straight into
// the tables, ask the routes, and compare the answers with figures worked out by hand. A step
// carries two independent halves: the live verdict, computed from bookings, mail, filings and
// periods, and the stored confirmation, which changes only through the PUT. The helpers flatten
// each half to one line of text, so that a table of cases can compare it whole.
class YearEndChecklistTest : public YearEndStack {
 protected:
  // One call may hold several statements separated by semicolons. Nothing is bound or escaped, so
  // values are pasted in as SQL text and must not contain quotes.
  void sql(const std::string& statement) const { db.storage.acquire()->exec(statement); }

  // Year 2024 and acme are fixed in the target; callers vary the step, the body and who asks.
  HttpResponse put_step(const std::string& key, const Json& body, const HeaderList& headers = as("boss")) const {
    return send("PUT", "/api/v1/yearend/2024/checklist/" + key + "?company_id=acme", body, headers);
  }
  // "done"/"open", the confirming user's name, "n/a" when marked, and the note.
  static std::string state(const Json& step) {
    // A null name prints as "-", which also happens on a finished step when an API key confirmed
    // it. Null notes print as "null" and empty notes as nothing, so the two stay distinguishable.
    return std::string(step["completed_at"].is_string() ? "done" : "open") + " by " +
           (step["completed_by_name"].is_string() ? step["completed_by_name"].get<std::string>() : "-") +
           (step["marked_na"].get<bool>() ? " n/a" : "") + " notes=" +
           (step["notes"].is_string() ? step["notes"].get<std::string>() : "null");
  }
  // The steps' live verdicts as "key=true|false|null", joined by " ".
  std::string verdicts(std::int32_t year) const {
    const HttpResponse reply = get("/api/v1/yearend/" + std::to_string(year) + "/checklist?company_id=acme");
    // EXPECT rather than ASSERT, because a fatal gtest assertion may only stand in a function that
    // returns void.
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    std::string out;
    for (const Json& step : answer["steps"]) {
      out += (out.empty() ? "" : " ") + step["key"].get<std::string>() + "=" + step["auto_status"].dump();
    }
    return out;
  }
};

TEST_F(YearEndChecklistTest, TenStepsInOrderWithTheirLiveChecks) {
  // One row per source should count for 2024. Of the bank lines only 'a' does: 'b' is dated 2025,
  // 'c' is booked and 'd' dismissed. Of the mail only the pending message does. The filed 'year'
  // return adds to neither the quarters (3) nor the months (0).
  sql("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, status, dedup_hash) VALUES "
      "('acme', '2024-12-30', '5', 'Debit', 'unbooked', 'a'), ('acme', '2025-01-02', '5', 'Debit', 'unbooked', 'b'), "
      "('acme', '2024-03-01', '5', 'Debit', 'booked', 'c'), ('acme', '2024-03-02', '5', 'Debit', 'dismissed', 'd');"
      "INSERT INTO mailbox_messages (company_id, imap_uid, received_at, status) VALUES "
      "('acme', 1, '2024-11-11 10:00:00', 'pending'), ('acme', 2, '2024-11-12 10:00:00', 'processed');"
      "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES "
      "('acme', 2024, 'quarter', 1), ('acme', 2024, 'quarter', 2), ('acme', 2024, 'quarter', 3), "
      "('acme', 2024, 'year', 1);");
  // Bought within 2024 and without any depreciation booked yet, so it is the one asset reported as
  // missing it. The later debit on its expense account 4400 turns the check true.
  asset("Camera", "2024-02-01", "1200.00", {{"expense_account_id", "4400"}});
  for (int p = 1; p <= 11; ++p) close_period("acme", 2024, p);
  // Period 12 is inserted without a status and counts as not closed, which gives 11 closed of 12.
  sql("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
      "VALUES ('acme', 2024, 12, 'Periode 12', '2024-12-01', '2024-12-31')");
  account("21000", "Balance");
  // The drawings balance is debit less credit: 300.00 - 50.25 = 249.75. The 1000 booked below must
  // stay out of it.
  entry("2024-04-01", {{"21000", "Debit", "300.00"}, {"1000", "Credit", "300.00"}});
  entry("2024-05-01", {{"21000", "Credit", "50.25"}, {"1000", "Debit", "50.25"}});
  const std::int64_t held = entry("2024-06-01", {{"21000", "Debit", "1000"}, {"1000", "Credit", "1000"}});
  // Taking the posting back makes this a held booking: it raises held_bookings to 1 and leaves the
  // drawings balance alone.
  sql("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(held));
  // A stored row whose key is none of the ten steps must not show up in the list, nor lend its
  // note to another step.
  sql("INSERT INTO year_end_checklist (company_id, fiscal_year, step_key, notes) VALUES ('acme', 2024, 'stocktake', 'x')");

  // Builds the expected text of a step nobody has confirmed. The comparison is on dumped text, so
  // the order of the fields matters too.
  const auto step = [](const std::string& key, const std::string& live) {
    return R"({"key":")" + key +
           R"(","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,)" +
           live + "}";
  };
  const std::string none = R"("auto_status":null,"auto_detail":null)";
  // What the year's other roads would refuse is listed beside the close's own findings; the
  // acceptance of an imported company shows it whole.
  Json listed = body_of(get("/api/v1/yearend/2024/checklist?company_id=acme"));
  // A reference into the answer, not a copy: the erase below has to change the document that is
  // compared afterwards.
  Json& detail = listed["steps"].back()["auto_detail"];
  // The missing suspense account is reported here, yet the step's auto_status stays true: only the
  // close's own findings decide the verdict.
  EXPECT_EQ(detail["setup_findings"][0].dump(), R"({"error":"error.settings.account_missing","params":)"
                                                R"({"setting":"suspense_account","account_id":"12000"}})");
  detail.erase("setup_findings");
  EXPECT_EQ(listed.dump(),
            R"({"year":2024,"steps":[)" + step("bank_imported", R"("auto_status":false,"auto_detail":{"pending":1})") +
                "," +
                step("invoices_booked", R"("auto_status":false,"auto_detail":{"pending":1,"held_bookings":1})") +
                "," +
                step("inventory", none) + "," +
                step("private_drawings", R"("auto_status":null,"auto_detail":{"account_balance":"249.75"})") + "," +
                step("depreciation",
                     R"("auto_status":false,"auto_detail":{"assets_total":1,"assets_missing_depreciation":1})") +
                "," + step("prepayments", none) + "," +
                step("vat_returns_filed", R"("auto_status":false,"auto_detail":{"quarters_filed":3,"months_filed":0})") +
                "," + step("annual_report_approved", none) + "," +
                step("periods_closed", R"("auto_status":false,"auto_detail":{"closed":11,"total":12})") + "," +
                step("year_close_accounts",
                     R"("auto_status":true,"auto_detail":{"result_account":"99998","capital_account":"99997",)"
                     R"("memo_journal":"MEMO","findings":[],"unbalanced_transactions":[]})") +
                "]}");

  // The work done: every live check passes.
  sql("UPDATE bank_staging_lines SET status = 'booked'; UPDATE mailbox_messages SET status = 'processed';"
      "UPDATE transactions SET is_posted = 1;"
      "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
      "VALUES ('acme', 2024, 'quarter', 4);");
  account("0400", "Balance");
  // Debits the asset's expense account within 2024, which is what the depreciation check was
  // waiting for.
  entry("2024-12-31", {{"4400", "Debit", "100"}, {"0400", "Credit", "100"}});
  close_period("acme", 2024, 12);
  // The steps still null have no verdict to give, even private_drawings, which does report a
  // balance.
  EXPECT_EQ(verdicts(2024),
            "bank_imported=true invoices_booked=true inventory=null private_drawings=null depreciation=true "
            "prepayments=null vat_returns_filed=true annual_report_approved=null periods_closed=true "
            "year_close_accounts=true");
  // A year without periods and before every purchase.
  EXPECT_EQ(verdicts(2023),
            "bank_imported=true invoices_booked=true inventory=null private_drawings=null depreciation=true "
            "prepayments=null vat_returns_filed=false annual_report_approved=null periods_closed=false "
            "year_close_accounts=true");
}

// Mail still to be booked: waiting or failed, in the year of the receipt's own date when it has
// one, else of its arrival.
TEST_F(YearEndChecklistTest, UnbookedMailCountsFailedMessagesAndReceiptsByTheirDate) {
  // The totals are 1 for 2023, 4 for 2024 and 0 for 2025. The message that arrived in January 2025
  // counts in 2024 through its receipt date, and "gisteren" is no date, so that message falls back
  // on its arrival.
  const struct {
    const char* status;
    const char* received_at;
    const char* receipt_date;  // nullptr: no capture row
    std::int32_t year;         // the year it counts in, 0 for none
  } messages[] = {
      {"pending", "2024-11-11 10:00:00", nullptr, 2024},
      {"error", "2024-06-01T09:00:00Z", nullptr, 2024},
      {"processed", "2024-06-02T09:00:00Z", nullptr, 0},
      {"dismissed", "2024-06-03T09:00:00Z", nullptr, 0},
      {"pending", "2025-01-03 08:00:00", "2024-12-28", 2024},
      {"error", "2024-01-02 08:00:00", "2023-12-30", 2023},
      {"pending", "2024-03-01 08:00:00", "gisteren", 2024},
  };
  int uid = 0;
  for (const auto& m : messages) {
    sql("INSERT INTO mailbox_messages (company_id, imap_uid, received_at, status) VALUES ('acme', " +
        std::to_string(++uid) + ", '" + m.received_at + "', '" + m.status + "')");
    if (m.receipt_date != nullptr) {
      // SQLite keeps last_insert_rowid() per connection and for the latest insert only. This
      // statement must therefore directly follow the message's insert, on the same connection, to
      // link the capture to it.
      sql("INSERT INTO mobile_captures (mailbox_message_id, company_id, receipt_date) VALUES (last_insert_rowid(), "
          "'acme', '" + std::string(m.receipt_date) + "')");
    }
  }
  for (const std::int32_t year : {2023, 2024, 2025}) {
    // Year 0 matches none of the years asked for, so processed and dismissed messages are expected
    // nowhere.
    const auto expected = std::count_if(std::begin(messages), std::end(messages),
                                        [&](const auto& m) { return m.year == year; });
    const Json answer = body_of(get("/api/v1/yearend/" + std::to_string(year) + "/checklist?company_id=acme"));
    EXPECT_EQ(answer["steps"][1]["auto_detail"], Json({{"pending", expected}, {"held_bookings", 0}})) << year;
    EXPECT_EQ(answer["steps"][1]["auto_status"], expected == 0) << year;
  }
}

TEST_F(YearEndChecklistTest, APutMergesIntoTheStoredStep) {
  struct Case {
    Json body;
    HeaderList caller;
    std::string expected;
  };
  // The cases run in order on one stored step, each starting from what the previous one left;
  // moving one changes what the next should expect. A null or absent field keeps the stored value.
  // Completing clears "not applicable" and marking that clears the completion, whereas
  // completed=false removes only the completion.
  const std::vector<Case> cases = {
      {Json::object(), as("boss"), "open by - notes=null"},
      {{{"notes", "geen voorraad"}}, as("boss"), "open by - notes=geen voorraad"},
      {{{"completed", true}}, as("bea"), "done by bea notes=geen voorraad"},
      {{{"notes", nullptr}, {"completed", nullptr}}, as("boss"), "done by bea notes=geen voorraad"},
      {{{"marked_na", false}}, as("boss"), "done by bea notes=geen voorraad"},
      {{{"completed", false}}, as("boss"), "open by - notes=geen voorraad"},
      {{{"marked_na", true}}, as("boss"), "open by - n/a notes=geen voorraad"},
      {{{"completed", false}}, as("boss"), "open by - n/a notes=geen voorraad"},
      // Both at once: done, never also not applicable.
      {{{"marked_na", true}, {"completed", true}}, as("boss"), "done by boss notes=geen voorraad"},
      {{{"marked_na", true}}, as("boss"), "open by - n/a notes=geen voorraad"},
      {{{"completed", true}, {"step_key", "inventory"}}, kAcmeKey, "done by - notes=geen voorraad"},
      {{{"notes", ""}}, as("boss"), "done by - notes="},
  };
  for (const Case& c : cases) {
    Json body = c.body;
    body["company_id"] = "acme";
    const HttpResponse reply = put_step("inventory", body, c.caller);
    // Fatal, since every later case builds on this one having been stored.
    ASSERT_EQ(reply.status, 200) << c.body.dump() << ": " << reply.body;
    EXPECT_EQ(body_of(reply)["step_key"], "inventory");
    EXPECT_EQ(state(body_of(reply)), c.expected) << c.body.dump();
    // What the GET shows is what was stored.
    const Json listed = body_of(get("/api/v1/yearend/2024/checklist?company_id=acme"))["steps"][2];
    EXPECT_EQ(state(listed), c.expected) << c.body.dump();
  }
  // Asks the table itself, so a mixed row could not hide behind the way the routes present it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM year_end_checklist WHERE completed_at IS NOT NULL AND marked_na = 1"), 0);
}

TEST_F(YearEndChecklistTest, BadStepsAndBodiesChangeNothing) {
  struct Case {
    std::string key;
    std::string body;
    int status;
  };
  // Keys match exactly: neither another case nor the shortened "bank" will do. The 422 bodies name
  // a valid step but hold a string for a boolean, or the same field twice.
  const std::vector<Case> cases = {
      {"Inventory", R"({"company_id":"acme","completed":true})", 400},
      {"bank", R"({"company_id":"acme","completed":true})", 400},
      {"inventory", R"({"company_id":"acme","completed":"true"})", 422},
      {"inventory", R"({"company_id":"acme","notes":"a","notes":"b"})", 422},
  };
  for (const Case& c : cases) {
    // Sent as raw text because a Json object cannot hold the duplicate "notes" field.
    const HttpResponse reply =
        client().send("PUT", "/api/v1/yearend/2024/checklist/" + c.key,
                      {{"X-Session-Id", "s-boss"}, {"Content-Type", "application/json"}}, c.body);
    EXPECT_EQ(reply.status, c.status) << c.key << " " << c.body << ": " << reply.body;
    if (c.status == 400) {
      EXPECT_EQ(body_of(reply).value("error_key", ""), "error.invalid_step_key");
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM year_end_checklist"), 0);
}

TEST_F(YearEndChecklistTest, TheStatusGivesEveryYearsPeriodsAndResult) {
  EXPECT_EQ(get("/api/v1/yearend/status?company_id=acme").body, R"({"years":[]})");
  // Booked before 2024 to show that the answer sorts by year. The result is revenue less costs:
  // 400.00 - 1000.00 = -600.00 here, and 1000.00 - 400.00 = 600.00 for 2024.
  entry("2025-02-01", {{"8000", "Credit", "400.00"}, {"4000", "Debit", "1000.00"}, {"1000", "Debit", "600.00"}});
  entry("2024-03-01", {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "400.00"}, {"1000", "Debit", "600.00"}});
  // A held entry is enough to list its year, but adds nothing to the result, which stays "0".
  const std::int64_t held = entry("2023-03-01", {{"8000", "Credit", "5"}, {"1000", "Debit", "5"}});
  sql("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(held));
  // Period 0, the opening, counts as well, hence 13 closed periods.
  for (int p = 0; p <= 12; ++p) close_period("acme", 2024, p);
  for (int p = 1; p <= 2; ++p) close_period("acme", 2025, p);
  sql("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
      "VALUES ('acme', 2025, 3, 'Periode 3', '2025-03-01', '2025-03-31')");

  // Having no open periods is not enough to be closed: 2023 has no periods at all and reads false.
  // 2025 reads false because its period 3 is still open.
  EXPECT_EQ(get("/api/v1/yearend/status?company_id=acme").body,
            R"({"years":[{"year":2023,"open_periods":0,"closed_periods":0,"is_closed":false,"net_result":"0"},)"
            R"({"year":2024,"open_periods":0,"closed_periods":13,"is_closed":true,"net_result":"600.00"},)"
            R"({"year":2025,"open_periods":1,"closed_periods":2,"is_closed":false,"net_result":"-600.00"}]})");
}

}  // namespace year_end_checklist_test
}  // namespace
}  // namespace brevanto::testing
