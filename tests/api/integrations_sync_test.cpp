/*
 * Drives integration syncs against a scripted provider and checks what they leave in the database
 * and the log. A test inserts integration rows, sets the shared script (outcome, error, drafts),
 * runs a sync directly or through the background loop, and then reads the rows back with SQL. The
 * script keeps its values between syncs, so a case has to overwrite or clear what the one before
 * it set. Tests that depend on the current time put a FixedClock at kNow first, since both the
 * stored sync time and the choice of due integrations follow from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/log_capture.h"
#include "app/logging.h"
#include "app/loops.h"
#include "core/clock.h"
#include "integration_runs/sync.h"
#include "integrations/log.h"
#include "integrations_engine_stack.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;
using integration_runs::list_due;
using integration_runs::sync_integration;
using integrations::IntegrationError;
using Kind = IntegrationError::Kind;

// The stored times in the due tests are worked out from this instant: 15 minutes earlier,
// 11:45:00, is the edge at which an integration becomes due.
const core::Timestamp kNow = core::parse_rfc3339("2026-05-01T12:00:00Z").value();

class SyncRun : public IntegrationsEngine {
 protected:
  // The column name is spliced into the SQL because an identifier cannot be a bound parameter. A
  // NULL column reads as nullopt, which is how a cleared error is recognised.
  std::optional<std::string> column(const std::string& integration, const std::string& name) const {
    return text("SELECT " + name + " FROM integrations WHERE id = '" + integration + "'");
  }
  // Folds the run row into one string so that a single comparison covers it, as in
  // "ok|3|NULL|scheduled|1". IFNULL is needed because || with a NULL operand makes the whole
  // string NULL, which would then read as "none". The last part is 1 when the run did not finish
  // before it started.
  std::string run_row(const std::string& integration) const {
    return text("SELECT status || '|' || events_processed || '|' || IFNULL(error, 'NULL') || '|' || trigger || '|' || "
                "(started_at <= finished_at) FROM integration_runs WHERE integration_id = '" +
                integration + "'")
        .value_or("none");
  }
  std::int64_t audit_rows(const std::string& integration) const {
    return count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.sync' AND entity_type = 'integration' "
                 "AND entity_id = '" + integration + "'");
  }
  std::int64_t runs() const { return count("SELECT COUNT(*) FROM integration_runs"); }
};

TEST_F(SyncRun, TheRunIsRecordedOnTheIntegrationTheRunRowAndTheAudit) {
  core::FixedClock clock(kNow);
  struct Case {
    std::string name;
    integrations::SyncOutcome outcome;
    // When set, the provider throws this instead of returning the outcome.
    std::optional<IntegrationError> error;
    std::string status;
    // nullopt expects the error stored before the run to be gone afterwards.
    std::optional<std::string> error_key;
    std::optional<std::string> cursor;  // after the run (stored cursor "c1" before)
    std::string run;
    std::string details;
  };
  // "ok" moves the cursor from c1 to c2. "quiet" has zero events and no new cursor, so its status
  // is no_changes and c1 stays. "down" also keeps c1, so a later sync starts again from the same
  // point.
  const std::vector<Case> cases = {
      {"ok", {3, 1, "c2", std::nullopt}, std::nullopt, "ok", std::nullopt, "c2", "ok|3|NULL|scheduled|1",
       "outcome=ok, events=3"},
      {"quiet", {0, 0, std::nullopt, "integrations.psd2.no_active_consent"}, std::nullopt, "no_changes", std::nullopt,
       "c1", "no_changes|0|NULL|scheduled|1", "outcome=no_changes, events=0"},
      {"down", {}, IntegrationError(Kind::Network, "connect to 10.0.0.1 refused"), "error",
       "error.integrations.network", "c1", "error|0|error.integrations.network|scheduled|1",
       "outcome=error, events=0, error=error.integrations.network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old error and cursor are planted on purpose: without them, a cleared error or a kept
    // cursor would look the same as a column that was never written.
    add_integration({.id = c.name, .last_cursor = "c1", .last_sync_error = "error.integrations.provider"});
    script->outcome = c.outcome;
    script->error = c.error;
    LogCapture capture(integrations::log());
    try {
      // A failed sync is expected to record its run and then still throw, so the row checks below
      // the try block apply to both paths.
      const integrations::SyncOutcome outcome = sync_integration(*context, c.name, "acme", "scheduled");
      EXPECT_FALSE(c.error);
      EXPECT_EQ(outcome, c.outcome);
    } catch (const IntegrationError& e) {
      // Fatal, because an error in a case that expects none makes the remaining checks pointless.
      ASSERT_TRUE(c.error);
      EXPECT_EQ(e.kind(), Kind::Network);
    }
    EXPECT_EQ(column(c.name, "last_sync_status"), c.status);
    EXPECT_EQ(column(c.name, "last_sync_error"), c.error_key);
    EXPECT_EQ(column(c.name, "last_cursor"), c.cursor);
    // The stored form spells UTC as +00:00, not as the Z used in kNow; the comparison is on text,
    // so the spelling matters.
    EXPECT_EQ(column(c.name, "last_sync_at"), "2026-05-01T12:00:00+00:00");
    EXPECT_EQ(run_row(c.name), c.run);
    EXPECT_EQ(audit_rows(c.name), 1);
    EXPECT_EQ(text("SELECT details FROM audit_log WHERE entity_id = '" + c.name + "'"), c.details);
    if (c.error) {
      // The connection detail is expected in the log, while the integration, run and audit rows
      // carry just the error key.
      EXPECT_NE(capture.text().find("sync down (standin) failed: network error: connect to 10.0.0.1 refused"),
                std::string::npos)
          << capture.text();
    }
  }
  // The provider saw the decrypted credentials; nothing stored or logged holds them.
  ASSERT_EQ(script->credentials_seen.size(), 3u);
  EXPECT_EQ(script->credentials_seen[0], R"({"client_id":"cid-7f3a","secret":"s3cr3t-value"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE CAST(credentials_encrypted AS TEXT) LIKE '%s3cr3t%'"), 0);

  // A manual run has its run row but no audit row of its own.
  script->error.reset();
  script->outcome = cases[0].outcome;
  add_integration({.id = "by-hand"});
  sync_integration(*context, "by-hand", "acme", "manual");
  EXPECT_EQ(run_row("by-hand"), "ok|3|NULL|manual|1");
  EXPECT_EQ(audit_rows("by-hand"), 0);
}

// Both triggers are tried, since a scheduled run would otherwise be the one to add an audit row.
TEST_F(SyncRun, RunsRefusedBeforeTheProviderWriteNothing) {
  add_integration({.id = "off", .enabled = 0});
  add_integration({.id = "gone", .provider = "nobody"});
  // This row exists but belongs to another company. Asked for as acme, it must give the same
  // NotFound as "missing", an id with no row.
  add_integration({.id = "theirs", .company = "beta"});
  struct Case {
    std::string id;
    Kind kind;
    std::string detail;
  };
  const std::vector<Case> cases = {{"off", Kind::Config, "integration disabled"},
                                   {"gone", Kind::UnknownProvider, "nobody"},
                                   {"theirs", Kind::NotFound, "theirs"},
                                   {"missing", Kind::NotFound, "missing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (const char* trigger : {"manual", "scheduled"}) {
      try {
        sync_integration(*context, c.id, "acme", trigger);
        // Non-fatal, so the remaining triggers and cases still run.
        ADD_FAILURE() << "ran";
      } catch (const IntegrationError& e) {
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.detail(), c.detail);
      }
    }
  }
  // The script notes credentials when the provider runs, so an empty list shows that the refusals
  // came before it.
  EXPECT_TRUE(script->credentials_seen.empty());
  EXPECT_EQ(runs(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.sync'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE last_sync_at IS NOT NULL"), 0);
}

TEST_F(SyncRun, AutoConfirmBooksTheDraftsItsModeAllows) {
  struct Case {
    std::string mode;
    std::vector<std::string> booked;  // of high, medium, low, none, null
  };
  // "Always" with a capital books nothing: the mode is matched by exact case. The confidences
  // "none" and NULL stay for review even under "always".
  const std::vector<Case> cases = {{"always", {"high", "medium", "low"}}, {"green_only", {"high"}},
                                   {"Always", {}}, {"never", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string integration = "auto-" + c.mode;
    add_integration({.id = integration, .config_json = R"({"auto_confirm_mode":")" + c.mode + R"("})"});
    // Drafts of the previous mode would otherwise be delivered again. The ids carry the
    // integration id, as in "auto-always-high", to keep them distinct between modes.
    script->drafts.clear();
    for (const char* confidence : {"high", "medium", "low", "none", "null"}) {
      // "null" stands for a draft without a stored confidence, as opposed to the literal word
      // "none".
      std::optional<std::string> stored;
      if (std::string(confidence) != "null") stored = confidence;
      script->drafts.push_back({integration + "-" + confidence, stored, std::nullopt});
    }
    script->outcome = {5, 0, std::nullopt, std::nullopt};
    // Taken before the sync as the base for the number check. IFNULL covers a company without
    // transactions: from 0, the three bookings of "always" must get 1, 2 and 3, and "green_only"
    // then starts from 3 and gets 4.
    const std::int64_t before = count("SELECT IFNULL(MAX(id), 0) FROM transactions WHERE company_id = 'acme'");
    sync_integration(*context, integration, "acme", "manual");
    std::vector<std::int64_t> numbers;
    for (const char* confidence : {"high", "medium", "low", "none", "null"}) {
      const std::string draft = integration + "-" + confidence;
      const bool booked = std::find(c.booked.begin(), c.booked.end(), confidence) != c.booked.end();
      EXPECT_EQ(draft_status(draft), booked ? "auto_booked" : "pending_review") << draft;
      if (!booked) continue;
      // The booking is in the books, dated as proposed.
      const std::optional<std::string> id =
          text("SELECT transaction_id FROM integration_events WHERE id = '" + draft + "'");
      ASSERT_TRUE(id);
      numbers.push_back(std::stoll(*id));
      const Json stored = body_of(get("/api/v1/transactions/get?company_id=acme&id=" + *id));
      EXPECT_EQ(stored["journal_id"], "MEMO");
      EXPECT_EQ(stored["fiscal_year"], 2024);
      EXPECT_EQ(stored["period_number"], 3);
    }
    // Under the company's next numbers, one each.
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], before + 1 + static_cast<std::int64_t>(i));
  }
}

TEST_F(SyncRun, ADraftThatCannotBeBookedIsSkippedWithOneWarning) {
  add_integration({.id = "int-1"});
  add_integration({.id = "no-journal", .journal = std::nullopt});
  // The draft with the unresolved issue sits in the middle, so that c shows the run carrying on
  // after a failure.
  script->drafts = {{"a", "high", std::nullopt},
                    {"b", "high",
                     proposal("2024-03-15", "121.00", "121.00", {"integrations.draft.issue.revenue_missing"})},
                    {"c", "high", std::nullopt}};
  script->outcome = {3, 0, std::nullopt, std::nullopt};
  LogCapture capture(integrations::log());
  sync_integration(*context, "int-1", "acme", "manual");
  EXPECT_EQ(draft_status("a"), "auto_booked");
  EXPECT_EQ(draft_status("b"), "pending_review");
  EXPECT_EQ(draft_status("c"), "auto_booked");
  const std::string log = capture.text();
  EXPECT_NE(log.find("auto-confirm: draft b for integration int-1 failed: config invalid: suggestion has unresolved "
                     "issues: integrations.draft.issue.revenue_missing"),
            std::string::npos)
      << log;
  // A successful draft gets no line of its own; it is counted in the closing line, here 2 of 3.
  EXPECT_EQ(log.find("auto-confirm: draft a"), std::string::npos);
  EXPECT_NE(log.find("auto-confirmed 2 drafts for integration int-1"), std::string::npos) << log;

  // Without a sync journal nothing is tried, and nothing is said.
  script->drafts = {{"d", "high", std::nullopt}};
  LogCapture quiet(integrations::log());
  sync_integration(*context, "no-journal", "acme", "manual");
  EXPECT_EQ(draft_status("d"), "pending_review");
  EXPECT_EQ(quiet.text().find("auto-confirm"), std::string::npos) << quiet.text();
}

TEST_F(SyncRun, ListDueKeepsTheDueOnesAndSkipsABrokenRow) {
  core::FixedClock clock(kNow);
  add_integration({.id = "never"});
  // A stored time that cannot be read counts as due, so such a row does not stay unsynced for
  // good.
  add_integration({.id = "word", .last_sync_at = "yesterday"});
  // 14 minutes 59 seconds old, one second short of due; the next row is exactly 15 minutes old and
  // is due, so the edge is inclusive.
  add_integration({.id = "almost", .last_sync_at = "2026-05-01T11:45:01+00:00"});
  add_integration({.id = "exactly", .last_sync_at = "2026-05-01T11:45:00+00:00"});
  add_integration({.id = "blank", .last_sync_at = "2026-05-01 11:00:00+00:00"});
  // A sync time in the future is not due.
  add_integration({.id = "ahead", .last_sync_at = "2026-05-01T13:00:00+00:00"});
  add_integration({.id = "off", .enabled = 0});
  add_integration({.id = "broken", .config_json = "{not json"});
  add_integration({.id = "beta-one", .company = "beta"});
  LogCapture capture(integrations::log());
  std::vector<std::string> due;
  // No company is passed, so beta-one must come back as well.
  for (const integrations::Integration& integration : list_due(db.storage)) due.push_back(integration.id);
  std::sort(due.begin(), due.end());
  EXPECT_EQ(due, (std::vector<std::string>{"beta-one", "blank", "exactly", "never", "word"}));
  EXPECT_NE(capture.text().find("list_due: integration broken skipped: config invalid: config_json parse: "),
            std::string::npos)
      << capture.text();
}

TEST_F(SyncRun, TheLoopSyncsTheDueIntegrationsOfEveryCompany) {
  core::FixedClock clock(kNow);
  add_integration({.id = "broken", .config_json = "{not json"});
  add_integration({.id = "beta-one", .company = "beta", .journal = std::nullopt});
  add_integration({.id = "failing", .journal = std::nullopt, .last_sync_at = "2026-05-01T11:00:00+00:00"});
  // The error is limited to "failing", so beta-one succeeds in the same round and one failure is
  // shown not to stop the others.
  script->error = IntegrationError(Kind::Provider, "HTTP 503");
  script->error_only_for = "failing";
  LogCapture loop_log(app::log());
  LogCapture engine_log(integrations::log());
  {
    // The captures and the clock are declared before this block, so they outlive the thread. The
    // short waits may let several rounds pass before the stop, which is why the run count below
    // also proves that nothing is synced twice.
    std::jthread loop([&](std::stop_token stop) { app::integrations_loop(*context, stop, {5ms, 5ms}); });
    // An upper bound for a loop that never gets there; normally the wait ends as soon as two run
    // rows exist.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (runs() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }  // stops the loop and waits for it
  // Once synced at the fixed time, neither is due again: one run each.
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(audit_rows("beta-one"), 1);
  EXPECT_EQ(audit_rows("failing"), 1);
  const std::string log = loop_log.text();
  // The broken row is dropped by list_due and is not in the count.
  EXPECT_NE(log.find("integrations_loop: 2 integratie(s) due voor sync"), std::string::npos) << log;
  EXPECT_NE(log.find("integrations_loop: sync failing (standin) failed: provider returned error: HTTP 503"),
            std::string::npos)
      << log;
  EXPECT_NE(engine_log.text().find("list_due: integration broken skipped"), std::string::npos);
}

// The loop test passes its own 5 ms waits, so the real schedule is pinned here.
TEST(IntegrationsLoop, RunsAfterTheOtherLoopsOnItsSchedule) {
  EXPECT_EQ(app::kIntegrationsSchedule.first_wait, 60s);
  EXPECT_EQ(app::kIntegrationsSchedule.between_rounds, 300s);
}

}  // namespace
}  // namespace brevanto::testing
