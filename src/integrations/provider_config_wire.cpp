/*
 * Turns stored JSON configuration into typed views by writing the value back to text and passing
 * it to the shared record reader. read_config_view reports a bad member by throwing, while
 * config_view wraps it and falls back to defaults. The environment switch is applied both there
 * and in allowed_mock_base_url, so neither path gives out a replacement address without it.
 * effective_auto_confirm_mode bypasses the views.
 */
#include "integrations/provider_config_wire.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace brevanto::integrations {

namespace {

constexpr const char* kAllowMockUrlsEnv = "BREVANTO_ALLOW_MOCK_PROVIDER_URLS";

}  // namespace

bool mock_provider_urls_allowed() {
  const char* value = std::getenv(kAllowMockUrlsEnv);
  return value != nullptr && std::string_view(value) == "1";
}

template <class View>
View read_config_view(const nlohmann::ordered_json& config) {
  // The value goes through the one member reader, so a view follows the same rules (and
  // gives the same messages) as every other record.
  json::Writer writer;
  writer.free_value(config);
  View view = json::read_stored<View>(writer.text());
  // Tested at compile time, so views without this member, such as PipedriveConfig, skip the block
  // and still compile.
  if constexpr (requires { &View::mock_base_url; }) {
    if (!mock_provider_urls_allowed()) view.mock_base_url.reset();
  }
  return view;
}

template <class View>
View config_view(const nlohmann::ordered_json& config) {
  try {
    return read_config_view<View>(config);
  } catch (const json::JsonError&) {
    return View{};
  }
}

// The template bodies exist only in this source file, so each view needs a line below; using one
// that is not listed fails at link time.
#define BREVANTO_CONFIG_VIEW(View)                                      \
  template View read_config_view<View>(const nlohmann::ordered_json&); \
  template View config_view<View>(const nlohmann::ordered_json&);

BREVANTO_CONFIG_VIEW(PayrollBookingConfig)
BREVANTO_CONFIG_VIEW(MollieBookingConfig)
BREVANTO_CONFIG_VIEW(MollieSettlementConfig)
BREVANTO_CONFIG_VIEW(StripeBookingConfig)
BREVANTO_CONFIG_VIEW(StripePayoutConfig)
BREVANTO_CONFIG_VIEW(WebshopBookingConfig)
BREVANTO_CONFIG_VIEW(ShopifyConfig)
BREVANTO_CONFIG_VIEW(WooConfig)
BREVANTO_CONFIG_VIEW(LoketConfig)
BREVANTO_CONFIG_VIEW(NmbrsConfig)
BREVANTO_CONFIG_VIEW(EmployesConfig)
BREVANTO_CONFIG_VIEW(PipedriveConfig)

#undef BREVANTO_CONFIG_VIEW

std::optional<std::string> allowed_mock_base_url(const nlohmann::ordered_json& config) {
  if (!mock_provider_urls_allowed() || !config.is_object()) return std::nullopt;
  auto it = config.find("mock_base_url");
  if (it == config.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Looks at this one member only. For {"auto_confirm_mode":"always","fee_account_id":5} it returns
// Always, whereas config_view<MollieBookingConfig> rejects the number and falls back to Never.
AutoConfirmMode effective_auto_confirm_mode(std::string_view config_text) {
  nlohmann::ordered_json config;
  try {
    config = json::read_stored<nlohmann::ordered_json>(config_text);
  } catch (const json::JsonError&) {
    return AutoConfirmMode::Never;
  }
  if (!config.is_object()) return AutoConfirmMode::Never;
  auto it = config.find("auto_confirm_mode");
  if (it == config.end() || !it->is_string()) return AutoConfirmMode::Never;
  const auto& mode = it->get_ref<const std::string&>();
  if (mode == "green_only") return AutoConfirmMode::GreenOnly;
  if (mode == "always") return AutoConfirmMode::Always;
  return AutoConfirmMode::Never;
}

// The values are matched by position in MollieBookingConfig, where fee_pattern comes before
// default_revenue_account_id, unlike in the Stripe view. The account members share one type, so
// swapping two of them would still compile.
MollieBookingConfig mollie_view_of(const StripeBookingConfig& stripe) {
  return MollieBookingConfig{
      stripe.bank_stripe_account_id,     stripe.fee_account_id,    stripe.fee_pattern,
      stripe.default_revenue_account_id, stripe.auto_confirm_mode,
  };
}

}  // namespace brevanto::integrations
