#pragma once
// Typed views of an integration's stored configuration (the JSON object of its
// config_json column, credentials apart). Each provider reads one or two views:
//   mollie: MollieBookingConfig, MollieSettlementConfig   stripe: StripeBookingConfig, StripePayoutConfig
//   shopify: ShopifyConfig, WebshopBookingConfig   woocommerce: WooConfig, WebshopBookingConfig
//   loket / nmbrs / employes: LoketConfig / NmbrsConfig / EmployesConfig, PayrollBookingConfig
//   pipedrive: PipedriveConfig
// Members are texts (absent or null: no value), texts with a default (the payroll
// accounts: null is refused), or enumerations; numbers and booleans are never accepted,
// and one bad member makes the whole view unreadable. Providers then work with the
// view's defaults (config_view), never with the members read before the fault.
//
// mock_base_url replaces a provider's API address, and with it where the credentials
// go. It is honoured only on installations that allow it for testing, with the
// environment variable BREVANTO_ALLOW_MOCK_PROVIDER_URLS set to "1"; otherwise the views
// read it (its type still counts) and drop it.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/record.h"

namespace brevanto::integrations {

// Where a provider's fee on a payment goes: a fee line in the payment's booking (the bank
// line then carries the amount less the fee), or nowhere in it.
enum class FeePattern { InBooking, Separate };
// Which drafts waiting for review the framework books by itself after a sync: none,
// those matched with "high" confidence, or those matched with "high", "medium" or "low".
enum class AutoConfirmMode { Never, GreenOnly, Always };

// The accounts of the monthly payroll entry.
struct PayrollBookingConfig {
  std::string bruto_loon_account_id = "4100";                 // gross wages
  std::string sociale_lasten_kosten_account_id = "4110";      // employer's social charges
  std::string pensioen_kosten_account_id = "4120";            // pension
  std::string vakantiegeld_kosten_account_id = "4130";        // holiday allowance
  std::string loonheffing_account_id = "1820";                // wage tax payable
  std::string pensioen_te_betalen_account_id = "1830";        // pension payable
  std::string netto_te_betalen_account_id = "1840";           // net wages payable
  std::string vakantiegeld_reservering_account_id = "1850";   // holiday allowance reserve
  std::string sociale_lasten_te_betalen_account_id = "1860";  // social charges payable
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;

  friend bool operator==(const PayrollBookingConfig&, const PayrollBookingConfig&) = default;
};

// The accounts of one payment's proposed booking.
struct MollieBookingConfig {
  std::optional<std::string> bank_mollie_account_id;      // the Mollie balance: the payment's bank side
  std::optional<std::string> fee_account_id;              // "4310" when absent
  FeePattern fee_pattern = FeePattern::InBooking;
  std::optional<std::string> default_revenue_account_id;  // counter-account of an unmatched payment
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;

  friend bool operator==(const MollieBookingConfig&, const MollieBookingConfig&) = default;
};

// The accounts of a payout's proposed transfer.
struct MollieSettlementConfig {
  std::optional<std::string> bank_account_id;         // where Mollie pays out
  std::optional<std::string> bank_mollie_account_id;  // the Mollie balance

  friend bool operator==(const MollieSettlementConfig&, const MollieSettlementConfig&) = default;
};

struct StripeBookingConfig {
  std::optional<std::string> bank_stripe_account_id;
  std::optional<std::string> fee_account_id;
  std::optional<std::string> default_revenue_account_id;
  FeePattern fee_pattern = FeePattern::InBooking;
  std::optional<std::string> default_revenue;  // read, not used: no second name of the revenue account
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;

  friend bool operator==(const StripeBookingConfig&, const StripeBookingConfig&) = default;
};

struct StripePayoutConfig {
  std::optional<std::string> bank_account_id;         // where Stripe pays out
  std::optional<std::string> bank_stripe_account_id;  // the Stripe balance

  friend bool operator==(const StripePayoutConfig&, const StripePayoutConfig&) = default;
};

struct WebshopBookingConfig {
  std::optional<std::string> bank_webshop_account_id;
  std::optional<std::string> default_revenue_account_id;
  std::optional<std::string> vat_account_id;
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;

