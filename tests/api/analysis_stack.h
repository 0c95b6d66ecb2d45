#pragma once
// The analysis group behind every layer of the API router, with the cast of the master-data
// stack (boss Admin, bob Boekhouder, kim Klant, the robot's Api key, all of "acme") and:
//   rita   Readonly of "acme", linked to "acme"     session "s-rita"
//   bob's own API key kBobKey, bound to "acme"
// Every write of the group is a POST with a JSON body.

#include <string>

#include "ledger_relations_stack.h"

namespace brevanto::testing {

inline constexpr const char* kBobKey = "bobkey-0123456789abcdef";

class AnalysisStack : public MasterDataStack {
 protected:
  AnalysisStack() {
    const storage::SqliteStorage& s = db.storage;
    testing::add_user(s, "rita");
    link_company(s, "rita", "acme");
    join_group(s, "rita", "acme", "Readonly");
    add_session(s, "s-rita", "rita");
    add_api_key(s, "key-bob", kBobKey, "bob", "acme");
  }

  HttpResponse post(const std::string& target, const Json& body, const HeaderList& headers = as("boss")) const {
    return call("POST", target, body, headers);
  }
  // The reply of a write that must succeed.
  Json ok(const std::string& target, const Json& body) const {
    const HttpResponse r = post(target, body);
    EXPECT_EQ(r.status, 200) << target << " " << body.dump() << ": " << r.body;
    return body_of(r);
  }
  Json listed(const std::string& target) const { return body_of(get(target)); }

  // A dimension or value of "acme" made through the API; its id.
  std::string dimension(const std::string& code, Json extra = Json::object()) const {
    extra["code"] = code;
    if (!extra.contains("name")) extra["name"] = "Dimensie " + code;
    return ok("/api/v1/analysis/dimensions?company_id=acme", extra)["id"];
  }
  std::string value(const std::string& dimension_id, const std::string& code, Json extra = Json::object()) const {
    extra["dimension_id"] = dimension_id;
    extra["code"] = code;
    if (!extra.contains("name")) extra["name"] = "Waarde " + code;
    return ok("/api/v1/analysis/values?company_id=acme", extra)["id"];
  }
  static Json tag(std::int64_t transaction_id, std::int64_t line_nr, const std::string& dimension_id,
                  const std::string& value_id) {
    return {{"transaction_id", transaction_id}, {"line_nr", line_nr}, {"dimension_id", dimension_id},
            {"value_id", value_id}};
  }

  // Every row of the three analysis tables, as one text: what "nothing was written" compares.
  std::string analysis_rows() const {
    return text("SELECT (SELECT IFNULL(group_concat(company_id || ':' || code || ':' || name || ':' || "
                "IFNULL(description, '-') || ':' || updated_at, ','), '') FROM analysis_dimensions) || '|' || "
                "(SELECT IFNULL(group_concat(company_id || ':' || code || ':' || status || ':' || updated_at, ','), "
                "'') FROM analysis_values) || '|' || "
                "(SELECT IFNULL(group_concat(transaction_id || ':' || line_nr || ':' || value_id, ','), '') "
                "FROM transaction_line_analysis)")
        .value_or("");
  }
};

}  // namespace brevanto::testing
