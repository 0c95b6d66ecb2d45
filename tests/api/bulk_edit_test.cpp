// Bulk edits over HTTP: the preview's counts and sample, moves and VAT-code changes that are
// all or nothing around closed periods, one document per selected booking with its checks, and
// the margin recomputation that fails whole.

#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"
#include "fixtures.h"
#include "reports_fixture.h"
#include "storage/sqlite.h"

namespace brevanto::testing {
namespace {

// Company "acme" with the accounts 1300, 1310, 8000 and the VAT accounts of two codes:
//   H  to pay 1600, to claim 1500        L  to pay 1610, to claim 1510
// Users: admin (Admin everywhere), clerk (Boekhouder of "acme"), kees (Klant of "acme": may
// look, may not change bookings).
class BulkEdit : public Reports {
 protected:
  // Each test starts from this state, with no bookings yet. Both users are linked to the company
  // and given their group before they log in, and the two sessions are kept as header lists that
  // tests pass as `who`.
  BulkEdit() {
    for (const char* id : {"1300", "1310", "8000", "1600", "1610", "1500", "1510"}) {
      account("acme", id, "rekening " + std::string(id), core::AccountType::Balance);
    }
    // H and L differ in both accounts, so a change between them shows on the to-pay and the
    // to-claim side. N holds NULL in both columns and gives a change away from it no account to
    // look for.
    sql("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) VALUES "
        "('acme', 'H', 'Hoog', '21', '1600', '1500'), ('acme', 'L', 'Laag', '9', '1610', '1510'), "
        "('acme', 'N', 'Geen', '0', NULL, NULL)");
    for (const char* user : {"clerk", "kees"}) {
      add_user(user, "secret-2");
      link_company(db.storage, user_id(user), "acme");
    }
    join("admin", "acme", "Admin");
    join("clerk", "acme", "Boekhouder");
    join("kees", "acme", "Klant");
    clerk = with_session(login("clerk", "secret-2"));
    kees = with_session(login("kees", "secret-2"));
  }

  void sql(const std::string& text) const { db.storage.acquire()->exec(text); }
  // Replaces the row if the period already exists, so a test needs no earlier setup. The dates are
  // January whatever the period, so a test that closes period 3 relies on year and number, not on
  // dates.
  void close_period(int year, int period) const {
    sql("INSERT OR REPLACE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
        "end_date, status) VALUES ('acme', " +
        std::to_string(year) + ", " + std::to_string(period) + ", 'p', '2024-01-01', '2024-01-31', 'Closed')");
  }
  // Updates an existing row only; for a period that close_period never wrote, this changes
  // nothing.
  void open_period(int year, int period) const {
    sql("UPDATE fiscal_periods SET status = 'Open' WHERE company_id = 'acme' AND fiscal_year = " +
        std::to_string(year) + " AND period_number = " + std::to_string(period));
  }

  // The company is fixed to "acme", so a test that aims at another company must write its body by
  // hand. The default filter is an empty object, which selects every line.
  static Json request(const Json& action, const Json& filter = Json::object()) {
    return {{"company_id", "acme"}, {"filter", filter}, {"action", action}};
  }
  static Json move_to(const std::string& account) { return {{"type", "move_account"}, {"new_account_id", account}}; }
  static Json vat_change(const std::string& from, const std::string& to) {
    return {{"type", "change_vat_code"}, {"from_vat_code_id", from}, {"to_vat_code_id", to}};
  }
  static Json attachment(const std::string& data, const std::string& name = "bon.pdf",
                         const std::string& mime = "application/pdf") {
    return {{"type", "add_attachment"}, {"filename", name}, {"mime_type", mime}, {"data_base64", data}};
  }