  friend bool operator==(const WebshopBookingConfig&, const WebshopBookingConfig&) = default;
};

struct ShopifyConfig {
  std::optional<std::string> shop_domain;
  std::optional<std::string> mock_base_url;

  friend bool operator==(const ShopifyConfig&, const ShopifyConfig&) = default;
};

struct WooConfig {
  std::optional<std::string> shop_url;
  std::optional<std::string> mock_base_url;

  friend bool operator==(const WooConfig&, const WooConfig&) = default;
};

struct LoketConfig {
  std::optional<std::string> salary_administration_id;
  std::optional<std::string> mock_base_url;

  friend bool operator==(const LoketConfig&, const LoketConfig&) = default;
};

struct NmbrsConfig {
  std::optional<std::string> company_id;  // the provider's own company identifier
  std::optional<std::string> mock_base_url;

  friend bool operator==(const NmbrsConfig&, const NmbrsConfig&) = default;
};

struct EmployesConfig {
  std::optional<std::string> company_id;  // the provider's own company identifier
  std::optional<std::string> mock_base_url;

  friend bool operator==(const EmployesConfig&, const EmployesConfig&) = default;
};

struct PipedriveConfig {
  std::optional<std::string> company_domain;

  friend bool operator==(const PipedriveConfig&, const PipedriveConfig&) = default;
};

// Reads a view from the configuration value, of any JSON type. Throws JsonError with the
// reader's message; has no other effect. Defined for the views above.
template <class View>
View read_config_view(const nlohmann::ordered_json& config);

// What the providers work with: the view, or all its defaults when it cannot be read. The
// reason is dropped.
template <class View>
View config_view(const nlohmann::ordered_json& config);

// Whether this installation lets a configuration redirect a provider (see above).
bool mock_provider_urls_allowed();

// The configuration's text member mock_base_url when the installation allows it (for the
// providers that read the member without a view).
std::optional<std::string> allowed_mock_base_url(const nlohmann::ordered_json& config);

// The framework's own lenient reading of auto_confirm_mode from the stored text: the text
// "green_only" or "always" selects that mode; anything else, unreadable text included, is
// Never. Works even where a provider's view is unreadable.
AutoConfirmMode effective_auto_confirm_mode(std::string_view config_text);

// The Stripe view in the form of the Mollie view, from which payment proposals are built:
// the Stripe balance takes the place of the Mollie balance.
MollieBookingConfig mollie_view_of(const StripeBookingConfig& stripe);

}  // namespace brevanto::integrations

