#pragma once
// The ledger and relations groups behind every layer of the API router, on a loopback port,
// with the callers their tests need. Company "acme" (beside "default" and "beta"):
//   boss   Admin of "default" and "acme"             session "s-boss"
//   bob    Boekhouder of "acme", linked to "acme"    session "s-bob"
//   kim    Klant of "acme", linked to "acme"         session "s-kim"
//   robot  Api of "acme", linked to "acme"           API key kRobotKey, bound to "acme"
// and the journal MEMO of "acme".

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "auth_routes_stack.h"
#include "core/types.h"
#include "fixtures.h"
#include "journal/store.h"
#include "ledger/journals.h"

namespace brevanto::testing {


inline constexpr const char* kRobotKey = "robotkey-0123456789abcdef";

class MasterDataStack : public AuthRoutes {
 protected:
  MasterDataStack() {
    const storage::SqliteStorage& s = db.storage;
    const std::pair<const char*, const char*> members[] = {{"boss", "Admin"}, {"bob", "Boekhouder"}, {"kim", "Klant"}};
    for (const auto& [user, group] : members) {
      testing::add_user(s, user);
      link_company(s, user, "acme");
      join_group(s, user, "acme", group);
      add_session(s, std::string("s-") + user, user);
    }
    join_group(s, "boss", "default", "Admin");
    testing::add_user(s, "robot");
    link_company(s, "robot", "acme");
    join_group(s, "robot", "acme", "Api");
    add_api_key(s, "key-robot", kRobotKey, "robot", "acme");
    ledger::create_journal(s, core::Journal{"acme", "MEMO", "Memoriaal", core::JournalType::Memorial});
    start();
  }

  // A request with a JSON body (none when body is null).
  HttpResponse call(const std::string& method, const std::string& target, const Json& body = nullptr,
                    const HeaderList& headers = as("boss")) const {
    HeaderList all = headers;
    if (body.is_null()) return client().send(method, target, all);
    all.emplace_back("Content-Type", "application/json");
    return client().send(method, target, all, body.dump());
  }
  HttpResponse get(const std::string& target, const HeaderList& headers = as("boss")) const {
    return client().get(target, headers);
  }

  // A hard approval rule of "acme" on changes of that entity type, made through the API.
  void hard_rule(const std::string& entity_type, const std::string& operation) {
    const Json body = {{"name", "Controle " + entity_type + " " + operation},
                       {"trigger", {{"type", "entity_change"}, {"entity_type", entity_type}, {"operation", operation}}},
                       {"approver_group_id", group_id(db.storage, "acme", "Admin")},
                       {"mode", "hard"}};
    const HttpResponse r = call("POST", "/api/v1/approvals/rules/create?company_id=acme", body);
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // A booking of "acme" in 2025: one line per (account, relation), debit 10.00 each, and
  // one credit line on 1600 for the total. Returns its id.
  std::int64_t book(const std::string& account, const std::optional<std::string>& relation = std::nullopt,
                    bool posted = true, storage::DbTransaction* db_tx = nullptr) const {
    core::Transaction tx;
    tx.company_id = "acme";
    tx.journal_id = "MEMO";
    tx.description = "Boeking";
    tx.period_number = 3;
    tx.fiscal_year = 2025;
    tx.date = core::Date::from_ymd(2025, 3, 14);
    tx.lines = {line(1, account, "10.00", core::DebitCredit::Debit, relation),
                line(2, "1600", "10.00", core::DebitCredit::Credit, std::nullopt)};
    const std::int64_t id = journal::create_transaction(db.storage, tx, db_tx);
    if (!posted) {
      storage::execute(db_tx ? db_tx->conn() : *db.storage.acquire(),
                       "UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = ?1", id);
    }
    return id;
  }

  static core::TransactionLine line(std::int64_t nr, const std::string& account, const std::string& amount,
                                    core::DebitCredit side, const std::optional<std::string>& relation) {
    core::TransactionLine l;
    l.line_nr = nr;
    l.account_id = account;
    l.effective_date = core::Date::from_ymd(2025, 3, 14);
    l.description = "Regel " + std::to_string(nr);
    l.amount = core::Decimal::parse(amount);
    l.debit_credit = side;
    l.relation_id = relation;
    return l;
  }

  // Sends the request on another thread while a write transaction that books a line on the
  // account (and relation) is open, then commits that booking: a delete that counts the lines
  // and deletes under one write lock sees the line, whatever the order.
  HttpResponse delete_while_booking(const std::string& target, const std::string& account,
                                    const std::optional<std::string>& relation = std::nullopt) const {
    storage::DbTransaction open = db.storage.begin();
    book(account, relation, true, &open);
    HttpResponse reply;
    std::thread request([&] { reply = call("DELETE", target); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    open.commit();
    request.join();
    return reply;
  }
};

}  // namespace brevanto::testing
