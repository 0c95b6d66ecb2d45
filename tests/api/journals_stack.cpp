/*
 * Sets up the data the booking tests share and wraps the API calls they make. The constructor
 * writes users, sessions, group memberships, an API key and two journals straight into the storage
 * before it calls start(). Tests then build a body with booking(), send it through book() or
 * send(), and check the reply with expect_refused() or book_created(). The remaining helpers write
 * rows with SQL on a pooled connection, so they bypass the API and its checks.
 */
#include "journals_stack.h"

#include "fixtures.h"
#include "journal/store.h"
#include "ledger/journals.h"

namespace brevanto::testing {

JournalsStack::JournalsStack(storage::PoolOptions options) : AuthRoutes(options) {
  const auto& s = db.storage;
  // Each row is user, company, group name, read by position in the join loop below. boss has two
  // rows because he is in two companies.
  const std::vector<std::vector<std::string>> members = {
      {"boss", "default", "Admin"}, {"boss", "acme", "Admin"}, {"bea", "acme", "Boekhouder"},
      {"ada", "acme", "Api"},       {"rita", "acme", "Readonly"}};
  for (const char* user : {"boss", "bea", "ada", "rita"}) {
    testing::add_user(s, user);
    add_session(s, std::string("s-") + user, user);
    if (std::string(user) != "boss") link_company(s, user, "acme");
  }
  for (const auto& m : members) join_group(s, m[0], m[1], m[2]);
  add_api_key(s, "key-acme", "apikey-acme-0001", "boss", "acme");
  ledger::create_journal(s, {"acme", "MEMO", "Memoriaal", core::JournalType::Memorial});
  ledger::create_journal(s, {"acme", "VERK", "Verkoop", core::JournalType::Sales});
  // Called last, once the users, groups, key and journals are stored.
  start();
}

HttpResponse JournalsStack::get(const std::string& target, const HeaderList& headers) const {
  return client().get(target, headers);
}

HttpResponse JournalsStack::send(const std::string& method, const std::string& target, const Json& body,
                                 const HeaderList& headers) const {
  // The caller's headers are const, so the content type is added to a copy.
  HeaderList with_type = headers;
  with_type.emplace_back("Content-Type", "application/json");
  return client().send(method, target, with_type, body.dump());
}

void expect_refused(const HttpResponse& reply, int status, const std::string& error) {
  EXPECT_EQ(reply.status, status) << reply.body;
  // Two shapes of refusal are told apart by the body. A 422 that is no JSON object is compared by
  // its beginning, so whatever follows the expected text is ignored. substr stops at the end of a
  // shorter body, which then fails the comparison and does not throw.
  if (status == 422 && !body_of(reply).is_object()) {
    EXPECT_EQ(reply.body.substr(0, error.size()), error) << reply.body;
  } else {
    EXPECT_EQ(body_of(reply).value("error_key", ""), error) << reply.body;
  }
}

// The date must be text in the form YYYY-MM-DD, because year and period are cut out by position:
// "2024-03-15" gives fiscal year 2024 and period 3. Other text makes std::stoi or substr throw, or
// gives wrong numbers.
Json booking(const std::string& date, const std::vector<BodyLine>& lines, const std::string& description) {
  Json body = {{"company_id", "acme"},
               {"id", 0},
               {"journal_id", "MEMO"},
               {"description", description},
               {"period_number", std::stoi(date.substr(5, 2))},
               {"fiscal_year", std::stoi(date.substr(0, 4))},
               {"date", date},
               {"lines", Json::array()}};
  int nr = 0;
  for (const BodyLine& line : lines) {
    // Lines are numbered from 1. A braced list is evaluated from left to right, so the description
    // below sees the number already raised: "boeking 1", "boeking 2".
    body["lines"].push_back({{"line_nr", ++nr},
                             {"account_id", line.account},
                             {"effective_date", date},
                             {"description", description + " " + std::to_string(nr)},
                             {"amount", line.amount},
                             {"debit_credit", line.side}});
  }
  return body;
}

HttpResponse JournalsStack::book(const Json& body, const std::string& query, const HeaderList& headers) const {
  return client().post_json("/api/v1/journals/book" + (query.empty() ? "" : "?" + query), body.dump(), headers);
}

std::int64_t JournalsStack::book_created(const Json& body, const std::string& query) {
  const HttpResponse reply = book(body, query);
  EXPECT_EQ(reply.status, 200) << reply.body;
  const Json answer = body_of(reply);
  EXPECT_EQ(answer.value("status", ""), "created") << reply.body;
  // Without an id in the answer the result is -1, and the test goes on, as the checks above do not
  // stop it.
  return answer.value("id", std::int64_t{-1});
}

void JournalsStack::set_setting(const std::string& company, const std::string& key, const std::string& value) {
  storage::execute(*db.storage.acquire(), "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                   company, key, value);
}

void JournalsStack::add_rate(const std::string& from, const std::string& to, const std::string& rate,
                             const std::string& date) {
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES (?1, ?2, ?3, ?4)", from,
                   to, rate, date);
}

void JournalsStack::close_period(const std::string& company, std::int32_t year, int period) {
  // The start and end dates are the same whatever year and period are passed; the row is told
  // apart by company, year and number. An existing row for the period is replaced.
  storage::execute(*db.storage.acquire(),
                   "INSERT OR REPLACE INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
                   "start_date, end_date, status) VALUES (?1, ?2, ?3, 'Periode', '2000-01-01', '2000-01-31', 'Closed')",
                   company, year, period);
}

void JournalsStack::add_accounts(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    // The ids are compared as text, character by character. "4010" and "80000" count as
    // "ProfitLoss", "1300" as "Balance", but so would "10000", because "1" sorts before "4".
    storage::execute(*db.storage.acquire(),
                     "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('acme', ?1, ?1, ?2)",
                     id, id >= "4000" ? "ProfitLoss" : "Balance");
  }
}

void JournalsStack::add_rule(const std::string& id, const std::string& trigger_json, const std::string& mode) {
  // The id doubles as the rule's name, and the rule is enabled at once.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, enabled) "
                   "VALUES (?1, 'acme', ?1, ?2, ?3, ?4, 1)",
                   id, trigger_json, group_of("acme", "Admin"), mode);
}

std::string JournalsStack::group_of(const std::string& company, const std::string& name) const {
  return group_id(db.storage, company, name);
}

}  // namespace brevanto::testing
