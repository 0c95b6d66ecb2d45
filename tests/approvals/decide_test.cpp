// The decision use case at service level, without HTTP: who may decide what, and that an
// approved change is carried out once, by the last approval. The replies of the decide route
// are tested in decisions_test.cpp and entity_changes_test.cpp.

#include "approvals/decide.h"

#include <gtest/gtest.h>

#include "approvals/entity.h"
#include "core/error.h"
#include "stack.h"

namespace brevanto::testing {
namespace {

using Kind = core::DomainError::Kind;

// Matches only the creation of a journal, the change that the last test submits.
const Json kJournalCreation = {{"type", "entity_change"}, {"entity_type", "journal"}, {"operation", "create"}};

// Calls the use case directly with a user id, so no session or API key plays a part. Refusals
// arrive as DomainError; outcome turns them into text so that a test can compare refusals and
// decisions alike.
class DecideRequest : public ApprovalsStack {
 protected:
  std::string decide_as(const std::string& user, const std::string& request, const std::string& decision = "approve") {
    return approvals::decide_request(storage(), "acme", request, decision, std::nullopt, user);
  }
  // "<kind> <text>" of the refusal, or "decided <status>".
  std::string outcome(const std::string& user, const std::string& request, const std::string& decision = "approve") {
    // Only DomainError is turned into text; another exception escapes and fails the test.
    try {
      return "decided " + decide_as(user, request, decision);
    } catch (const core::DomainError& e) {
      return std::string(core::to_string(e.kind())) + " " + e.text();
    }
  }
  // Rowid order is the order of insertion, so the first id belongs to the rule that was evaluated
  // first.
  std::vector<std::string> request_ids() {
    std::vector<std::string> ids;
    storage::query(*storage().acquire(), "SELECT id FROM approval_requests ORDER BY rowid",
                   [&](const storage::Row& row) { ids.push_back(row.text("id")); });
    return ids;
  }
};

// Tries a misspelt decision, a user outside the group, an empty user and an unknown request in
// turn against one pending request, which must survive all of them.
TEST_F(DecideRequest, RefusalsLeaveTheRequestPending) {
  create_rule("memo", kMemo, "grp_ctrl", "hard");
  book(make_booking("acme", "2024-03-01", {debit("4000", "10"), credit("1300", "10")}, "Laptop", "MEMO"));
  const std::string request = request_ids().at(0);
  // The decision word is case-sensitive: "Approve" is refused although anna may approve.
  const std::string refused_text = outcome("anna", request, "Approve");
  EXPECT_TRUE(refused_text.ends_with("error.approval.decision_invalid")) << refused_text;
  EXPECT_TRUE(outcome("dirk", request).ends_with("error.approval.group_mismatch"));
  EXPECT_TRUE(outcome("", request).ends_with("error.approval.group_mismatch"));
  // Caught here instead of through outcome because the kind of the error is what matters, not its
  // text.
  try {
    decide_as("anna", "apr_none");
    ADD_FAILURE() << "an unknown request was decided";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), Kind::NotFound);
  }
  EXPECT_EQ(text("SELECT status FROM approval_requests"), "pending");
}

TEST_F(DecideRequest, ADecidedRequestIsNeverDecidedAgain) {
  create_rule("memo", kMemo, "grp_ctrl", "hard");
  const HttpResponse booked =
      book(make_booking("acme", "2024-03-01", {debit("4000", "10"), credit("1300", "10")}, "Laptop", "MEMO"));
  const std::int64_t id = body_of(booked)["id"];
  const std::string request = request_ids().at(0);
  EXPECT_EQ(decide_as("anna", request, "reject"), "rejected");
  // Both words are tried, so neither repeating the rejection nor reversing it gets through.
  for (const char* decision : {"approve", "reject"}) {
    const std::string refusal = outcome("carl", request, decision);
    EXPECT_TRUE(refusal.ends_with(" error.approval.already_decided")) << refusal;
  }
  // The refused attempts by carl must not replace anna as the one who decided.
  EXPECT_EQ(text("SELECT status || '|' || decided_by FROM approval_requests"), "rejected|anna");
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id)), 0);
}

// Two hard rules match one change, which gives one pending change with two requests. The first
// approval leaves the change pending and creates no journal; the second applies it, and its user
// is recorded as the decider of the change.
TEST_F(DecideRequest, AnApprovedChangeIsCarriedOutOnceByTheLastApproval) {
  create_rule("a", kJournalCreation, "grp_ctrl", "hard");
  create_rule("b", kJournalCreation, "grp_dir", "hard");
  // A creation has no existing entity to name, hence the empty entity id. The JSON text is the
  // change that is carried out later.
  approvals::gate_entity_change(storage(), "acme", "journal", "create", std::nullopt,
                                R"({"company_id":"acme","id":"BANK","description":"Bank","journal_type":"Bank"})",
                                std::nullopt);
  const std::vector<std::string> ids = request_ids();
  ASSERT_EQ(ids.size(), 2u);
  const std::string journals = "SELECT COUNT(*) FROM journals WHERE company_id = 'acme' AND id = 'BANK'";

  EXPECT_EQ(decide_as("anna", ids[0]), "approved");
  EXPECT_EQ(text("SELECT status FROM pending_changes"), "pending");
  EXPECT_EQ(count(journals), 0);

  EXPECT_EQ(decide_as("dirk", ids[1]), "approved");
  EXPECT_EQ(text("SELECT status || '|' || decided_by FROM pending_changes"), "applied|dirk");
  EXPECT_EQ(count(journals), 1);

  // Neither approval can be given again, so nothing is carried out a second time.
  EXPECT_TRUE(outcome("carl", ids[0]).ends_with("error.approval.already_decided"));
  EXPECT_TRUE(outcome("carl", ids[1]).ends_with("error.approval.already_decided"));
  EXPECT_EQ(text("SELECT status || '|' || decided_by FROM pending_changes"), "applied|dirk");
  // Still one journal: the late attempts did not carry the change out again.
  EXPECT_EQ(count(journals), 1);
}

}  // namespace
}  // namespace brevanto::testing