  // The query names "acme", which the authentication layer admits; the body names the company
  // worked on.
  Json preview(const Json& body, const HeaderList& who) const {
    // A reply other than 200 is reported with the body that caused it, and the test carries on.
    // ASSERT cannot be used here, because it returns without a value and this method returns one.
    const HttpResponse reply = post("/api/v1/bulk-edit/preview?company_id=acme", body, who);
    EXPECT_EQ(reply.status, 200) << body.dump() << ": " << reply.body;
    return body_of(reply);
  }
  // Hands back the raw reply, unlike preview, because many tests expect a refusal and check its
  // status and error.
  HttpResponse apply(const Json& body, const HeaderList& who) const {
    return post("/api/v1/bulk-edit/apply?company_id=acme", body, who);
  }
  // Every line of "acme" as "transaction/line account", in order.
  std::string lines() const {
    // The inner query sorts before group_concat joins the rows, so the text can be compared whole.
    // With no rows group_concat gives NULL, which becomes an empty string. Tests take this text
    // before a refused request and compare it afterwards.
    return text("SELECT group_concat(l, ' ') FROM (SELECT transaction_id || '/' || line_nr || ' ' || account_id AS l "
                "FROM transaction_lines WHERE company_id = 'acme' ORDER BY transaction_id, line_nr)")
        .value_or("");
  }
  // Zero after a refused request shows that the refusal left no audit row behind either.
  std::int64_t bulk_audit_rows() const { return count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'bulk_%'"); }

  HeaderList clerk;
  HeaderList kees;
};

// "transaction_id line_account_id period_closed" per sample line.
std::string sample_of(const Json& preview) {
  // An open line has no third word: a line of booking 7 on 1500 reads "7 1500", and "7 1500
  // closed" once its period is closed. The order is that of the reply, so comparing this text
  // checks the sorting too.
  std::string out;
  for (const Json& line : preview["sample"]) {
    if (!out.empty()) out += ", ";
    out += std::to_string(line["transaction_id"].get<std::int64_t>()) + " " +
           line["line_account_id"].get<std::string>() + (line["period_closed"].get<bool>() ? " closed" : "");
  }
  return out;
}

// Follows one move from preview to audit row. The later tests rely on the same reply shape and
// look mainly at what differs for their action.
TEST_F(BulkEdit, MoveWithAnAccountFilterMovesOnlyThoseLinesAndRecordsItself) {
  const auto march = book("acme", 2024, 3, {{"1300", 'D', "100.00", "R1"}, {"8000", 'C', "100.00"}});
  const auto april = book("acme", 2024, 4, {{"8000", 'D', "40.00"}, {"1300", 'C', "40.00"}});
  // Has no line on 1300, so the filter must pass over the whole booking, although it lies in the
  // same year and company.
  const auto other = book("acme", 2024, 5, {{"8000", 'D', "1.00"}, {"1600", 'C', "1.00"}});
  // The same account number in another company; it must still be there after the move, which the
  // count on "beta" checks below.
  book("beta", 2024, 3, {{"1300", 'D', "5.00"}, {"8000", 'C', "5.00"}});
  const Json body = request(move_to("1310"), {{"account_id", "1300"}});

  const Json shown = preview(body, clerk);
  EXPECT_EQ(shown["transaction_count"], 2);
  // Each of the two bookings has one line on 1300. Their 8000 lines belong to selected
  // transactions but are not selected themselves, so the count is 2 and not 4.
  EXPECT_EQ(shown["line_count"], 2);
  EXPECT_EQ(shown["closed_period_count"], 0);
  // April comes before March: the sample runs from the newest booking to the oldest.
  EXPECT_EQ(sample_of(shown), std::to_string(april) + " 1300, " + std::to_string(march) + " 1300");
  // Comparing the dumped text fixes the order of the members and the amount as a string with two
  // decimals, which a comparison member by member would let slip.
  EXPECT_EQ(shown["sample"][0].dump(),
            R"({"transaction_id":)" + std::to_string(april) +
                R"(,"date":"2024-04-01","journal_id":"M","description":"booking","line_account_id":"1300",)"
                R"("line_amount":"40.00","debit_credit":"Credit","fiscal_year":2024,"period_number":4,)"
                R"("period_closed":false})");
  EXPECT_EQ(shown["warnings"].dump(), R"(["warning.bulk_edit.move_account_balance_shift"])");

  const HttpResponse reply = apply(body, clerk);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body,
            R"({"status":"applied","affected_transactions":2,"affected_lines":2,"audit_id":null,"note":null})");
  const std::string m = std::to_string(march), a = std::to_string(april), o = std::to_string(other);
  EXPECT_EQ(lines(),
            m + "/1 1310 " + m + "/2 8000 " + a + "/1 8000 " + a + "/2 1310 " + o + "/1 8000 " + o + "/2 1600");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'beta' AND account_id = '1300'"), 1);
  // The audit row is written although the reply says "audit_id":null. Its entity_id holds the
  // number of transactions, not the id of one, and its details list all six filter members, with
  // null for those the request left out.
  EXPECT_EQ(text("SELECT action || ' ' || entity_type || ' ' || entity_id || ' ' || details FROM audit_log "
                 "WHERE action LIKE 'bulk_%'"),
            R"(bulk_move_account transaction 2 {"action":"bulk_move_account","filter":{"account_id":"1300",)"
            R"("journal_id":null,"date_from":null,"date_to":null,"fiscal_year":null,"relation_id":null},)"
            R"("affected_transactions":2,"affected_lines":2,"user":")" +
                user_id("clerk") + R"("})");
}

