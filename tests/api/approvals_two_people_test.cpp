// An approval is a second person's check. In a company made at run time, with a hard rule
// "over 900.00, approver group Boekhouder": bea, a Boekhouder, books 950.00 and it is held; her
// own decision is refused and the request waits, another Boekhouder's is taken and posts it.
// Whoever changes the booking asks anew. A held change of master data likewise waits for
// another member of the rule's group than the one who asked for it.

#include <gtest/gtest.h>

#include <string>

#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

constexpr const char* kCompany = "klant";
const std::string kQuery = std::string("?company_id=") + kCompany;

class TwoPeople : public JournalsStack {
 protected:
  // boss makes the company; bea and cas are its Boekhouders, anna a second administrator.
  TwoPeople() {
    create_company_as_boss(client(), kCompany, "Klant BV");
    add_journal_as_boss(client(), kCompany, "MEMO");
    add_accounts_as_boss(client(), kCompany, {"1100", "4000"});
    const auto& s = db.storage;
    for (const char* user : {"cas", "anna"}) {
      testing::add_user(s, user);
      add_session(s, std::string("s-") + user, user);
    }
    for (const char* user : {"bea", "cas", "anna"}) link_company(s, user, kCompany);
    join_group(s, "bea", kCompany, "Boekhouder");
    join_group(s, "cas", kCompany, "Boekhouder");
    join_group(s, "anna", kCompany, "Admin");
  }

  void add_rule(const Json& trigger, const std::string& group) const {
    const HttpResponse made = send("POST", "/api/v1/approvals/rules/create" + kQuery,
                                   {{"company_id", kCompany},
                                    {"name", "Vier ogen"},
                                    {"trigger", trigger},
                                    {"approver_group_id", group_of(kCompany, group)},
                                    {"mode", "hard"}});
    ASSERT_EQ(made.status, 200) << made.body;
  }
  static Json entry(const std::string& amount) {
    Json body = booking("2025-03-15", {{"4000", "Debit", amount}, {"1100", "Credit", amount}}, "Inventaris");
    body["company_id"] = kCompany;
    return body;
  }
  // "<status> <error_key or status>" of a decision.
  std::string decide(const std::string& request, const std::string& decision, const std::string& user) const {
    const HttpResponse reply = send("POST", "/api/v1/approvals/decide" + kQuery,
                                    {{"company_id", kCompany}, {"id", request}, {"decision", decision}}, as(user));
    const Json body = body_of(reply);
    return std::to_string(reply.status) + " " + body.value("error_key", body.value("status", ""));
  }
  std::string pending_request(const std::string& where) const {
    return text("SELECT id FROM approval_requests WHERE company_id = 'klant' AND status = 'pending' AND " + where)
        .value_or("none");
  }
  std::int64_t posted(std::int64_t id) const {
    return count("SELECT is_posted FROM transactions WHERE company_id = 'klant' AND id = " + std::to_string(id));
  }
};

TEST_F(TwoPeople, TheMakerOfAHeldBookingDoesNotDecideItAnotherMemberDoes) {
  add_rule({{"type", "amount_over"}, {"amount", "900.00"}, {"side", "debit"}}, "Boekhouder");
  const HttpResponse booked = book(entry("950.00"), "company_id=klant&force=true", as("bea"));
  ASSERT_EQ(booked.status, 200) << booked.body;
  EXPECT_EQ(body_of(booked)["approval"], Json({{"count", 1}, {"hard_locked", true}}));
  const std::int64_t id = body_of(booked)["id"];
  const std::string request = pending_request("transaction_id = " + std::to_string(id));
  EXPECT_EQ(text("SELECT requested_by FROM approval_requests WHERE id = '" + request + "'"), "bea");

  EXPECT_EQ(decide(request, "approve", "bea"), "403 error.approval.own_request");
  EXPECT_EQ(decide(request, "reject", "bea"), "403 error.approval.own_request");
  EXPECT_EQ(pending_request("transaction_id = " + std::to_string(id)), request) << "the request waits";
  EXPECT_EQ(posted(id), 0);

  EXPECT_EQ(decide(request, "approve", "cas"), "200 approved");
  EXPECT_EQ(posted(id), 1);
  EXPECT_EQ(text("SELECT decided_by FROM approval_requests WHERE id = '" + request + "'"), "cas");

  // cas changes it: the new request is his, and bea decides it.
  Json changed = entry("975.00");
  changed["id"] = id;
  const HttpResponse update = send("PUT", "/api/v1/transactions/update" + kQuery, changed, as("cas"));
  ASSERT_EQ(body_of(update)["approval"], Json({{"count", 1}, {"hard_locked", true}})) << update.body;
  const std::string again = pending_request("transaction_id = " + std::to_string(id));
  EXPECT_EQ(decide(again, "approve", "cas"), "403 error.approval.own_request");
  EXPECT_EQ(decide(again, "approve", "bea"), "200 approved");
  EXPECT_EQ(posted(id), 1);
}

TEST_F(TwoPeople, AHeldChangeOfMasterDataWaitsForAnotherMember) {
  add_rule({{"type", "entity_change"}, {"entity_type", "ledger_account"}, {"operation", "create"}}, "Admin");
  const HttpResponse held = send("POST", "/api/v1/ledger" + kQuery,
                                 {{"company_id", kCompany}, {"id", "0100"}, {"description", "Gebouwen"},
                                  {"account_type", "Balance"}});
  ASSERT_EQ(body_of(held).value("status", ""), "pending_approval") << held.body;
  const std::string change = body_of(held)["pending_change_id"];
  const std::string request = pending_request("pending_change_id = '" + change + "'");

  EXPECT_EQ(decide(request, "approve", "boss"), "403 error.approval.own_request");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'klant' AND id = '0100'"), 0);
  EXPECT_EQ(decide(request, "approve", "anna"), "200 approved");
  EXPECT_EQ(text("SELECT status FROM pending_changes WHERE id = '" + change + "'"), "applied");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'klant' AND id = '0100'"), 1);
}

}  // namespace
}  // namespace brevanto::testing
