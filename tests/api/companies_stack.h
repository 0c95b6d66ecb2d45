#pragma once
// The booking tests' stack (journals_stack.h: boss, bea, ada, rita and the key of "acme")
// with what the company tests add:
//   bea    also linked to "beta"
//   kees   Klant of "acme", linked to "acme"
//   nora   in no group and linked to no company: "default" alone
//   otto   Admin of "acme" only: an administrator, but without rights in "default"
// and companies "default", "acme" ("Acme BV"), "beta" ("Beta BV") and "system".

#include <string>

#include "journals_stack.h"

namespace brevanto::testing {

class CompaniesStack : public JournalsStack {
 protected:
  explicit CompaniesStack(storage::PoolOptions options = fast_pool_options());

  // The ids of the "items" of a reply, in order.
  static std::vector<std::string> ids_of(const HttpResponse& reply);
  void add_company(const std::string& id, const std::string& name, bool scenario = false);
  // An entity-change rule of "default" for companies, decided by its Admin group.
  void add_company_rule(const std::string& operation, const std::string& mode);
  // The audit rows a handler wrote itself (no user), "company|action|entity_id|details" in order.
  std::vector<std::string> handler_audit_rows() const;
};

}  // namespace brevanto::testing