// Three bookings of two lines each, two of them with R1 on their first line, give every filter a
// different share of the six lines to find.
TEST_F(BulkEdit, FiltersNarrowTheSelection) {
  book("acme", 2024, 3, {{"1300", 'D', "10.00", "R1"}, {"8000", 'C', "10.00"}});
  const auto newest = book("acme", 2024, 4, {{"1300", 'D', "20.00"}, {"8000", 'C', "20.00"}});
  const auto older = book("acme", 2023, 12, {{"1300", 'D', "30.00", "R1"}, {"8000", 'C', "30.00"}});
  struct Case {
    Json filter;
    int transactions;
    int lines;
  };
  // A relation selects whole transactions, an account selects single lines. R1 finds the March
  // 2024 and December 2023 bookings, so 4 lines; adding account 8000 leaves one line of each, so
  // 2.
  const Case cases[] = {
      {Json::object(), 3, 6},
      {{{"relation_id", "R1"}}, 2, 4},  // every line of the transactions with a line for R1
      {{{"relation_id", "R1"}, {"account_id", "8000"}}, 2, 2},
      {{{"fiscal_year", 2024}}, 2, 4},
      {{{"date_from", "2024-03-01"}, {"date_to", "2024-03-01"}}, 1, 2},  // both ends inclusive
      {{{"journal_id", "X"}}, 0, 0},
      {{{"period_number", 3}}, 3, 6},  // not a filter member: ignored
  };
  for (const Case& c : cases) {
    // A preview changes nothing, so all cases can run against the same three bookings.
    const Json shown = preview(request(move_to("1310"), c.filter), admin);
    EXPECT_EQ(shown["transaction_count"], c.transactions) << c.filter.dump();
    EXPECT_EQ(shown["line_count"], c.lines) << c.filter.dump();
  }
  // Without a filter member at all: every line, the newest booking first; a year given as text
  // is refused.
  const Json all = preview({{"company_id", "acme"}, {"action", move_to("1310")}}, admin);
  // Leaving the filter out selects the same six lines as an empty filter object does in the first
  // case.
  EXPECT_EQ(all["sample"].size(), 6u);
  EXPECT_EQ(all["sample"][0]["transaction_id"], newest);
  EXPECT_EQ(all["sample"][5]["transaction_id"], older);
  // A member of the wrong type gives 422, whereas the refusals over accounts, periods and VAT
  // codes in the other tests give 400.
  EXPECT_EQ(apply(request(move_to("1310"), {{"fiscal_year", "2024"}}), admin).status, 422);
}

