#pragma once
// The annual-report stack (annual_report_stack.h: boss, bea, kees, the key of "acme") with
// boss also in the Admin group of "beta", and helpers for the report layout routes. Sections
// and mappings are made in "acme" by boss unless a test says otherwise.

#include <cstdint>
#include <string>

#include "annual_report_stack.h"

namespace brevanto::testing {

class AnnualReportLayoutStack : public AnnualReportStack {
 protected:
  explicit AnnualReportLayoutStack(storage::PoolOptions options = fast_pool_options())
      : AnnualReportStack(options) {
    join_group(db.storage, "boss", "beta", "Admin");
  }

  // "/api/v1/annual-report/" + route, for company "acme" unless the query names another.
  static std::string path(const std::string& route, const std::string& query = "") {
    return "/api/v1/annual-report/" + route + "?" +
           (query.find("company_id=") == std::string::npos ? "company_id=acme" + (query.empty() ? "" : "&" + query)
                                                           : query);
  }
  // POST or PUT with the body's company "acme" unless it names one.
  HttpResponse write(const std::string& method, const std::string& route, Json body,
                     const HeaderList& headers = as("boss")) const {
    if (!body.contains("company_id")) body["company_id"] = "acme";
    // The query names the company the body writes (a write naming two is refused).
    const Json& company = body["company_id"];
    return send(method, company.is_string() ? path(route, "company_id=" + company.get<std::string>()) : path(route),
                body, headers);
  }
  // Creates a section; fails the test on any other reply. The new id.
  std::int64_t section(const std::string& parent, const std::string& label, const std::string& company = "acme") {
    const HttpResponse reply = write("POST", "sections", {{"company_id", company}, {"parent", parent}, {"label", label}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", std::int64_t{0});
  }
  HttpResponse map(std::int64_t section_id, const std::string& account, Json more = Json::object(),
                   const HeaderList& headers = as("boss")) const {
    more["section_id"] = section_id;
    more["account_id"] = account;
    return write("POST", "sections/accounts", more, headers);
  }
  // The sections holding the account in the company, as "id,id" (none: "").
  std::string sections_of(const std::string& account, const std::string& company = "acme") const {
    return text("SELECT COALESCE(GROUP_CONCAT(section_id), '') FROM annual_report_section_accounts WHERE company_id = '" +
                company + "' AND account_id = '" + account + "'")
        .value_or("");
  }
};

}  // namespace brevanto::testing
