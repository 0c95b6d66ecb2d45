// Requests to addresses that users typed reach public addresses only: a shop address, or a
// replaced service address, on this machine, its network or a cloud's metadata service is
// refused before anything is sent, until an administrator of the installation allows private
// addresses (as a test installation with local stand-ins does).

#include "integrations/outbound.h"
#include "new_company.h"
#include "provider_stub_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

class OutboundRoutes : public ProviderStubRoutes {
 protected:
  OutboundRoutes() {
    storage::execute(*db.storage.acquire(), "DELETE FROM settings WHERE key = ?1",
                     std::string(integrations::kAllowPrivateAddressesSetting));
    stub.answer("/wp-json/wc/v3/system_status", {200, "{}"});
    stub.answer("/system_status", {200, "{}"});
    create_company_as_boss(client(), "klant", "Klant BV");
  }
  // A WooCommerce integration of the company made at run time with this configuration; its id.
  std::string shop(const Json& config) {
    const HttpResponse made = send("POST", "/api/v1/integrations?company_id=klant",
                                   {{"provider", "woocommerce"},
                                    {"name", "Webshop " + std::to_string(++shops)},
                                    {"credentials", {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}}},
                                    {"config", config}});
    EXPECT_EQ(made.status, 200) << made.body;
    return body_of(made).value("id", "");
  }
  HttpResponse test_shop(const std::string& id) {
    return send("POST", "/api/v1/integrations/test?company_id=klant&id=" + id, Json::object());
  }
  HttpResponse allow_private(const std::string& value, const HeaderList& caller) {
    return send("POST", "/api/v1/settings?company_id=default",
                {{"key", std::string(integrations::kAllowPrivateAddressesSetting)}, {"value", value}}, caller);
  }

  HttpStub stub;
  int shops = 0;
};

TEST_F(OutboundRoutes, LocalPrivateAndMetadataAddressesAreRefusedBeforeAnythingIsSent) {
  const std::string port = std::to_string(stub.port());
  const std::vector<Json> configs = {
      {{"shop_url", "https://127.0.0.1:" + port}},
      {{"shop_url", "https://[::ffff:127.0.0.1]:" + port}},
      {{"shop_url", "https://[::1]:" + port}},
      {{"shop_url", "https://169.254.169.254"}},
      {{"shop_url", "https://10.0.0.1"}},
      {{"mock_base_url", stub.url()}},
  };
  for (const Json& config : configs) {
    SCOPED_TRACE(config.dump());
    const HttpResponse reply = test_shop(shop(config));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(body_of(reply).value("error_key", ""), "error.integrations.network");
  }
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(OutboundRoutes, OnlyAnAdministratorOfTheInstallationAllowsPrivateAddresses) {
  const std::string id = shop({{"mock_base_url", stub.url()}});
  EXPECT_EQ(allow_private("true", as("bea")).status, 403);
  EXPECT_EQ(test_shop(id).status, 400);
  EXPECT_TRUE(stub.requests().empty());

  ASSERT_EQ(allow_private("true", as("boss")).status, 200);
  const HttpResponse reply = test_shop(id);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(stub.requests("/system_status").size(), 1u);

  ASSERT_EQ(allow_private("false", as("boss")).status, 200);
  EXPECT_EQ(test_shop(id).status, 400);
  EXPECT_EQ(stub.requests().size(), 1u);
}

}  // namespace
}  // namespace brevanto::testing