// One closed booking among the selected ones stops the move for the open one as well. The refusals
// run first and share one check that the lines are unchanged; the move that succeeds has to come
// last.
TEST_F(BulkEdit, AMoveTouchingAClosedPeriodChangesNothing) {
  book("acme", 2024, 3, {{"1300", 'D', "100.00"}, {"8000", 'C', "100.00"}});
  book("acme", 2024, 4, {{"1300", 'D', "50.00"}, {"8000", 'C', "50.00"}});
  close_period(2024, 3);
  const std::string before = lines();
  const Json body = request(move_to("1310"));

  const Json shown = preview(body, admin);
  // The preview still answers and counts closed lines along with open ones. It reports them, while
  // apply refuses the same body.
  EXPECT_EQ(shown["line_count"], 4);
  EXPECT_EQ(shown["closed_period_count"], 2);  // lines, not periods

  struct Case {
    Json body;
    const HeaderList* who;
    int status;
    std::string error;
  };
  // The order of the checks shows here. The move to 9999 also selects the closed March booking,
  // yet the missing account is what is reported. The filter for kees selects only the open April
  // booking, so nothing but the permission can refuse it. The last body names "beta" while the
  // query still names "acme", so the company in the body is checked on its own.
  const Case cases[] = {
      {body, &admin, 400, "error.bulk_edit.closed_periods_blocked / error.bulk_edit.closed_periods_blocked"},
      {request(move_to("9999")), &admin, 400,
       "error.bulk_edit.target_account_missing / error.bulk_edit.target_account_missing|account_id=9999"},
      {request(move_to("1310"), {{"fiscal_year", 2024}, {"date_from", "2024-04-01"}}), &kees, 400,
       "error.permission_denied / error.permission_denied"},
      {{{"company_id", "beta"}, {"action", move_to("1310")}}, &clerk, 403,
       "error.access_denied / error.access_denied.company"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = apply(c.body, *c.who);
    EXPECT_EQ(reply.status, c.status) << c.body.dump() << ": " << reply.body;
    // Only the start is compared, so an expected text may leave out parameters that follow it.
    EXPECT_EQ(error_of(reply).substr(0, c.error.size()), c.error) << reply.body;
  }
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(bulk_audit_rows(), 0);

  // The clerk may change bookings, in the open period only.
  const HttpResponse reply = apply(request(move_to("1310"), {{"date_from", "2024-04-01"}}), clerk);
  // The start date leaves out the closed March booking, so the move that failed for the whole
  // selection now passes.
  EXPECT_EQ(reply.status, 200) << reply.body;
  // Without an account filter both lines of the April booking move to 1310, the one on 8000
  // included.
  EXPECT_EQ(body_of(reply)["affected_lines"], 2);
}

// The same body is sent twice, refused while March is closed and accepted once it is open, so the
// period alone decides the outcome.
TEST_F(BulkEdit, AVatChangeIsAllOrNothing) {
  const auto pay = book("acme", 2024, 4, {{"8000", 'D', "21.00"}, {"1600", 'C', "21.00"}});
  const auto claim = book("acme", 2024, 3, {{"1500", 'D', "9.00"}, {"1300", 'C', "9.00"}});
  close_period(2024, 3);
  const std::string before = lines();
  // Taken as given, 8000 would select one line of the April booking. The accounts of the old code,
  // 1600 and 1500, take its place and find one line in each booking.
  const Json body = request(vat_change("H", "L"), {{"account_id", "8000"}});  // the account is replaced

  const Json shown = preview(body, admin);
  EXPECT_EQ(shown["transaction_count"], 2);
  EXPECT_EQ(shown["line_count"], 2);
  // The to-claim line in March is closed and the to-pay line in April is open, so a change that
  // worked through one account at a time could get halfway.
  EXPECT_EQ(shown["closed_period_count"], 1);
  EXPECT_EQ(sample_of(shown), std::to_string(pay) + " 1600, " + std::to_string(claim) + " 1500 closed");
  EXPECT_EQ(shown["warnings"].dump(), R"(["warning.bulk_edit.vat_no_rate_change"])");

  HttpResponse reply = apply(body, admin);
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(error_of(reply), "error.bulk_edit.closed_periods_blocked / error.bulk_edit.closed_periods_blocked");
  EXPECT_EQ(lines(), before);  // the to-pay line stayed too
  EXPECT_EQ(bulk_audit_rows(), 0);

  // The unknown code stands once on the old side and once on the new side, as both must exist.
  for (const auto& [from, to] : {std::pair{"X", "L"}, std::pair{"H", "Y"}}) {
    reply = apply(request(vat_change(from, to)), admin);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(body_of(reply)["error_key"], "error.bulk_edit.vat_code_missing");
    // Both loop variables are C strings; the std::string makes this a comparison of text instead
    // of pointers.
    EXPECT_EQ(body_of(reply)["error_params"]["code"], from == std::string("X") ? "X" : "Y");
    // The preview refuses an unknown code as well. This goes through post directly, since the
    // preview helper expects a 200.
    EXPECT_EQ(post("/api/v1/bulk-edit/preview", request(vat_change(from, to)), admin).status, 400);
  }

  // With March open again, a closed period can no longer be the reason for the next refusal.
  open_period(2024, 3);
  // A code whose VAT account the chart lacks would move the lines out of every report.
  sql("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) VALUES "
      "('acme', 'Z', 'Zonder rekening', '9', '1699', '1510')");
  reply = apply(request(vat_change("H", "Z")), admin);
  EXPECT_EQ(reply.status, 400) << reply.body;
  // The to-claim account 1510 of Z does exist, but the missing to-pay account is enough to stop
  // both sides.
  EXPECT_EQ(error_of(reply), "error.bulk_edit.target_account_missing / error.bulk_edit.target_account_missing|account_id=1699");
  EXPECT_EQ(lines(), before);

  reply = apply(body, admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"applied","affected_transactions":2,"affected_lines":2,"audit_id":null,)"
                        R"("note":"BTW-rekening-regels gewijzigd van H → L"})");
  const std::string p = std::to_string(pay), c = std::to_string(claim);
  // Each line keeps its side: to pay goes from 1600 to 1610, to claim from 1500 to 1510. The lines
  // on 8000 and 1300 stay, although they belong to the same bookings.
  EXPECT_EQ(lines(), p + "/1 8000 " + p + "/2 1610 " + c + "/1 1510 " + c + "/2 1300");

  // A code without VAT accounts moves nothing and says so.
  reply = apply(request(vat_change("N", "H")), admin);
  // A VAT change that finds nothing still reports "applied", where an attachment without a
  // matching booking reports "no_match".
  EXPECT_EQ(reply.body, R"({"status":"applied","affected_transactions":0,"affected_lines":0,"audit_id":null,)"
                        R"("note":"BTW-rekening-regels gewijzigd van N → H"})");
  EXPECT_EQ(preview(request(vat_change("N", "H")), admin)["line_count"], 0);
}

