// The journals of a company over HTTP: list, create (behind the approval gate for master
// data), update and delete, with the journal.manage right.

#include <gtest/gtest.h>

#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// Adds one request helper and one body builder to the shared stack. The tests lean on two journals
// the company "acme" starts with, MEMO and VERK, so expected row counts are figured from two.
class JournalsTest : public JournalsStack {
 protected:
  // The query names "acme" even when the body names another company, which lets a test set the two
  // against each other. Pass other headers to send the same request as a user with fewer rights.
  HttpResponse create(const Json& journal, const HeaderList& headers = as("boss")) {
    return send("POST", "/api/v1/journals?company_id=acme", journal, headers);
  }
  // The description is made from the id, so "KAS" gives "Dagboek KAS". The payload expected of a
  // held creation spells that text out, so a change here breaks it.
  static Json journal(const std::string& id, const std::string& type = "Bank",
                      const std::string& company = "acme") {
    return {{"company_id", company}, {"id", id}, {"description", "Dagboek " + id}, {"journal_type", type}};
  }
};

TEST_F(JournalsTest, ListsTheCompanysJournalsById) {
  EXPECT_EQ(get("/api/v1/journals?company_id=beta").body, "[]");
  EXPECT_EQ(get("/api/v1/journals?company_id=acme").body,
            R"([{"company_id":"acme","id":"MEMO","description":"Memoriaal","journal_type":"Memorial"},)"
            R"({"company_id":"acme","id":"VERK","description":"Verkoop","journal_type":"Sales"}])");
  // A parameter given twice is refused even when both values are equal.
  EXPECT_EQ(get("/api/v1/journals?company_id=acme&company_id=acme").status, 400);
}

TEST_F(JournalsTest, CreatesInTheRequestsCompanyWhateverTheBodySays) {
  // The body says "beta" while the query says "acme"; the two counts below show which one decided
  // where the row went.
  const HttpResponse reply = create(journal("BANK", "Bank", "beta"));
  EXPECT_EQ(reply.body, R"({"status":"created","id":"BANK"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme' AND id = 'BANK'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'beta'"), 0);
  // With no approval rule in place a creation leaves no change record at all, unlike one that
  // passes under a soft rule.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_changes"), 0);

  // This body names "acme" where the first named "beta", yet it meets the same row, because both
  // were stored under the query's company.
  const HttpResponse again = create(journal("BANK"));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(error_of(again), "error.already_exists / Record already exists");
  EXPECT_EQ(create(journal("", "Cash")).status, 200);  // only the shape is checked
}

