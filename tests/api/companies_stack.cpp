/*
 * Fills the database with the extra users, links and group memberships of the company tests, on
 * top of what the base stack has made, and offers helpers that write companies and approval rules
 * or read replies and the audit log. The helpers work on the database directly, so a test can
 * prepare or check a state without the route it is testing.
 */
#include "companies_stack.h"

#include "companies/store.h"
#include "fixtures.h"

namespace brevanto::testing {

CompaniesStack::CompaniesStack(storage::PoolOptions options) : JournalsStack(options) {
  const auto& s = db.storage;
  // Each session is named after its user, such as "s-kees".
  for (const char* user : {"kees", "nora", "otto"}) {
    testing::add_user(s, user);
    add_session(s, std::string("s-") + user, user);
  }
  link_company(s, "bea", "beta");
  link_company(s, "kees", "acme");
  join_group(s, "kees", "acme", "Klant");
  join_group(s, "otto", "acme", "Admin");
}

std::vector<std::string> CompaniesStack::ids_of(const HttpResponse& reply) {
  std::vector<std::string> ids;
  const Json body = body_of(reply);
  for (const Json& item : body["items"]) ids.push_back(item["id"]);
  return ids;
}

void CompaniesStack::add_company(const std::string& id, const std::string& name, bool scenario) {
  companies::ensure_company(db.storage, id, name);
  // The flag is written in a second step, as ensure_company is given no more than id and name.
  storage::execute(*db.storage.acquire(), "UPDATE companies SET is_scenario = ?2 WHERE id = ?1", id, scenario);
}

void CompaniesStack::add_company_rule(const std::string& operation, const std::string& mode) {
  // ?1 serves as both id and name, for example "rule-update-hard".
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, enabled) "
                   "VALUES (?1, 'default', ?1, ?2, ?3, ?4, 1)",
                   "rule-" + operation + "-" + mode,
                   R"({"type":"entity_change","entity_type":"company","operation":")" + operation + R"("})",
                   group_of("default", "Admin"), mode);
}

std::vector<std::string> CompaniesStack::handler_audit_rows() const {
  std::vector<std::string> rows;
  // Joining with NULL gives NULL in SQL, so missing details are spelled out as the word NULL;
  // otherwise the whole row would be lost.
  storage::query(*db.storage.acquire(),
                 "SELECT company_id || '|' || action || '|' || entity_id || '|' || IFNULL(details, 'NULL') "
                 "FROM audit_log WHERE user_id IS NULL ORDER BY id",
                 [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); });
  return rows;
}

}  // namespace brevanto::testing
