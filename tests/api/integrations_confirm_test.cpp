/*
 * Confirms pending integration drafts by calling confirm_integration_event straight on the test
 * database, and checks what that leaves in the transactions, integration_events and
 * approval_requests tables. A test adds drafts in the state it needs to one of the fixture's two
 * integrations and then confirms them. A success must book one transaction and move the draft out
 * of review with it. A refusal or a failure must leave both the books and the draft as they were.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/log_capture.h"
#include "core/error.h"
#include "integration_runs/confirm.h"
#include "integrations/log.h"
#include "integrations_engine_stack.h"

namespace brevanto::testing {
namespace {

using integration_runs::confirm_integration_event;
using integrations::IntegrationError;
using Kind = IntegrationError::Kind;

// int-1 keeps the journal that add_integration gives by default, while int-nojournal has none, so
// a confirmation there without a journal argument has nothing to book to.
class ConfirmDraft : public IntegrationsEngine {
 protected:
  ConfirmDraft() {
    add_integration({.id = "int-1"});
    add_integration({.id = "int-nojournal", .journal = std::nullopt});
  }
};

TEST_F(ConfirmDraft, BooksTheProposalWithTheNextNumberAndMarksTheDraft) {
  // Takes a transaction number first, so that earlier + 1 and earlier + 2 below show the drafts
  // continuing the existing sequence instead of starting their own.
  const std::int64_t earlier =
      book_created(booking("2024-02-01", {{"1100", "Debit", "5.00"}, {"8000", "Credit", "5.00"}}));
  add_draft("d1", "int-1", "pending_review");
  add_draft("d2", "int-1", "pending_review");

  const auto first = confirm_integration_event(db.storage, "d1", "acme", std::nullopt, false);
  EXPECT_EQ(first.draft_id, "d1");
  EXPECT_EQ(first.transaction_id, earlier + 1);
  const std::string target = "/api/v1/transactions/get?company_id=acme&id=" + std::to_string(first.transaction_id);
  const Json stored = body_of(get(target));
  EXPECT_EQ(stored["journal_id"], "MEMO");  // the integration's sync journal
  EXPECT_EQ(stored["fiscal_year"], 2024);
  // The period follows from the proposal's date: 15 March falls in period 3 of 2024.
  EXPECT_EQ(stored["period_number"], 3);
  EXPECT_EQ(stored["date"], "2024-03-15");
  EXPECT_EQ(stored["description"], "Betaling 42");
  ASSERT_EQ(stored["lines"].size(), 2u);
  EXPECT_EQ(stored["lines"][0]["debit_credit"], "Debit");
  EXPECT_EQ(stored["lines"][1]["amount"], "121.00");
  EXPECT_EQ(draft_status("d1"), "confirmed");
  EXPECT_EQ(text("SELECT transaction_id FROM integration_events WHERE id = 'd1'"), std::to_string(earlier + 1));

  // A given journal wins over the integration's; the automatic flag marks "auto_booked".
  const auto second = confirm_integration_event(db.storage, "d2", "acme", "VERK", true);
  EXPECT_EQ(second.transaction_id, earlier + 2);
  EXPECT_EQ(text("SELECT journal_id FROM transactions WHERE id = " + std::to_string(second.transaction_id)), "VERK");
  EXPECT_EQ(draft_status("d2"), "auto_booked");
}

// Runs a table of drafts that must be refused, with the expected kind and detail. All drafts are
// inserted first and the transactions counted after that, so one booking by any case would show in
// the final counts.
TEST_F(ConfirmDraft, RefusalsChangeNothingAndLogTheirDetail) {
  // Closes June 2023 for the last case, whose proposal is dated 2023-06-10.
  close_period("acme", 2023, 6);
  struct Case {
    std::string draft;
    std::optional<std::string> status;
    std::optional<std::string> suggestion;
    Kind kind;
    std::string detail;
    std::string integration = "int-1";
    std::string company = "acme";
  };
  const std::string not_pending = "draft not in pending_review state";
  // Each draft breaks one rule while the rest of it is in order. "beta-draft" exists but belongs
  // to beta, and asking for it as acme gives the same NotFound as an id that does not exist.
  // "zero" has 0 on both sides, so it balances and fails on the amount alone; "unbalanced" sets
  // 121.00 against 120.00.
  const std::vector<Case> cases = {
      {"unknown", "pending_review", proposal(), Kind::NotFound, "unknown-id"},
      {"beta-draft", "pending_review", proposal(), Kind::NotFound, "beta-draft", "int-1", "beta"},
      {"confirmed", "confirmed", proposal(), Kind::Config, not_pending},
      {"rejected", "rejected", proposal(), Kind::Config, not_pending},
      {"auto", "auto_booked", proposal(), Kind::Config, not_pending},
      {"plain", std::nullopt, proposal(), Kind::Config, not_pending},
      {"null-proposal", "pending_review", std::nullopt, Kind::Config, "no valid booking suggestion"},
      {"empty-proposal", "pending_review", "{}", Kind::Config, "no valid booking suggestion"},
      {"no-json", "pending_review", "not json", Kind::Config, "no valid booking suggestion"},
      {"issues", "pending_review",
       proposal("2024-03-15", "121.00", "121.00",
                {"integrations.draft.issue.bank_mollie_missing", "integrations.draft.issue.revenue_missing"}),
       Kind::Config,
       "suggestion has unresolved issues: integrations.draft.issue.bank_mollie_missing, "
       "integrations.draft.issue.revenue_missing"},
      {"no-journal", "pending_review", proposal(), Kind::Config, "no journal configured", "int-nojournal"},
      {"bad-date", "pending_review", proposal("2024-13-01"), Kind::Config, "invalid date 2024-13-01"},
      {"zero", "pending_review", proposal("2024-03-15", "0", "0"), Kind::Config, "zero-amount line"},
      {"unbalanced", "pending_review", proposal("2024-03-15", "121.00", "120.00"), Kind::Config,
       "transaction not balanced"},
      {"closed", "pending_review", proposal("2023-06-10"), Kind::Config, "period closed"},
  };
  for (const Case& c : cases) {
    // "unknown" is never stored; the loop below asks for "unknown-id" in its place.
    if (c.draft != "unknown") add_draft(c.draft, c.integration, c.status, c.suggestion, "high", c.company);
  }
  const std::int64_t before = transactions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draft);
    // A fresh capture per case, so a detail logged by an earlier case cannot satisfy the check;
    // several cases share the same text.
    LogCapture capture(integrations::log());
    try {
      confirm_integration_event(db.storage, c.draft == "unknown" ? "unknown-id" : c.draft, "acme", std::nullopt, false);
      ADD_FAILURE() << "confirmed";
    } catch (const IntegrationError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.detail(), c.detail);
      // The route's answer carries the key only; the detail is in the log.
      const core::DomainError reply = integrations::integration_error_to_api(e);
      EXPECT_EQ(reply.kind(), core::DomainError::Kind::Validation);
      EXPECT_EQ(reply.text(), e.message_key());
      EXPECT_NE(capture.text().find(c.detail), std::string::npos) << capture.text();
    }
    if (c.draft != "unknown") {
      // Compares optionals, so the "plain" draft must still have a NULL status and not an empty
      // one.
      EXPECT_EQ(draft_status(c.draft), c.status);
    }
  }
  EXPECT_EQ(transactions(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events WHERE transaction_id IS NOT NULL"), 0);
}

// Lets a manual and an automatic confirmation race for one draft. Whichever wins, one must book it
// and the other must find it no longer pending. Five rounds with a new draft each give the threads
// more chances to overlap.
TEST_F(ConfirmDraft, TwoConfirmationsAtOnceBookTheDraftOnce) {
  for (int round = 0; round < 5; ++round) {
    const std::string draft = "race-" + std::to_string(round);
    add_draft(draft, "int-1", "pending_review");
    const std::int64_t before = transactions();
    std::atomic<int> succeeded{0};
    std::atomic<int> refused{0};
    // Both threads spin on this flag until the two exist, so the first does not finish before the
    // second has started.
    std::atomic<bool> go{false};
    auto confirm = [&](bool automatic) {
      while (!go.load()) std::this_thread::yield();
      try {
        confirm_integration_event(db.storage, draft, "acme", std::nullopt, automatic);
        ++succeeded;
      } catch (const IntegrationError& e) {
        // Another kind of exception is not caught here and would end the whole program, as it
        // would leave the thread's function.
        EXPECT_EQ(e.detail(), "draft not in pending_review state");
        ++refused;
      }
    };
    {
      // The jthreads join at the end of this block, so the counters and tables below are read
      // after both confirmations are over.
      std::jthread person(confirm, false);
      std::jthread automatic(confirm, true);
      go = true;
    }
    EXPECT_EQ(succeeded.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(transactions(), before + 1);
    // The draft must point at the newest transaction, the one this round's winner made.
    EXPECT_EQ(text("SELECT transaction_id FROM integration_events WHERE id = '" + draft + "'"),
              text("SELECT MAX(id) FROM transactions WHERE company_id = 'acme'"));
  }
}

// A hard rule on MEMO, the journal int-1 books to, does not refuse the confirmation: the
// transaction is stored unposted with a pending approval request, and the draft still counts as
// confirmed.
TEST_F(ConfirmDraft, AHardRuleHoldsTheBookingWithItsPendingRequest) {
  add_rule("hold-memo", R"({"type":"journal","journal_id":"MEMO"})", "hard");
  add_draft("d1", "int-1", "pending_review");
  const auto confirmed = confirm_integration_event(db.storage, "d1", "acme", std::nullopt, false);
  const std::string id = std::to_string(confirmed.transaction_id);
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE company_id = 'acme' AND id = " + id), 0);
  EXPECT_EQ(text("SELECT status FROM approval_requests WHERE transaction_id = " + id), "pending");
  EXPECT_EQ(draft_status("d1"), "confirmed");
}

TEST_F(ConfirmDraft, AGateThatFailsRollsTheBookingBack) {
  add_rule("hold-memo", R"({"type":"journal","journal_id":"MEMO"})", "hard");
  // Without this table the pending request of the previous test cannot be written, so the
  // confirmation fails inside the approval step. The transaction and the draft's new status must
  // then both be undone.
  storage::execute(*db.storage.acquire(), "ALTER TABLE approval_requests RENAME TO approval_requests_gone");
  add_draft("d1", "int-1", "pending_review");
  const std::int64_t before = transactions();
  try {
    confirm_integration_event(db.storage, "d1", "acme", std::nullopt, false);
    ADD_FAILURE() << "confirmed";
  } catch (const IntegrationError& e) {
    EXPECT_EQ(e.kind(), Kind::Storage) << e.what();
  }
  EXPECT_EQ(transactions(), before);
  EXPECT_EQ(draft_status("d1"), "pending_review");
}

}  // namespace
}  // namespace brevanto::testing