TEST_F(JournalsTest, WritesNeedTheJournalRight) {
  // A missing right answers 400 with the key standing in for the message too, while a read-only
  // user gets 403 further down.
  const HttpResponse refused = create(journal("KAS"), as("ada"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_of(refused), "error.permission_denied / error.permission_denied");
  EXPECT_EQ(send("PUT", "/api/v1/journals/update?company_id=acme", journal("MEMO"), as("ada")).status, 400);
  EXPECT_EQ(client().send("DELETE", "/api/v1/journals/delete?company_id=acme&id=VERK", as("ada")).status, 400);
  EXPECT_EQ(create(journal("KAS"), as("rita")).status, 403);  // read-only: refused by the frame
  EXPECT_EQ(create(journal("KAS"), as("bea")).status, 200);
  // Two journals at the start plus the KAS that bea made. It also shows that ada's refused
  // deletion left VERK in place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'"), 3);
}

TEST_F(JournalsTest, AHardEntityRuleHoldsTheCreation) {
  // Of these four rules two match a journal's creation: "any" and "create". The other two differ
  // in operation or in entity type and are hard, so a wrong match would show up in the list of
  // requests below.
  add_rule("r-any", R"({"type":"entity_change","entity_type":"journal","operation":"any"})", "hard");
  add_rule("r-create", R"({"type":"entity_change","entity_type":"journal","operation":"create"})", "soft");
  add_rule("r-update", R"({"type":"entity_change","entity_type":"journal","operation":"update"})", "hard");
  add_rule("r-relation", R"({"type":"entity_change","entity_type":"relation","operation":"any"})", "hard");
  // The body again names "beta"; the stored payload must carry "acme", so the company is settled
  // before the change is written down.
  const Json reply = body_of(create(journal("KAS", "Cash", "beta")));
  ASSERT_EQ(reply.value("status", ""), "pending_approval");
  const std::string change = reply["pending_change_id"];
  EXPECT_EQ(change.substr(0, 3), "pc_");
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'KAS'"), 0);
  EXPECT_EQ(text("SELECT status || '|' || entity_type || '|' || operation || '|' || payload_json FROM pending_changes"),
            R"(pending|journal|create|{"company_id":"acme","id":"KAS","description":"Dagboek KAS","journal_type":"Cash"})");
  // One hard rule is enough to hold the creation, but the soft rule that matched gets its request
  // as well. The inner ordered SELECT fixes the order in which group_concat joins the ids.
  EXPECT_EQ(text("SELECT group_concat(rule_id) FROM (SELECT rule_id FROM approval_requests WHERE pending_change_id = '" +
                 change + "' AND transaction_id = 0 ORDER BY rule_id)"),
            "r-any,r-create");

  // Updates and deletions pass no gate.
  EXPECT_EQ(send("PUT", "/api/v1/journals/update?company_id=acme", journal("MEMO", "Opening")).body,
            R"({"status":"updated"})");
  // The hard rule "r-update" is still in force here, and the new type is stored at once all the
  // same.
  EXPECT_EQ(text("SELECT journal_type FROM journals WHERE company_id = 'acme' AND id = 'MEMO'"), "Opening");
}

TEST_F(JournalsTest, OnlySoftRulesLetTheCreationThrough) {
  add_rule("r-soft", R"({"type":"entity_change","entity_type":"journal","operation":"create"})", "soft");
  EXPECT_EQ(create(journal("KAS")).body, R"({"status":"created","id":"KAS"})");
  // A soft rule still leaves a trail: the change is recorded, but already as applied, while its
  // approval request stays pending beside a journal that exists.
  EXPECT_EQ(text("SELECT status FROM pending_changes"), "applied");
  EXPECT_EQ(text("SELECT status FROM approval_requests"), "pending");
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'KAS'"), 1);
}

TEST_F(JournalsTest, AnUpdateOfWhatDoesNotExistAnswersAndADeletionIsNotFound) {
  EXPECT_EQ(send("PUT", "/api/v1/journals/update?company_id=acme", journal("NONE")).body, R"({"status":"updated"})");
  // A deletion without an id and one with an unknown id must give the same answer.
  for (const char* query : {"", "&id=NONE"}) {
    const HttpResponse missing =
        client().send("DELETE", std::string("/api/v1/journals/delete?company_id=acme") + query, as("boss"));
    EXPECT_EQ(missing.status, 404) << query;
    EXPECT_EQ(body_of(missing).value("error_key", ""), "error.not_found") << query;
  }
  EXPECT_EQ(client().send("DELETE", "/api/v1/journals/delete?company_id=acme&id=VERK", as("boss")).body,
            R"({"status":"deleted"})");
  // Two journals less VERK leaves one. Had the update of NONE inserted a row, the count would be
  // two.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'"), 1);
}

TEST_F(JournalsTest, AJournalInUseStays) {
  // The accounts must exist before the bookings use them. The bookings name no journal here and
  // land in MEMO, which is what the refusal below counts.
  add_accounts({"1300", "4000"});
  for (const char* date : {"2024-01-10", "2024-02-10", "2024-03-10"}) {
    book_created(booking(date, {{"4000", "Debit", "1"}, {"1300", "Credit", "1"}}));
  }
  const HttpResponse reply = client().send("DELETE", "/api/v1/journals/delete?company_id=acme&id=MEMO", as("boss"));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(error_of(reply), "error.validation / Cannot delete journal 'MEMO': 3 transactions exist");
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'MEMO'"), 1);
}

TEST_F(JournalsTest, BodiesOfTheWrongShapeAreRefused) {
  // Variant names are matched by case: "bank" is refused where "Bank" is accepted elsewhere.
  const HttpResponse lower = create(journal("KAS", "bank"));
  EXPECT_EQ(lower.status, 422);
  EXPECT_NE(lower.body.find("unknown variant `bank`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, `Cash`, "
                            "`Memorial`"),
            std::string::npos)
      << lower.body;
  Json missing = journal("KAS");
  missing.erase("description");
  EXPECT_NE(create(missing).body.find("missing field `description`"), std::string::npos);
  // Both refused bodies carried the id KAS, so one count covers the two.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'KAS'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
