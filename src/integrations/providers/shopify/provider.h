#pragma once
// The Shopify webshop. Its test checks the access token (GET /shop.json); its sync reads the
// shop's orders of every status, oldest modification first, 100 a page, the next page named
// by the answer's `link` header, and stores each order through store_webshop_order. The
// cursor is the newest modification time seen; the next sync asks for orders modified at or
// after it, so an order paid after it was first seen comes back with its new status.
//
// The shop is reached over https at the host of `shop_domain`, which must be a bare host name
// once a leading scheme and trailing slashes are taken off: nothing in the configuration can
// point the token at another host or path.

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

inline constexpr std::string_view kShopifyApiVersion = "2024-07";

// "https://<host>/admin/api/2024-07", or the allowed mock_base_url. Throws Config
// "shop_domain missing" or "shop_domain is not a host name".
ProviderBase shopify_base_url(const nlohmann::ordered_json& config);

// The page_info of the rel="next" part of a `link` header; nothing when there is none.
std::optional<std::string> shopify_next_page_info(std::string_view link);

// The order as the sync stores it; nothing when its "id" is no 64-bit integer.
std::optional<WebshopOrder> shopify_order(const nlohmann::ordered_json& element);

class ShopifyProvider final : public IntegrationProvider {
 public:
  explicit ShopifyProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(20))) : limits_(limits) {}

  std::string_view id() const override { return "shopify"; }
  std::string_view api_version() const override { return kShopifyApiVersion; }
  std::string_view docs_url() const override {
    return "https://shopify.dev/docs/api/admin-rest/2024-07/resources/order";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
