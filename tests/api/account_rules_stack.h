#pragma once
// The booking stack (journals_stack.h: boss administers "default" and "acme", bea keeps the
// books of "acme" only and holds no "admin.settings") with the account-rule routes. Requests
// go to company "acme" unless a test says otherwise; the seeded global rules are in place.

#include <string>

#include "journals_stack.h"

namespace brevanto::testing {

class AccountRulesStack : public JournalsStack {
 protected:
  // "/api/v1/account-rules" + path, for the company, with more query after it.
  static std::string rules(const std::string& path, const std::string& query = "",
                           const std::string& company = "acme") {
    return "/api/v1/account-rules" + path + "?company_id=" + company + (query.empty() ? "" : "&" + query);
  }

  static Json suggestion(const std::string& prefix, const std::string& company = "acme",
                         const std::string& label = "Omzet") {
    Json body = {{"scope", company.empty() ? "global" : "company"}, {"prefix", prefix}, {"section_label", label}};
    if (!company.empty()) body["company_id"] = company;
    return body;
  }
  static Json exclusion(const std::string& pattern, const std::string& company = "acme") {
    Json body = {{"scope", company.empty() ? "global" : "company"}, {"match_type", "prefix"}, {"pattern", pattern}};
    if (!company.empty()) body["company_id"] = company;
    return body;
  }

  // Creates the rule as boss; fails the test on any other reply. The new id.
  std::int64_t add(const std::string& kind, const Json& body) {
    const HttpResponse reply = send("POST", rules("/" + kind, "", body.value("company_id", "acme")), body);
    EXPECT_EQ(reply.status, 201) << reply.body;
    return body_of(reply).value("id", std::int64_t{0});
  }

  std::int64_t suggestions_of(const std::string& company) const {
    return count("SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = '" + company + "'");
  }
  std::int64_t exclusions_of(const std::string& company) const {
    return count("SELECT COUNT(*) FROM account_exclusion_rules WHERE company_id = '" + company + "'");
  }
  std::int64_t globals(const std::string& table) const {
    return count("SELECT COUNT(*) FROM " + table + " WHERE scope = 'global'");
  }
};

}  // namespace brevanto::testing