namespace brevanto::json {

template <>
struct JsonEnum<integrations::FeePattern> {
  static constexpr std::string_view texts[] = {"in_booking", "separate"};
};

template <>
struct JsonEnum<integrations::AutoConfirmMode> {
  static constexpr std::string_view texts[] = {"never", "green_only", "always"};
};

template <>
struct JsonRecord<integrations::PayrollBookingConfig> {
  using T = integrations::PayrollBookingConfig;
  static constexpr std::string_view name = "PayrollBookingConfig";
  static constexpr MemberDesc members[] = {
      field<&T::bruto_loon_account_id>("bruto_loon_account_id", kDefaulted),
      field<&T::sociale_lasten_kosten_account_id>("sociale_lasten_kosten_account_id", kDefaulted),
      field<&T::pensioen_kosten_account_id>("pensioen_kosten_account_id", kDefaulted),
      field<&T::vakantiegeld_kosten_account_id>("vakantiegeld_kosten_account_id", kDefaulted),
      field<&T::loonheffing_account_id>("loonheffing_account_id", kDefaulted),
      field<&T::pensioen_te_betalen_account_id>("pensioen_te_betalen_account_id", kDefaulted),
      field<&T::netto_te_betalen_account_id>("netto_te_betalen_account_id", kDefaulted),
      field<&T::vakantiegeld_reservering_account_id>("vakantiegeld_reservering_account_id", kDefaulted),
      field<&T::sociale_lasten_te_betalen_account_id>("sociale_lasten_te_betalen_account_id", kDefaulted),
      field<&T::auto_confirm_mode>("auto_confirm_mode", kDefaulted),
  };
};

template <>
struct JsonRecord<integrations::MollieBookingConfig> {
  using T = integrations::MollieBookingConfig;
  static constexpr std::string_view name = "MollieBookingConfig";
  static constexpr MemberDesc members[] = {
      field<&T::bank_mollie_account_id>("bank_mollie_account_id"),
      field<&T::fee_account_id>("fee_account_id"),
      field<&T::fee_pattern>("fee_pattern", kDefaulted),
      field<&T::default_revenue_account_id>("default_revenue_account_id"),
      field<&T::auto_confirm_mode>("auto_confirm_mode", kDefaulted),
  };
};

template <>
struct JsonRecord<integrations::MollieSettlementConfig> {
  using T = integrations::MollieSettlementConfig;
  static constexpr std::string_view name = "MollieSettlementConfig";
  static constexpr MemberDesc members[] = {
      field<&T::bank_account_id>("bank_account_id"),
      field<&T::bank_mollie_account_id>("bank_mollie_account_id"),
  };
};

template <>
struct JsonRecord<integrations::StripeBookingConfig> {
  using T = integrations::StripeBookingConfig;
  static constexpr std::string_view name = "StripeBookingConfig";
  static constexpr MemberDesc members[] = {
      field<&T::bank_stripe_account_id>("bank_stripe_account_id"),
      field<&T::fee_account_id>("fee_account_id"),
      field<&T::default_revenue_account_id>("default_revenue_account_id"),
      field<&T::fee_pattern>("fee_pattern", kDefaulted),
      field<&T::default_revenue>("default_revenue"),
      field<&T::auto_confirm_mode>("auto_confirm_mode", kDefaulted),
  };
};

template <>
struct JsonRecord<integrations::StripePayoutConfig> {
  using T = integrations::StripePayoutConfig;
  static constexpr std::string_view name = "StripePayoutConfig";
  static constexpr MemberDesc members[] = {
      field<&T::bank_account_id>("bank_account_id"),
      field<&T::bank_stripe_account_id>("bank_stripe_account_id"),
  };
};

template <>
struct JsonRecord<integrations::WebshopBookingConfig> {
  using T = integrations::WebshopBookingConfig;
  static constexpr std::string_view name = "WebshopBookingConfig";
  static constexpr MemberDesc members[] = {
      field<&T::bank_webshop_account_id>("bank_webshop_account_id"),
      field<&T::default_revenue_account_id>("default_revenue_account_id"),
      field<&T::vat_account_id>("vat_account_id"),
      field<&T::auto_confirm_mode>("auto_confirm_mode", kDefaulted),
  };
};

template <>
struct JsonRecord<integrations::ShopifyConfig> {
  using T = integrations::ShopifyConfig;
  static constexpr std::string_view name = "ShopifyConfig";
  static constexpr MemberDesc members[] = {
      field<&T::shop_domain>("shop_domain"), field<&T::mock_base_url>("mock_base_url")};
};

template <>
struct JsonRecord<integrations::WooConfig> {
  using T = integrations::WooConfig;
  static constexpr std::string_view name = "WooConfig";
  static constexpr MemberDesc members[] = {field<&T::shop_url>("shop_url"), field<&T::mock_base_url>("mock_base_url")};
};

template <>
struct JsonRecord<integrations::LoketConfig> {
  using T = integrations::LoketConfig;
  static constexpr std::string_view name = "LoketConfig";
  static constexpr MemberDesc members[] = {
      field<&T::salary_administration_id>("salary_administration_id"), field<&T::mock_base_url>("mock_base_url")};
};

template <>
struct JsonRecord<integrations::NmbrsConfig> {
  using T = integrations::NmbrsConfig;
  static constexpr std::string_view name = "NmbrsConfig";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"), field<&T::mock_base_url>("mock_base_url")};
};

template <>
struct JsonRecord<integrations::EmployesConfig> {
  using T = integrations::EmployesConfig;
  static constexpr std::string_view name = "EmployesConfig";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"), field<&T::mock_base_url>("mock_base_url")};
};

template <>
struct JsonRecord<integrations::PipedriveConfig> {
  using T = integrations::PipedriveConfig;
  static constexpr std::string_view name = "PipedriveConfig";
  static constexpr MemberDesc members[] = {field<&T::company_domain>("company_domain")};
};

}  // namespace brevanto::json
