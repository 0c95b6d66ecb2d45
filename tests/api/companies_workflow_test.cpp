// The workflow status of a company.

#include <gtest/gtest.h>

#include "companies_stack.h"
#include "core/clock.h"

namespace brevanto::testing {
namespace {

using std::chrono::sys_days;

// Sets the workflow status through its route and reads back the four columns it touches: status,
// time, user and note. The first test holds the clock still, so it can compare the stamps exactly
// and move time on between two changes. The second turns each reply into one line of text and
// compares that with the expected outcome. The last starts the server in single-user mode and
// shows what is recorded when there is no user to name.
class CompanyWorkflow : public CompaniesStack {
 protected:
  // The query says acme whatever company the path names.
  HttpResponse set_status(const std::string& id, const Json& body, const HeaderList& headers = as("bea")) const {
    return send("PUT", "/api/v1/companies/" + id + "/workflow?company_id=acme", body, headers);
  }
  // status|at|by|note of acme, NULL as "-".
  std::string acme() const {
    // The status is not wrapped, as a company is expected to have one. A note that is NULL ends
    // the line in "-", an empty note ends it in nothing.
    return *text(
        "SELECT workflow_status || '|' || IFNULL(workflow_status_at, '-') || '|' || IFNULL(workflow_status_by, '-') "
        "|| '|' || IFNULL(workflow_note, '-') FROM companies WHERE id = 'acme'");
  }
};

TEST_F(CompanyWorkflow, EveryStatusMayFollowAnyOtherAndIsStampedAnew) {
  // Has to stay alive for the whole test, since the expected stamps are counted from its start at
  // midnight on 1 March 2023.
  core::FixedClock clock(core::Timestamp(sys_days(std::chrono::year(2023) / 3 / 1)));
  HttpResponse reply = set_status("acme", {{"status", "closed"}, {"note", " klaar "}});
  EXPECT_EQ(reply.body,
            R"({"status":"updated","id":"acme","workflow_status":"closed","workflow_status_at":"2023-03-01T00:00:00+00:00"})");
  // The note keeps its blanks, unlike the trimmed members of a company update.
  EXPECT_EQ(acme(), "closed|2023-03-01T00:00:00+00:00|bea| klaar ");

  // The stamp shows a fraction only when there is one: 00:00:00 before, 00:00:01.500 now and
  // 00:00:02.500 after the next second.
  clock.advance(std::chrono::milliseconds(1500));
  // The body may also be an array, with the members taken by position: the status first, then the
  // note.
  reply = set_status("acme", Json::array({"intake", nullptr}));
  EXPECT_EQ(acme(), "intake|2023-03-01T00:00:01.500+00:00|bea|-") << "a change without a note clears it";
  clock.advance(std::chrono::seconds(1));
  set_status("acme", {{"status", "intake"}, {"note", ""}}, as("boss"));
  EXPECT_EQ(acme(), "intake|2023-03-01T00:00:02.500+00:00|boss|") << "the same status again: a new stamp";
  // The user stands in the details, since the audit rows read here are those without a user_id.
  // The note is not recorded.
  EXPECT_EQ(handler_audit_rows(),
            (std::vector<std::string>{R"(acme|workflow_status_change|acme|status=closed by=Some("bea"))",
                                      R"(acme|workflow_status_change|acme|status=intake by=Some("bea"))",
                                      R"(acme|workflow_status_change|acme|status=intake by=Some("boss"))"}));
  // With closed and intake above, these make eight accepted statuses. None needs a certain status
  // before it.
  for (const std::string_view status : {"active", "awaiting_data", "in_progress", "ready_for_review", "approved",
                                        "submitted"}) {
    EXPECT_EQ(set_status("acme", {{"status", status}}).status, 200) << status;
  }
}

TEST_F(CompanyWorkflow, Refusals) {
  struct Case {
    std::string id;
    Json body;
    HeaderList headers;
    std::string outcome;  // "<status> <error_key> <error_params>"
  };
  // The status is compared exactly, so a capital or a blank at the end makes it invalid. Otto is
  // the one who succeeds, which shows that rights in acme are enough without any in "default". His
  // line has two blanks because the key between them is empty.
  const std::vector<Case> cases = {
      {"acme", {{"status", "Intake"}}, as("bea"), R"(400 error.workflow.invalid_status {"status":"Intake"})"},
      {"acme", {{"status", "intake "}}, as("bea"), R"(400 error.workflow.invalid_status {"status":"intake "})"},
      {"acme", {{"status", "intake"}}, as("kees"), "400 error.permission_denied {}"},  // a client
      {"acme", {{"status", "intake"}}, as("otto"), "200  null"},
      {"default", {{"status", "intake"}}, as("bea"), "400 error.permission_denied {}"},
      {"nope", {{"status", "intake"}}, as("boss"), R"(404 error.not_found {"entity":"Company","id":"nope"})"},
      {"acme", {{"status", "intake"}}, kAcmeKey, "400 error.unauthorized {}"},
      {"acme", {{"note", "x"}}, as("bea"), "422  null"},
  };
  for (const Case& c : cases) {
    // Otto's request changes the status, so each case is put back to the same start.
    storage::execute(*db.storage.acquire(), "UPDATE companies SET workflow_status = 'active' WHERE id = 'acme'");
    const HttpResponse reply = set_status(c.id, c.body, c.headers);
    const Json body = body_of(reply);
    const std::string outcome = std::to_string(reply.status) + " " +
                                (body.is_object() ? body.value("error_key", "") : "") + " " +
                                (body.is_object() && body.contains("error_params") ? body["error_params"].dump()
                                                                                    : "null");
    EXPECT_EQ(outcome, c.outcome) << c.id << " " << c.body.dump();
  }
  // Kept out of the table because only the status is checked here.
  EXPECT_EQ(set_status("acme", {{"status", "intake"}}, as("rita")).status, 403) << "read-only: the layer refuses";
}

TEST_F(CompanyWorkflow, SingleUserModeWithoutASession) {
  start(true);
  // The same key without a session was refused with 400 in the test before. Here it is accepted,
  // and the checks below need that change.
  ASSERT_EQ(set_status("acme", {{"status", "intake"}}, kAcmeKey).status, 200);
  // Time is not held still in this test, so only the seven characters before the stamp are
  // compared.
  EXPECT_EQ(acme().substr(0, 7), "intake|");
  EXPECT_EQ(text("SELECT IFNULL(workflow_status_by, 'NULL') FROM companies WHERE id = 'acme'"), "NULL");
  // Without a user the details say None, matching the NULL in the column.
  EXPECT_EQ(handler_audit_rows(), std::vector<std::string>{"acme|workflow_status_change|acme|status=intake by=None"});
}

}  // namespace
}  // namespace brevanto::testing
