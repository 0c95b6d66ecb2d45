/*
 * Pins how approval rules are read, matched and filtered. The matching and filtering tests need no
 * database: they build triggers from JSON text with read_stored and hold them against bookings or
 * entity changes made in memory. The loading test inserts its rows with plain SQL, so that it can
 * store texts that are no valid trigger, and then checks the order and what such texts turn into.
 * The mode test covers the texts that do not name the hard mode.
 */
#include "approvals/rules.h"

#include <gtest/gtest.h>

#include "checks/bookings.h"
#include "approvals/store.h"
#include "approvals/wire.h"
#include "support/test_db.h"

namespace brevanto::api {
namespace {

using approvals::RuleTrigger;
using testing::credit;
using testing::debit;

// A text that read_stored refuses throws here, so a mistyped trigger fails its test instead of
// passing as the empty journal trigger that loading falls back to.
RuleTrigger trigger(const std::string& text) { return json::read_stored<RuleTrigger>(text); }

TEST(TriggerMatches, BookingsAgainstTriggers) {
  // Two debits of 600 add up to 1200, yet neither reaches 1000. A debit trigger of 1000 must
  // therefore not match, which tells the largest line from the sum.
  const core::Transaction two_debits = testing::make_booking(
      "acme", "2024-03-01", {debit("4000", "600"), debit("4000", "600"), credit("1300", "1200.00")}, "x", "MEMO");
  // The mirror image: one debit of exactly 1000.00 against credits of 999.99 and 0.01. The credit
  // side totals 1000 too, but its largest line stays a cent short.
  const core::Transaction big_debit = testing::make_booking(
      "acme", "2024-03-01", {debit("4000", "1000.00"), credit("1300", "999.99"), credit("1300", "0.01")}, "x", "VERK");
  struct Case {
    const char* trigger;
    const core::Transaction& tx;
    bool matches;
  };
  const Case cases[] = {
      {R"({"type":"journal","journal_id":"MEMO"})", two_debits, true},
      {R"({"type":"journal","journal_id":"memo"})", two_debits, false},
      {R"({"type":"amount_over","amount":"1000","side":"debit"})", big_debit, true},  // equal matches
      {R"({"type":"amount_over","amount":"1000.01","side":"debit"})", big_debit, false},
      {R"({"type":"amount_over","amount":"1000","side":"debit"})", two_debits, false},  // largest line, no sum
      {R"({"type":"amount_over","amount":"1200","side":"Debit"})", two_debits, true},   // not "debit": credit side
      {R"({"type":"amount_over","amount":"1000","side":"credit"})", big_debit, false},
      {R"({"type":"amount_over","amount":"0","side":"credit"})", big_debit, true},
      {R"({"type":"journal_and_amount","journal_id":"VERK","amount":"1e3","side":"debit"})", big_debit, true},
      {R"({"type":"journal_and_amount","journal_id":"MEMO","amount":"1","side":"debit"})", big_debit, false},
      {R"({"type":"entity_change","entity_type":"journal","operation":"any"})", big_debit, false},
  };
  for (const Case& c : cases) EXPECT_EQ(approvals::trigger_matches(trigger(c.trigger), c.tx), c.matches) << c.trigger;
}

approvals::ApprovalRule rule(const std::string& name, const std::string& trigger_text, bool enabled = true) {
  approvals::ApprovalRule r;
  r.id = "id-" + name;
  r.name = name;
  r.trigger = trigger(trigger_text);
  r.enabled = enabled;
  return r;
}

TEST(FilterRules, EnabledMatchingInGivenOrder) {
  // "off" and "memo-off" repeat the triggers of "any" and "memo", so being disabled is the one
  // reason for them to be left out.
  const std::vector<approvals::ApprovalRule> rules = {
      rule("any", R"({"type":"entity_change","entity_type":"relation","operation":"any"})"),
      rule("upd", R"({"type":"entity_change","entity_type":"relation","operation":"update"})"),
      rule("off", R"({"type":"entity_change","entity_type":"relation","operation":"any"})", false),
      rule("led", R"({"type":"entity_change","entity_type":"ledger_account","operation":"create"})"),
      rule("memo", R"({"type":"journal","journal_id":"MEMO"})"),
      rule("memo-off", R"({"type":"journal","journal_id":"MEMO"})", false),
  };
  const auto names = [](const std::vector<const approvals::ApprovalRule*>& kept) {
    std::vector<std::string> out;
    for (const approvals::ApprovalRule* r : kept) out.push_back(r->name);
    return out;
  };
  EXPECT_EQ(names(filter_entity_rules(rules, "relation", "update")), (std::vector<std::string>{"any", "upd"}));
  EXPECT_EQ(names(filter_entity_rules(rules, "relation", "delete")), (std::vector<std::string>{"any"}));
  EXPECT_EQ(names(filter_entity_rules(rules, "ledger_account", "create")), (std::vector<std::string>{"led"}));
  // The "memo" rule watches bookings in a journal, so a change to a journal record must not select
  // it.
  EXPECT_TRUE(filter_entity_rules(rules, "journal", "create").empty());
  // No journal is passed, and the expected match shows that the helper then books in MEMO. The
  // entity_change rules do not fit a booking.
  const auto matching = approvals::filter_matching_rules(
      rules, testing::make_booking("acme", "2024-03-01", {debit("4000", "1"), credit("1300", "1")}));
  ASSERT_EQ(matching.size(), 1u);
  EXPECT_EQ(matching[0].name, "memo");
}

TEST(LoadApprovalRules, OrderAndFallbacks) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  auto conn = db.storage.acquire();
  storage::execute(*conn,
                   "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, enabled, "
                   "sort_order) VALUES "
                   "('r1', 'acme', 'b', '{\"type\":\"journal\",\"journal_id\":\"MEMO\"}', 'g', 'hard', 1, 2), "
                   "('r2', 'acme', 'B', '{\"type\":\"amount_over\",\"amount\":5000,\"side\":\"debit\"}', NULL, "
                   "'soft', 0, 2), "
                   "('r3', 'acme', 'a', 'geen json', 'g', 'soft', 1, 9), "
                   "('r4', 'acme', 'z', '', 'g', 'soft', 1, -1), "
                   "('r5', 'default', 'x', '{}', 'g', 'soft', 1, 0)");
  const std::vector<approvals::ApprovalRule> rules = approvals::load_approval_rules(*conn, "acme");
  std::vector<std::string> ids;
  for (const approvals::ApprovalRule& r : rules) ids.push_back(r.id);
  // Sorted by sort_order: -1, 2, 2, 9. The tie at 2 goes by name, with "B" before "b", although r1
  // was inserted first. r5 belongs to another company.
  EXPECT_EQ(ids, (std::vector<std::string>{"r4", "r2", "r1", "r3"}));
  const RuleTrigger empty_journal{RuleTrigger::Journal{}};
  EXPECT_EQ(rules[0].trigger, empty_journal);  // empty text
  EXPECT_EQ(rules[1].trigger, empty_journal);  // amount as a number
  // The group is NULL in the row and reads as empty text.
  EXPECT_EQ(rules[1].approver_group_id, "");
  // Loading keeps disabled rules; leaving them out is the work of the filters.
  EXPECT_FALSE(rules[1].enabled);
  EXPECT_EQ(rules[2].mode, approvals::ApprovalMode::Hard);
  EXPECT_EQ(rules[3].trigger, empty_journal);  // no JSON
  EXPECT_EQ(rules[3].mode, approvals::ApprovalMode::Soft);
}

TEST(ApprovalMode, OnlyExactHardIsHard) {
  EXPECT_EQ(approvals::approval_mode_from("hard"), approvals::ApprovalMode::Hard);
  for (const char* text : {"HARD", "Hard", " hard", "soft", ""}) EXPECT_EQ(approvals::approval_mode_from(text), approvals::ApprovalMode::Soft);
}

}  // namespace
}  // namespace brevanto::api
