#pragma once
// The booking stack (journals_stack.h: boss, bea, ada, rita and the API key of "acme") with
// kees, a client of "acme" (group Klant: neither books nor changes the register), and the
// fixed-asset routes of "acme". Assets are registered in "acme" by boss unless a test says
// otherwise.

#include <string>

#include "fixtures.h"
#include "journals_stack.h"

namespace brevanto::testing {

class AnnualReportStack : public JournalsStack {
 protected:
  explicit AnnualReportStack(storage::PoolOptions options = fast_pool_options()) : JournalsStack(options) {
    testing::add_user(db.storage, "kees");
    add_session(db.storage, "s-kees", "kees");
    link_company(db.storage, "kees", "acme");
    join_group(db.storage, "kees", "acme", "Klant");
  }

  // "/api/v1/annual-report/fixed-assets" + path, for company "acme", with more query after it.
  static std::string assets(const std::string& path = "", const std::string& query = "") {
    return "/api/v1/annual-report/fixed-assets" + path + "?company_id=acme" + (query.empty() ? "" : "&" + query);
  }

  HttpResponse create_asset(Json body, const HeaderList& headers = as("boss")) const {
    if (!body.contains("company_id")) body["company_id"] = "acme";
    return send("POST", assets(), body, headers);
  }
  // Registers an asset; fails the test on any other reply. The id of the new asset.
  std::string asset(const std::string& description, const std::string& bought, const std::string& price,
                    Json more = Json::object()) {
    more["description"] = description;
    more["purchase_date"] = bought;
    more["purchase_price"] = price;
    const HttpResponse reply = create_asset(more);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", "");
  }
  HttpResponse post_depreciation(std::int32_t year, const HeaderList& headers = as("boss")) const {
    return client().send("POST", assets("/post-depreciation", "year=" + std::to_string(year)), headers);
  }
  Json schedule(std::int32_t year) const {
    const HttpResponse reply = client().send("POST", assets("/calculate-depreciation", "year=" + std::to_string(year)),
                                             as("boss"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
};

}  // namespace brevanto::testing
