// Integrations of a company made at run time: its creator sets one up there, syncs it and
// confirms its draft into a booking at once.

#include <gtest/gtest.h>

#include "integration_routes_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

// Gives each test a fresh company "klant" with a MEMO journal and accounts 1100 and 8000, then
// drives the routes from setup through sync to a confirmed booking there. The company has to exist
// before its journal and accounts are added.
class IntegrationsNewCompany : public IntegrationRoutes {
 protected:
  IntegrationsNewCompany() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    add_accounts_as_boss(client(), "klant", {"1100", "8000"});
  }
};

TEST_F(IntegrationsNewCompany, ItsCreatorSetsUpSyncsAndConfirmsThere) {
  const HttpResponse made =
      call("POST", "/api/v1/integrations?company_id=klant",
           Json{{"provider", "mollie"}, {"name", "Webshop"}, {"credentials", {{"api_key", "sk-SECRET-klant"}}}});
  ASSERT_EQ(made.status, 200) << made.body;
  // Counted before k1 is added below, so the one row can only come from the POST.
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE company_id = 'klant'"), 1);

  // The sync runs on k1, with its fixed id, and not on the integration made above.
  add_integration({.id = "k1", .company = "klant", .config_json = "{}"});
  script->drafts = {{"d1", std::nullopt, std::nullopt}};
  const HttpResponse synced = call("POST", "/api/v1/integrations/sync?company_id=klant&id=k1");
  ASSERT_EQ(synced.status, 200) << synced.body;
  ASSERT_EQ(draft_status("d1"), "pending_review");

  const HttpResponse confirmed =
      call("POST", "/api/v1/integrations/drafts/confirm?company_id=klant&id=d1", Json::object());
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(body_of(confirmed).value("status", ""), "confirmed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 1);
  // Shows the booking did not land in the other company.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