TEST_F(BulkEdit, AnAttachmentGoesToEverySelectedBookingUnderACleanedName) {
  const auto a = book("acme", 2024, 3, {{"1300", 'D', "1.00"}, {"8000", 'C', "1.00"}});
  const auto b = book("acme", 2024, 4, {{"1300", 'D', "2.00"}, {"8000", 'C', "2.00"}});
  const auto c = book("acme", 2024, 5, {{"1300", 'D', "3.00"}, {"8000", 'C', "3.00"}});
  // Lies outside fiscal year 2024 and must get no document.
  book("acme", 2023, 5, {{"1300", 'D', "4.00"}, {"8000", 'C', "4.00"}});
  close_period(2024, 4);  // attachments go to closed periods too
  const std::string content = "%PDF-1.4 bon";
  // The slash in the name is replaced by an underscore, which gives ".._a.pdf" in both the note
  // and the stored row.
  const Json body = request(attachment(core::base64_encode(content), "../a.pdf"), {{"fiscal_year", 2024}});

  EXPECT_EQ(preview(body, admin)["warnings"].dump(), R"(["warning.bulk_edit.attachment_per_transaction"])");
  const HttpResponse reply = apply(body, admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // For attachments affected_lines counts bookings: 3 here, although the three bookings have six
  // lines.
  EXPECT_EQ(reply.body, R"({"status":"applied","affected_transactions":3,"affected_lines":3,"audit_id":null,)"
                        R"("note":"Bijlage '.._a.pdf' gekoppeld aan 3 boekingen"})");
  // Casting the data to text shows that the decoded bytes are stored, not the base64 text; the
  // size, 12, is that of the decoded content. The last column is 1 when the id starts with "doc-".
  EXPECT_EQ(text("SELECT group_concat(transaction_id || ' ' || filename || ' ' || mime_type || ' ' || size_bytes "
                 "|| ' ' || CAST(data AS TEXT) || ' ' || uploaded_by || ' ' || (id LIKE 'doc-%'), ', ') FROM "
                 "(SELECT * FROM documents WHERE company_id = 'acme' ORDER BY transaction_id)"),
            std::to_string(a) + " .._a.pdf application/pdf 12 %PDF-1.4 bon " + user_id("admin") + " 1, " +
                std::to_string(b) + " .._a.pdf application/pdf 12 %PDF-1.4 bon " + user_id("admin") + " 1, " +
                std::to_string(c) + " .._a.pdf application/pdf 12 %PDF-1.4 bon " + user_id("admin") + " 1");
  // All three documents carry one and the same upload time.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT uploaded_at) FROM documents"), 1);
  EXPECT_EQ(text("SELECT entity_id FROM audit_log WHERE action = 'bulk_add_attachment'"), "3");

  // Nothing selected: nothing stored, and still recorded.
  EXPECT_EQ(apply(request(attachment("QUJD"), {{"journal_id", "X"}}), admin).body,
            R"({"status":"no_match","affected_transactions":0,"affected_lines":0,"audit_id":null,"note":null})");
  // Sorting by id downwards picks the newest row, since the successful request above left one for
  // the same action.
  EXPECT_EQ(text("SELECT entity_id FROM audit_log WHERE action = 'bulk_add_attachment' ORDER BY id DESC LIMIT 1"), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 3);
}

TEST_F(BulkEdit, AnAttachmentThatIsNoDocumentIsRefusedBeforeAnythingIsStored) {
  book("acme", 2024, 3, {{"1300", 'D', "1.00"}, {"8000", 'C', "1.00"}});
  struct Case {
    Json action;
    std::string error;
  };
  // Decoding is strict, and the reason names the symbol by its character code and its offset from
  // zero: "!" is 33, and in fifth place it has offset 4. The "-" of the URL alphabet is refused,
  // and so is a last symbol with bits left over beyond the final byte. A MIME type must be a plain
  // type and subtype, without line breaks or parameters.
  const Case cases[] = {
      {attachment("QUJ"), "error.bulk_edit.bad_base64|reason=Invalid padding"},
      {attachment("QQ==="), "error.bulk_edit.bad_base64|reason=Invalid symbol 61, offset 2."},
      {attachment("QUJD!"), "error.bulk_edit.bad_base64|reason=Invalid symbol 33, offset 4."},
      {attachment("QU JD"), "error.bulk_edit.bad_base64|reason=Invalid symbol 32, offset 2."},
      {attachment("QUJ-"), "error.bulk_edit.bad_base64|reason=Invalid symbol 45, offset 3."},
      {attachment("QUJDR"), "error.bulk_edit.bad_base64|reason=Invalid input length: 5"},
      {attachment("QR=="), "error.bulk_edit.bad_base64|reason=Invalid last symbol 82, offset 1."},
      {attachment(""), "error.bulk_edit.empty_attachment"},
      {attachment("QUJD", "a.pdf", "pdf"), "error.bulk_edit.invalid_mime_type"},
      {attachment("QUJD", "a.pdf", "text/html\r\nX-Evil: 1"), "error.bulk_edit.invalid_mime_type"},
      {attachment("QUJD", "a.pdf", "application/pdf; name=x"), "error.bulk_edit.invalid_mime_type"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = apply(request(c.action), admin);
    EXPECT_EQ(reply.status, 400) << c.action.dump();
    EXPECT_EQ(body_of(reply)["error"], c.error) << c.action.dump();
  }
  // Checked once after all cases: the booking was there to receive a document each time, and none
  // was stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
  EXPECT_EQ(bulk_audit_rows(), 0);
}

TEST_F(BulkEdit, AnAttachmentMayHoldTwentyFiveMebibytes) {
  book("acme", 2024, 3, {{"1300", 'D', "1.00"}, {"8000", 'C', "1.00"}});
  // 26,214,400 zero bytes are 8,738,133 whole groups and one of a single byte ("AA==").
  std::string at_cap;
  // The exact length of the text: 8,738,134 groups of four characters. Reserving it avoids
  // repeated copying while the string grows.
  at_cap.reserve(34'952'536);
  for (int i = 0; i < 8'738'133; ++i) at_cap += "AAAA";
  at_cap += "AA==";
  // At the cap, for a filter that finds nothing (so nothing is written): accepted.
  HttpResponse reply = apply(request(attachment(at_cap), {{"journal_id", "X"}}), admin);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(body_of(reply)["status"], "no_match");
  // One byte more ("AAA=" holds two) is refused.
  at_cap.replace(at_cap.size() - 4, 4, "AAA=");
  reply = apply(request(attachment(at_cap)), admin);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.bulk_edit.attachment_too_large");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
}

TEST_F(BulkEdit, MarginTotalsAreRecomputedPerMonthOrNotAtAll) {
  // A purchase counts in the month of purchase and a sale in the month of sale. March gets 100 and
  // 50 as purchases, the unsold g2 included, and 200 as sales, so its margin is 50. The same sum
  // for g3 splits over two years, and 2024 sees only its sale.
  sql("INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, sale_date, sale_price, "
      "status) VALUES "
      "('g1', 'acme', 'kast', '2024-03-05', '100.00', '2024-03-20', '200.00', 'sold'), "
      "('g2', 'acme', 'stoel', '2024-03-10', '50.00', NULL, NULL, 'in_stock'), "
      "('g3', 'acme', 'klok', '2023-12-28', '150.00', '2024-01-15', '150.00', 'sold'), "
      "('g4', 'acme', 'lamp', '2024-05-01', '150.00', NULL, NULL, 'written_off'), "
      "('g5', 'beta', 'vaas', '2024-03-01', '1.00', NULL, NULL, 'in_stock')");
  const Json body = request({{"type", "recompute_margin"}}, {{"fiscal_year", 2024}, {"account_id", "1300"}});
  // There are no bookings in this test: transaction_count stands for the four goods of "acme",
  // without g5 of "beta". The account in the filter does not narrow them.
  EXPECT_EQ(preview(body, admin).dump(),
            R"({"transaction_count":4,"line_count":0,"closed_period_count":0,"sample":[],"warnings":[]})");

  // A month whose row cannot be written fails the whole recomputation.
  sql("CREATE TRIGGER refuse_may BEFORE INSERT ON margin_period_totals WHEN NEW.period_number = 5 "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  HttpResponse reply = apply(body, admin);
  EXPECT_EQ(reply.status, 500) << reply.body;
  EXPECT_EQ(body_of(reply)["error_key"], "error.storage");
  // January and March could have been written, so an empty table shows that no month is kept when
  // one fails.
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals"), 0);
  EXPECT_EQ(bulk_audit_rows(), 0);

  sql("DROP TRIGGER refuse_may");
  reply = apply(body, admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Here affected_lines counts the months written, January, March and May, and
  // affected_transactions stays 0 because no booking is touched.
  EXPECT_EQ(reply.body, R"({"status":"applied","affected_transactions":0,"affected_lines":3,"audit_id":null,)"
                        R"("note":"3 margin-periode(s) herberekend"})");
  // January: a sale of a good bought in December, outside the year; March: 200 sold against 150
  // bought; May: a write-off, so purchases only. The VAT is 21/121 of a positive margin.
  EXPECT_EQ(text("SELECT group_concat(fiscal_year || '-' || period_number || ' ' || total_purchases || ' ' || "
                 "total_sales || ' ' || margin || ' ' || vat_on_margin, ', ') FROM (SELECT * FROM margin_period_totals "
                 "ORDER BY fiscal_year, period_number)"),
            "2024-1 0 150.00 150.00 26.03305785123966942148760331, "
            "2024-3 150.00 200.00 50.00 8.677685950413223140495867769, 2024-5 150.00 0 -150.00 0");
}

}  // namespace
}  // namespace brevanto::testing
