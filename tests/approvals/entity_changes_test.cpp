/*
 * Checks how a change to a ledger account, journal, relation or company is held for approval,
 * recorded and carried out. The gate matches the rules and writes one pending_changes row plus a
 * request per matching rule, decide settles the requests, and the last approval applies the stored
 * payload. ApplyingEachKindOfChange calls apply_pending_change directly, so that its failure texts
 * can be compared. Results are read with SQL that mostly does not filter on one change, so a test
 * empties both tables before it records another.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "approvals/apply.h"
#include "approvals/entity.h"
#include "approvals/wire.h"
#include "json/shared_records.h"
#include "core/error.h"
#include "ledger/store.h"
#include "relations/store.h"
#include "journal/store.h"
#include "ledger/journals.h"
#include "stack.h"

namespace brevanto::testing {
namespace {

Json entity_trigger(const std::string& type, const std::string& operation) {
  return {{"type", "entity_change"}, {"entity_type", type}, {"operation", operation}};
}

// The payload names company "elders" while the tests act for "acme". The account must end up in
// acme, which shows that the company comes from the call and not from the payload.
const std::string kLedgerPayload =
    R"({"company_id":"elders","id":"8100","description":"Omzet hoog","account_type":"ProfitLoss",)"
    R"("category":"Omzet","rgs_code":"WOmzArt"})";

class EntityChanges : public ApprovalsStack {
 protected:
  approvals::EntityGateOutcome gate(const std::string& type, const std::string& operation,
                              const std::optional<std::string>& entity_id, const std::string& payload) {
    return approvals::gate_entity_change(storage(), "acme", type, operation, entity_id, payload, std::nullopt);
  }
  // Reads without a WHERE, so the answer is meaningful while the table holds a single change;
  // "none" stands for no row.
  std::string change_status() { return text("SELECT status FROM pending_changes").value_or("none"); }
  // Ids come in the order the requests were inserted, which follows the rule names. In a test with
  // rules "a" and "b", element 0 is therefore the request of "a".
  std::vector<std::string> request_ids() {
    std::vector<std::string> ids;
    storage::query(*storage().acquire(), "SELECT id FROM approval_requests ORDER BY rowid",
                   [&](const storage::Row& row) { ids.push_back(row.text("id")); });
    return ids;
  }
};

TEST_F(EntityChanges, GateRecordsWhatMatches) {
  EXPECT_EQ(gate("relation", "update", "R1", "{}").request_ids.size(), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_changes"), 0);

  // A soft rule does not hold the change. The row is stored as applied at once and the outcome
  // carries no pending id, although its request still waits for a decision.
  create_rule("Relaties", entity_trigger("relation", "update"), "grp_ctrl", "soft");
  const approvals::EntityGateOutcome soft = gate("relation", "update", "R1", R"({"id":"R1"})");
  EXPECT_FALSE(soft.held);
  EXPECT_FALSE(soft.pending_change_id);
  ASSERT_EQ(soft.request_ids.size(), 1u);
  EXPECT_EQ(text("SELECT status || '|' || entity_id || '|' || payload_json FROM pending_changes"),
            R"(applied|R1|{"id":"R1"})");
  // A request for an entity change has no booking behind it and stores 0 as transaction_id.
  EXPECT_EQ(text("SELECT mode || '|' || transaction_id || '|' || status FROM approval_requests"), "soft|0|pending");
  EXPECT_EQ(gate("relation", "delete", "R1", "{}").request_ids.size(), 0u);

  storage::execute(*storage().acquire(), "DELETE FROM pending_changes");
  storage::execute(*storage().acquire(), "DELETE FROM approval_requests");
  // One hard rule among the matches is enough to hold the change. "Grootboek hard" sorts before
  // "Grootboek zacht", so the requests come out as hard, soft although the soft rule is created
  // first.
  create_rule("Grootboek zacht", entity_trigger("ledger_account", "any"), "grp_dir", "soft");
  create_rule("Grootboek hard", entity_trigger("ledger_account", "create"), "grp_ctrl", "hard");
  const approvals::EntityGateOutcome held = gate("ledger_account", "create", std::nullopt, kLedgerPayload);
  EXPECT_TRUE(held.held);
  ASSERT_TRUE(held.pending_change_id);
  EXPECT_TRUE(std::regex_match(*held.pending_change_id, std::regex("pc_[0-9a-f]{32}")));
  EXPECT_EQ(held.request_ids, request_ids());
  // A create has no entity id yet and stores NULL. COALESCE is needed because SQL's || gives NULL
  // as soon as one side is NULL.
  EXPECT_EQ(text("SELECT status || '|' || COALESCE(entity_id, 'NULL') FROM pending_changes"), "pending|NULL");
  EXPECT_EQ(text("SELECT group_concat(mode, ',') FROM (SELECT mode FROM approval_requests ORDER BY rowid)"),
            "hard,soft");  // rule order: by name
  EXPECT_EQ(json::to_json(approvals::PendingApproval{*held.pending_change_id}),
            R"({"status":"pending_approval","pending_change_id":")" + *held.pending_change_id + "\"}");
}

TEST_F(EntityChanges, AFailingGateWritesNothingAndReportsTheStep) {
  create_rule("a", entity_trigger("journal", "create"), "grp_ctrl", "hard");
  create_rule("b", entity_trigger("journal", "any"), "grp_dir", "soft");
  // Lets the first request in, when the count is still 0, and aborts the second, when it is 1. The
  // gate thus fails after it has already written something.
  storage::execute(*storage().acquire(),
                   "CREATE TRIGGER second_fails BEFORE INSERT ON approval_requests "
                   "WHEN (SELECT COUNT(*) FROM approval_requests) >= 1 BEGIN SELECT RAISE(ABORT, 'boom'); END");
  try {
    gate("journal", "create", std::nullopt, "{}");
    ADD_FAILURE() << "no error";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
    EXPECT_EQ(e.text(), "insert request: boom");
  }
  // The first request had been inserted before the failure, so a count of 0 shows that the gate's
  // writes are rolled back together.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_changes"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests"), 0);
}

TEST_F(EntityChanges, LastApprovalAppliesARejectionRejects) {
  // Anna decides the request of "a" and dirk that of "b". The hard rule "a" holds the change, and
  // the soft request of "b" must then be approved as well before anything is applied.
  create_rule("a", entity_trigger("ledger_account", "create"), "grp_ctrl", "hard");
  create_rule("b", entity_trigger("ledger_account", "create"), "grp_dir", "soft");
  gate("ledger_account", "create", std::nullopt, kLedgerPayload);
  const std::vector<std::string> ids = request_ids();
  EXPECT_EQ(decide(ids[0], "approve", "anna").body, R"({"status":"approved"})");
  EXPECT_EQ(change_status(), "pending");
  EXPECT_FALSE(ledger::get_account(storage(), "acme", "8100"));
  EXPECT_EQ(decide(ids[1], "approve", "dirk").body, R"({"status":"approved"})");
  EXPECT_EQ(change_status(), "applied");
  EXPECT_EQ(text("SELECT decided_by || '|' || COALESCE(decision_reason, 'NULL') FROM pending_changes"), "dirk|NULL");
  EXPECT_TRUE(std::regex_match(*text("SELECT decided_at FROM pending_changes"),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(ledger::get_account(storage(), "acme", "8100"),
            (core::LedgerAccount{"acme", "8100", "Omzet hoog", core::AccountType::ProfitLoss, "Omzet", "WOmzArt"}));

  // A rejection settles the change at once; a later approval of its other request leaves it.
  storage::execute(*storage().acquire(), "DELETE FROM approval_requests");
  storage::execute(*storage().acquire(), "DELETE FROM pending_changes");
  gate("ledger_account", "create", std::nullopt, R"({"id":"8200","description":"x","account_type":"Balance"})");
  const std::vector<std::string> again = request_ids();
  EXPECT_EQ(decide(again[1], "reject", "dirk", {{"reason", "nee"}}).body, R"({"status":"rejected"})");
  EXPECT_EQ(text("SELECT status || '|' || decision_reason FROM pending_changes"), "rejected|nee");
  // The other request is not closed along with the change, which is why anna can still approve it;
  // that approval gets a normal reply but must not revive the change or create account 8200.
  EXPECT_EQ(text("SELECT status FROM approval_requests WHERE id = '" + again[0] + "'"), "pending");
  EXPECT_EQ(decide(again[0], "approve", "anna").body, R"({"status":"approved"})");
  EXPECT_EQ(change_status(), "rejected");
  EXPECT_FALSE(ledger::get_account(storage(), "acme", "8200"));
}

TEST_F(EntityChanges, AChangeThatCannotBeAppliedEndsRejected) {
  create_rule("a", entity_trigger("ledger_account", "any"), "grp_ctrl", "hard");
  // Account 9999 does not exist, and the gate accepts the change all the same; the missing account
  // comes to light when the approval applies it.
  gate("ledger_account", "update", std::string("9999"), R"({"id":"9999","description":"x","account_type":"Balance"})");
  // The approver still gets a normal approval. The failure shows in the change, which ends as
  // rejected with the failing step and its error as the reason, and so does not stay pending.
  EXPECT_EQ(decide(request_ids()[0], "approve", "anna").body, R"({"status":"approved"})");
  EXPECT_EQ(text("SELECT status || '|' || decision_reason FROM pending_changes"),
            "rejected|update ledger: Not found: LedgerAccount with id '9999'");
}

TEST_F(EntityChanges, ConcurrentLastApprovalsApplyOnce) {
  create_rule("a", entity_trigger("journal", "create"), "grp_ctrl", "hard");
  create_rule("b", entity_trigger("journal", "create"), "grp_dir", "hard");
  gate("journal", "create", std::nullopt, R"({"company_id":"acme","id":"BANK","description":"Bank","journal_type":"Bank"})");
  const std::vector<std::string> ids = request_ids();
  // The threads approve the two open requests at the same time. If neither saw the other's
  // approval the change would stay pending, and if both took themselves for the last the create
  // would run twice. The replies are dropped, as the end state is what counts.
  std::thread first([&] { decide(ids[0], "approve", "anna"); });
  std::thread second([&] { decide(ids[1], "approve", "dirk"); });
  first.join();
  second.join();
  EXPECT_EQ(change_status(), "applied");
  EXPECT_EQ(ledger::get_journal(storage(), "acme", "BANK"),
            (core::Journal{"acme", "BANK", "Bank", core::JournalType::Bank}));
}

TEST_F(EntityChanges, ApplyingEachKindOfChange) {
  // These bookings supply the counts in the refusals below: two lines on account 4000, one line on
  // relation R1 and two transactions in journal MEMO.
  store_booking(storage(), make_booking("acme", "2024-03-01", {debit("4000", "5", "R1"), credit("1300", "5")}));
  store_booking(storage(), make_booking("acme", "2024-03-02", {debit("4000", "5"), credit("1300", "5")}));
  core::Relation full;
  full.company_id = "elders";
  full.id = "R7";
  full.name = "Bakker BV";
  full.email = "info@bakker.nl";
  full.street_address = {"Dorpsstraat 1", "Urk", "8321 AA", "NL"};
  full.bank_accounts = {{"NL91ABNA0417164300", std::string("ABNANL2A")}};
  relations::create_relation(
      storage(), core::Relation{"acme", "R1", "Oud", {}, {}, {}, {}, {}, {}, "NL", {}, {}, std::nullopt, {}});
  // The update is addressed to R7, so the id inside the payload must have no effect: R7 gets the
  // new name.
  core::Relation renamed = full;
  renamed.id = "ignored";
  renamed.name = "Bakker & Zn";

  struct Case {
    const char* entity_type;
    const char* operation;
    std::optional<std::string> entity_id;
    std::string payload;
    std::string outcome;  // "" for success, else the start of the failure text
    std::string check_sql = "";
    std::string check_value = "";
  };
  // The cases share one database and their order matters: the second create of 8100 fails on the
  // first, R7 is created before it is renamed, and "nieuw" before it is deleted. In the company
  // update an empty name ends as "Acme BV", the tax number is trimmed, a blank street becomes
  // NULL, an empty country NL, and kvk_number goes to the settings. Entity types and operations
  // are matched by exact case, as the last row shows.
  const Case cases[] = {
      {"ledger_account", "create", std::nullopt, kLedgerPayload, "",
       "SELECT company_id || category || rgs_code FROM ledger_accounts WHERE id = '8100'", "acmeOmzetWOmzArt"},
      {"ledger_account", "create", std::nullopt, kLedgerPayload,
       "insert ledger: UNIQUE constraint failed: ledger_accounts.company_id, ledger_accounts.id"},
      {"ledger_account", "create", std::nullopt, "{}", "payload: missing field `id` at line 1 column 2"},
      {"ledger_account", "update", std::string("4000"),
       R"({"id":"x","description":"Inkoop","account_type":"ProfitLoss","category":null})", "",
       "SELECT description || '|' || COALESCE(category, 'NULL') FROM ledger_accounts WHERE id = '4000'",
       "Inkoop|NULL"},
      {"ledger_account", "update", std::nullopt, kLedgerPayload, "missing entity_id"},
      {"ledger_account", "delete", std::string("4000"), "",
       "delete ledger: Cannot delete account '4000': 2 transaction lines reference it"},
      {"ledger_account", "delete", std::string("8000"), "", "", "SELECT COUNT(*) FROM ledger_accounts WHERE id = '8000'",
       "0"},
      {"journal", "update", std::string("MEMO"), R"({"id":"MEMO","journal_type":"Memorial"})",
       "payload: missing field `description`"},
      {"journal", "create", std::nullopt, R"({"id":"KAS","description":"Kas","journal_type":"Kas"})", "payload: "},
      {"journal", "delete", std::string("MEMO"), "", "delete journal: Cannot delete journal 'MEMO': 2 transactions exist"},
      {"relation", "create", std::nullopt, json::to_json(full), "",
       "SELECT company_id || email || street_address_city || (SELECT bank_id FROM relation_bank_accounts "
       "WHERE relation_id = 'R7') FROM relations WHERE id = 'R7'",
       "acmeinfo@bakker.nlUrkABNANL2A"},
      {"relation", "create", std::nullopt, R"({"id":"R8"})", "payload: missing field"},
      {"relation", "update", std::string("R7"), json::to_json(renamed), "",
       "SELECT name FROM relations WHERE id = 'R7'", "Bakker & Zn"},
      {"relation", "update", std::string("R9"), json::to_json(renamed),
       "update relation: Not found: Relation with id 'R9'"},
      {"relation", "delete", std::string("R1"), "",
       "delete relation: Cannot delete relation 'R1': 1 transaction lines reference it"},
      {"company", "update", std::string("acme"),
       R"({"id":"x","name":"","tax_ident":"  NL123 ","street":"   ","city":null,"country":"",)"
       R"("kvk_number":" 12345678 "})",
       "",
       "SELECT name || '|' || tax_ident || '|' || COALESCE(street, 'NULL') || '|' || country || '|' || "
       "(SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_kvk') FROM companies WHERE id = 'acme'",
       "Acme BV|NL123|NULL|NL|12345678"},
      {"company", "update", std::string("gone"), R"({"id":"gone","name":"x"})",
       "update company: Not found: Company with id 'gone'"},
      // As a direct creation: the row with the year's twelve periods.
      {"company", "create", std::nullopt, R"({"id":"nieuw","name":"Nieuw BV","city":" Zwolle "})", "",
       "SELECT name || '|' || city || '|' || country || '|' || "
       "(SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'nieuw') FROM companies WHERE id = 'nieuw'",
       "Nieuw BV|Zwolle|NL|12"},
      {"company", "create", std::nullopt, R"({"id":"acme","name":"Dubbel"})", "insert company: error.company.exists"},
      {"company", "delete", std::string("nieuw"), "", "", "SELECT COUNT(*) FROM companies WHERE id = 'nieuw'", "0"},
      {"company", "delete", std::string("default"), "", "purge company: error.company.reserved_default"},
      {"Ledger_account", "CREATE", std::nullopt, kLedgerPayload, "unknown entity/operation: Ledger_account/CREATE"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.entity_type) + "/" + c.operation + " " + c.payload;
    const auto failure =
        approvals::apply_pending_change(storage(), "acme", c.entity_type, c.operation, c.entity_id, c.payload);
    if (c.outcome.empty()) {
      EXPECT_FALSE(failure) << label << ": " << failure.value_or("");
    } else {
      ASSERT_TRUE(failure) << label;
      // Compares the start alone, so a case may leave out the tail of a long message, such as the
      // position of a payload error.
      EXPECT_TRUE(failure->starts_with(c.outcome)) << label << ": " << *failure;
    }
    if (!c.check_sql.empty()) {
      EXPECT_EQ(text(c.check_sql).value_or("NULL"), c.check_value) << label;
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
