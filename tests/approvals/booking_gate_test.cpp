/*
 * Books transactions through the API and checks what the approval gate and the booking checks do
 * with them. A matching rule opens a request beside the booking; a hard one also keeps the booking
 * unposted, so balances leave it out until it is approved. The checks only add warnings to the
 * reply. The last two tests make the insert of a request fail through a database trigger, once
 * within a posting and once when the gate is called on a stored booking, to show that no partial
 * result remains.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "approvals/engine.h"
#include "api/log.h"
#include "core/error.h"
#include "ledger/store.h"
#include "stack.h"
#include "app/log_capture.h"
#include "vat/store.h"

namespace brevanto::testing {
namespace {

// Matches the default memo of 1500.00 and not one of 200.00.
const Json kOver1000 = {{"type", "amount_over"}, {"amount", "1000"}, {"side", "debit"}};

// The same amount is debited on 4000 and credited on 1300, so the booking balances whatever amount
// is passed.
core::Transaction memo(const std::string& amount = "1500.00", const std::string& description = "Laptop") {
  return make_booking("acme", "2024-03-01", {debit("4000", amount), credit("1300", amount)}, description, "MEMO");
}

class BookingGate : public ApprovalsStack {
 protected:
  Json book_ok(const core::Transaction& tx) {
    const HttpResponse r = book(tx);
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r);
  }
  std::int64_t is_posted(std::int64_t id) {
    return count("SELECT is_posted FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id));
  }
  // Lists the requests in the order they were inserted, as "mode:group:status" joined by commas.
  // With no requests group_concat yields NULL, which becomes the empty string.
  std::string modes_of(std::int64_t id) {
    return text("SELECT group_concat(mode || ':' || required_group_id || ':' || status, ',') FROM "
                "(SELECT * FROM approval_requests WHERE transaction_id = " +
                std::to_string(id) + " ORDER BY rowid)")
        .value_or("");
  }
};

// Each case books the same memo under its own rules. A disabled rule and a rule for another
// journal open nothing, soft rules open requests but leave the booking posted, and one hard rule
// among them is enough to hold it: soft plus hard gives count 2, hard_locked true and is_posted 0.
TEST_F(BookingGate, RulesDecideRequestsAndHeldState) {
  struct Rule {
    Json trigger;
    const char* group;
    const char* mode;
    bool enabled = true;
  };
  struct Case {
    std::vector<Rule> rules;
    const char* approval;
    const char* requests;
    std::int64_t posted;
  };
  const Case cases[] = {
      {{}, R"({"count":0,"hard_locked":false})", "", 1},
      {{{kMemo, "grp_ctrl", "hard", false}}, R"({"count":0,"hard_locked":false})", "", 1},
      {{{{{"type", "journal"}, {"journal_id", "VERK"}}, "grp_ctrl", "hard"}}, R"({"count":0,"hard_locked":false})", "", 1},
      {{{kMemo, "grp_ctrl", "soft"}, {kOver1000, "grp_dir", "soft"}}, R"({"count":2,"hard_locked":false})",
       "soft:grp_ctrl:pending,soft:grp_dir:pending", 1},
      {{{kMemo, "grp_ctrl", "soft"}, {kOver1000, "grp_dir", "hard"}}, R"({"count":2,"hard_locked":true})",
       "soft:grp_ctrl:pending,hard:grp_dir:pending", 0},
  };
  for (const Case& c : cases) {
    // Rules left from the previous case would match this booking too. Earlier requests may stay,
    // since modes_of looks only at the new transaction.
    storage::execute(*storage().acquire(), "DELETE FROM approval_rules");
    int order = 0;
    for (const Rule& rule : c.rules) {
      const std::string id = create_rule("rule " + std::to_string(order++), rule.trigger, rule.group, rule.mode);
      // create_rule is given no enabled flag, so a disabled rule is first created and then
      // switched off through the update route.
      if (!rule.enabled) {
        ASSERT_EQ(post("/api/v1/approvals/rules/update?company_id=acme", {{"id", id}, {"enabled", false}}).status, 200);
      }
    }
    const Json reply = book_ok(memo());
    EXPECT_EQ(reply["status"], "created");
    // Comparing the whole serialized object makes an extra or missing field fail as well.
    EXPECT_EQ(reply["approval"].dump(), c.approval) << c.approval;
    EXPECT_TRUE(reply["warnings"].is_array());
    const std::int64_t id = reply["id"];
    EXPECT_EQ(modes_of(id), c.requests);
    EXPECT_EQ(is_posted(id), c.posted);
  }
}

TEST_F(BookingGate, HardRuleHoldsTheBookingOutOfTheBooksUntilApproved) {
  create_rule("Grote uitgaven", kOver1000, "grp_ctrl", "hard");
  // Reads the balance afresh on each call: 200.00 while the large booking is held, then 200.00 +
  // 1500.00 = 1700.00 once it is approved.
  const auto costs = [&] {
    return ledger::account_balance(storage(), "acme", "4000", 2024, std::nullopt).debit.to_string();
  };
  book_ok(memo("200.00"));  // below the amount: live at once
  const std::int64_t id = book_ok(memo("1500.00"))["id"];
  EXPECT_EQ(costs(), "200.00");
  const std::string request = *text("SELECT id FROM approval_requests WHERE transaction_id = " + std::to_string(id));
  EXPECT_TRUE(std::regex_match(request, std::regex("apr_[0-9a-f]{32}")));
  EXPECT_EQ(decide(request, "approve", "anna").body, R"({"status":"approved"})");
  EXPECT_EQ(costs(), "1700.00");
}

TEST_F(BookingGate, EachCheckWarnsInTheReplyOnlyWhenEnabled) {
  // History that each check reads: five bookings of R1 on 4000 of 100 with invoice F-1 on
  // the first, and VAT-free revenue so the VAT share differs.
  vat::create_code(storage(), {"acme", "H", "Hoog", core::Decimal::parse("21"), "1300", std::nullopt});
  for (int i = 1; i <= 5; ++i) {
    store_booking(storage(), make_booking("acme", "2024-0" + std::to_string(i) + "-10",
                                          {debit("4000", "100", "R1", i == 1 ? "F-1" : "F-x"),
                                           credit("8000", "100", "R1")}));
  }
  // Repeats invoice F-1 of R1, is ten times the usual 100, and carries 210 on the VAT account
  // where the history has none. Debits of 1000 + 210 equal the credits, so it is accepted as a
  // booking.
  const core::Transaction tx = make_booking(
      "acme", "2024-06-20",
      {debit("4000", "1000", "R1", "F-1"), credit("8000", "1000", "R1"), credit("1300", "210", "R1"),
       debit("4000", "210")},
      "Privé", "MEMO");
  struct Case {
    const char* setting;
    const char* check_name;
  };
  const Case cases[] = {{"checks_duplicate_invoice_enabled", "duplicate_invoice"},
                        {"checks_private_account_enabled", "private_account"},
                        {"checks_vat_rate_consistency_enabled", "vat_rate_consistency"},
                        {"checks_outlier_amount_enabled", "outlier_amount"}};
  // Every call books the transaction once more, six times in this test, so the history grows with
  // copies of it and the expected checks must keep warning regardless. The set drops repeated
  // warnings of one check.
  const auto names = [&] {
    std::set<std::string> found;
    const Json reply = book_ok(tx);
    for (const Json& w : reply["warnings"]) found.insert(w["check_name"].get<std::string>());
    return found;
  };
  const std::set<std::string> all = {"duplicate_invoice", "private_account", "vat_rate_consistency", "outlier_amount"};
  EXPECT_EQ(names(), all);
  for (const Case& c : cases) {
    set_setting("acme", c.setting, "off");
    std::set<std::string> expected = all;
    expected.erase(c.check_name);
    EXPECT_EQ(names(), expected) << c.setting;
    // Switched on again so that the next case lacks just its own check.
    set_setting("acme", c.setting, "on");
  }
  // Set for company default, yet it silences all checks for a booking of acme.
  set_setting("default", "checks_enabled", "false");
  EXPECT_TRUE(names().empty());
}

TEST_F(BookingGate, AFailingGateTakesThePostingWithIt) {
  create_rule("Memoriaal", kMemo, "grp_ctrl", "hard");
  // Makes the gate fail after the booking has been written but before its request is stored.
  storage::execute(*storage().acquire(),
                   "CREATE TRIGGER refuse_requests BEFORE INSERT ON approval_requests "
                   "BEGIN SELECT RAISE(ABORT, 'requests refused'); END");
  LogCapture log(core::module_logger("brevanto_api::approvals::engine"));
  const HttpResponse r = book(memo());
  EXPECT_EQ(error_of(r), "500 error.storage");
  // The booking is rolled back with the gate. The log still names tx 1, because the id was handed
  // out before the rollback.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_NE(log.text().find("approval engine error on tx 1: insert request: requests refused"), std::string::npos)
      << log.text();
}

TEST_F(BookingGate, OwnTransactionRoadIsAllOrNothing) {
  // Three rules match the memo: r0 and r1 are soft, r2 is hard.
  for (int i = 0; i < 3; ++i) create_rule("r" + std::to_string(i), kMemo, "grp_ctrl", i == 2 ? "hard" : "soft");
  const core::Transaction tx = memo();
  const std::int64_t id = store_booking(storage(), tx);
  // Lets the first request in and refuses the second, so a gate without a transaction around its
  // inserts would leave one row behind.
  storage::execute(*storage().acquire(),
                   "CREATE TRIGGER second_fails BEFORE INSERT ON approval_requests "
                   "WHEN (SELECT COUNT(*) FROM approval_requests) >= 1 BEGIN SELECT RAISE(ABORT, 'boom'); END");
  try {
    approvals::evaluate_approval_rules(storage(), "acme", id, tx);
    ADD_FAILURE() << "no error";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.text(), "insert request: boom");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests"), 0);
  // The failed call must not hold the booking either: it was posted before and stays so.
  EXPECT_EQ(is_posted(id), 1);

  storage::execute(*storage().acquire(), "DROP TRIGGER second_fails");
  // Called twice, the gate opens two sets of requests.
  EXPECT_EQ(approvals::evaluate_approval_rules(storage(), "acme", id, tx), (approvals::CreateResult{3, true}));
  EXPECT_EQ(approvals::evaluate_approval_rules(storage(), "acme", id, tx), (approvals::CreateResult{3, true}));
  // Counting distinct ids shows that the second call made three new requests, 3 + 3 = 6, and did
  // not reuse the first ones.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM approval_requests WHERE transaction_id = " + std::to_string(id)), 6);
  EXPECT_EQ(is_posted(id), 0);
}

}  // namespace
}  // namespace brevanto::testing
