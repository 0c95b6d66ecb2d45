#pragma once
// The WooCommerce webshop, through the shop's own REST API (v3) with a consumer key and
// secret in a Basic header. Its test checks them (GET /system_status); its sync reads the
// orders oldest modification first, 100 a page, page after page until one is short, and
// stores each order through store_webshop_order. The cursor is the newest modification time
// seen (UTC); the next sync asks for orders modified after it, so an order paid after it was
// first seen comes back with its new status.
//
// The shop address must be https: the key and secret travel in every request.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/providers/webshop/orders.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

struct WooCredentials {
  std::string key;
  std::string secret;
};
// InvalidCredentials "consumer_key missing" / "consumer_secret missing", the key checked first.
WooCredentials woo_credentials(const nlohmann::ordered_json& credentials);

// shop_url without trailing "/" + "/wp-json/wc/v3", or the allowed mock_base_url. Throws
// Config "shop_url missing" or "shop_url must begin with https://".
ProviderBase woo_base_url(const nlohmann::ordered_json& config);

// "Basic " + base64 of key ":" secret.
std::string woo_auth_header(std::string_view key, std::string_view secret);

// The order as the sync stores it; nothing when its "id" is neither a 64-bit integer nor a text.
std::optional<WebshopOrder> woo_order(const nlohmann::ordered_json& element);

class WooCommerceProvider final : public IntegrationProvider {
 public:
  explicit WooCommerceProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(20))) : limits_(limits) {}

  std::string_view id() const override { return "woocommerce"; }
  std::string_view api_version() const override { return "v3"; }
  std::string_view docs_url() const override { return "https://woocommerce.github.io/woocommerce-rest-api-docs/"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
