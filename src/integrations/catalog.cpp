/*
 * Builds the list of services that can be connected, each with the fields for its credentials and
 * its configuration. Basic builders make a required field, wrappers such as with_help and
 * optional_field take a field and return it changed, and the config builders hold the settings
 * that services of one category share. build_catalog puts these together anew on each call, with
 * no shared state, and find_catalog_entry searches that result by kind. Labels and help texts are
 * given as keys, placeholders as literal text.
 */
#include "integrations/catalog.h"

#include <utility>

#include "integrations/providers/employes/provider.h"
#include "integrations/providers/loket/provider.h"
#include "integrations/providers/nmbrs/provider.h"

namespace brevanto::integrations {
namespace {

// The starting point of the fields built here: required, without options, help or placeholder. The
// values are matched to FieldSpec by position, so a change in the order of its members has to be
// followed here.
FieldSpec field(std::string id, std::string label_key, FieldKind kind) {
  return FieldSpec{std::move(id), std::move(label_key), std::nullopt, kind, {}, true, std::nullopt};
}

CatalogEntry entry(std::string kind, CatalogCategory category, CatalogStatus status, bool sandbox,
                   std::vector<FieldSpec> credentials, std::vector<FieldSpec> config, std::string docs_url) {
  // kind is copied and not moved, because the two keys after it still read it: "mollie" also gives
  // "integrations.provider.mollie" and "integrations.description.mollie". Renaming a kind
  // therefore renames both keys.
  return CatalogEntry{kind,
                      "integrations.provider." + kind,
                      "integrations.description." + kind,
                      category,
                      status,
                      sandbox,
                      std::move(credentials),
                      std::move(config),
                      std::move(docs_url)};
}

// One name makes both keys: "fee_account" gives "integrations.field.fee_account" and
// "integrations.help.fee_account". The id is passed separately because it differs, as in
// "fee_account_id".
FieldSpec account(const std::string& id, const std::string& name) {
  return with_help(account_field(id, "integrations.field." + name), "integrations.help." + name);
}

// Which drafts a sync books by itself: read from every integration whose syncs make drafts.
FieldSpec auto_confirm_mode() {
  // The first string of each option is the value, the second its label key. Syncs choose the
  // drafts they book by this setting, so a changed value needs the reading side changed with it.
  return with_help(select_field("auto_confirm_mode", "integrations.field.auto_confirm_mode",
                                {{"never", "integrations.option.auto_confirm.never"},
                                 {"green_only", "integrations.option.auto_confirm.green_only"},
                                 {"always", "integrations.option.auto_confirm.always"}}),
                   "integrations.help.auto_confirm_mode");
}

// The booking settings of the two payment providers; their balance account comes first.
std::vector<FieldSpec> payment_config(FieldSpec balance_account) {
  // The balance account comes from the caller because its id differs per provider. It stays
  // required, as do the fee pattern and the auto-confirm mode; the other three accounts may be
  // left out.
  return {std::move(balance_account),
          optional_field(account("bank_account_id", "bank_account")),
          optional_field(account("fee_account_id", "fee_account")),
          optional_field(account("default_revenue_account_id", "default_revenue_account")),
          with_help(select_field("fee_pattern", "integrations.field.fee_pattern",
                                 {{"in_booking", "integrations.option.fee_pattern.in_booking"},
                                  {"separate", "integrations.option.fee_pattern.separate"}}),
                    "integrations.help.fee_pattern"),
          auto_confirm_mode()};
}

// The booking settings of the two webshops, after their shop address.
std::vector<FieldSpec> webshop_config(FieldSpec shop) {
  // All of these fields are required, including the default revenue account, which is optional for
  // the payment providers.
  return {std::move(shop), account("bank_webshop_account_id", "bank_webshop_account"),
          account("default_revenue_account_id", "default_revenue_account"), account("vat_account_id", "vat_account"),
          auto_confirm_mode()};
}

// A payroll service's own form (its administration, then the accounts of the payroll entry)
// and the auto-confirm mode that its drafts are read with.
std::vector<FieldSpec> payroll_config(const IntegrationProvider& provider) {
  // The provider defines its own form, so a field added to its config_fields appears in the
  // catalog without a change here. The result is held by value, since build_catalog passes a
  // temporary provider that does not outlive the building of the list.
  std::vector<FieldSpec> fields = provider.config_fields();
  fields.push_back(auto_confirm_mode());
  return fields;
}

// Where the bank sends the user back after a PSD2 consent; both consent starts need it.
FieldSpec redirect_uri() {
  // Required like the other fields; the address below is only an example to show.
  return with_placeholder(with_help(field("redirect_uri", "integrations.field.redirect_uri", FieldKind::Url),
                                    "integrations.help.psd2_redirect_uri"),
                          "https://boekhouding.example.nl/oauth/callback");
}

}  // namespace

// This builder and the next two differ only in the kind they hand to field(); select_field also
// sets the options.
FieldSpec text_field(std::string id, std::string label_key) {
  return field(std::move(id), std::move(label_key), FieldKind::Text);
}
// In the catalog this kind marks the keys, tokens and secrets, while identifiers such as client_id
// are plain text fields.
FieldSpec password_field(std::string id, std::string label_key) {
  return field(std::move(id), std::move(label_key), FieldKind::Password);
}
FieldSpec account_field(std::string id, std::string label_key) {
  return field(std::move(id), std::move(label_key), FieldKind::Account);
}
// The options keep the order in which they are given.
FieldSpec select_field(std::string id, std::string label_key, std::vector<SelectOption> options) {
  FieldSpec out = field(std::move(id), std::move(label_key), FieldKind::Select);
  out.options = std::move(options);
  return out;
}
// Takes and returns the field by value, so that wrappers nest: with_placeholder(with_help(f, a),
// b) sets both texts, in either order. A second with_help replaces the first one's key.
FieldSpec with_help(FieldSpec f, std::string help_key) {
  f.help_key = std::move(help_key);
  return f;
}
// The placeholder is not a key, so it reads the same in whatever language the labels are shown.
FieldSpec with_placeholder(FieldSpec f, std::string placeholder) {
  f.placeholder = std::move(placeholder);
  return f;
}
// Undoes the required flag that field() sets; a field not passed through here stays required.
FieldSpec optional_field(FieldSpec f) {
  f.required = false;
  return f;
}

// The arguments of each entry are kind, category, status, sandbox flag, credentials, configuration
// and documentation page. Credentials and configuration have the same type, so the compiler does
// not notice when they are swapped.
std::vector<CatalogEntry> build_catalog() {
  using C = CatalogCategory;
  using S = CatalogStatus;
  // Functions instead of values, so that each use gets a field of its own: mollie wraps api_key in
  // a help text and a placeholder, while loket and employes take it as it is.
  const auto client_id = [] { return text_field("client_id", "integrations.field.client_id"); };
  const auto client_secret = [] { return password_field("client_secret", "integrations.field.client_secret"); };
  const auto api_key = [] { return password_field("api_key", "integrations.field.api_key"); };
  // The entries keep this order in the result. Each kind may stand here once only, since a lookup
  // stops at the first match. Among the credentials, only Stripe's webhook_secret is optional.
  return {
      entry("mollie", C::Payment, S::Available, true,
            {with_placeholder(with_help(api_key(), "integrations.help.mollie_api_key"), "test_... of live_...")},
            payment_config(account("bank_mollie_account_id", "bank_mollie_account")),
            "https://my.mollie.com/dashboard/developers/api-keys"),
      entry("stripe", C::Payment, S::Available, true,
            {with_placeholder(with_help(password_field("secret_key", "integrations.field.secret_key"),
                                        "integrations.help.stripe_secret_key"),
                              "sk_test_... of sk_live_..."),
             optional_field(with_placeholder(with_help(password_field("webhook_secret", "integrations.field.webhook_secret"),
                                                       "integrations.help.stripe_webhook_secret"),
                                             "whsec_..."))},
            payment_config(with_help(account_field("bank_stripe_account_id", "integrations.stripe.field.bank_stripe_account"),
                                     "integrations.stripe.help.bank_stripe_account")),
            "https://dashboard.stripe.com/apikeys"),
      entry("tink", C::Psd2Bank, S::Beta, true, {client_id(), client_secret()}, {redirect_uri()},
            "https://console.tink.com/"),
      entry("yapily", C::Psd2Bank, S::Beta, true,
            {text_field("application_id", "integrations.field.application_id"),
             password_field("application_secret", "integrations.field.application_secret")},
            {redirect_uri()}, "https://console.yapily.com/"),
      entry("woocommerce", C::Webshop, S::Available, false,
            {with_placeholder(password_field("consumer_key", "integrations.field.consumer_key"), "ck_..."),
             with_placeholder(password_field("consumer_secret", "integrations.field.consumer_secret"), "cs_...")},
            webshop_config(with_placeholder(field("shop_url", "integrations.field.shop_url", FieldKind::Url),
                                            "https://www.mijnwebwinkel.nl")),
            "https://woocommerce.github.io/woocommerce-rest-api-docs/"),
      entry("shopify", C::Webshop, S::Available, false,
            {with_placeholder(password_field("access_token", "integrations.field.access_token"), "shpat_...")},
            webshop_config(with_placeholder(with_help(text_field("shop_domain", "integrations.field.shop_domain"),
                                                      "integrations.help.shopify_shop_domain"),
                                            "mijnwinkel.myshopify.com")),
            "https://help.shopify.com/en/manual/apps/app-types/custom-apps"),
      entry("loket", C::Payroll, S::Beta, false, {api_key()}, payroll_config(providers::LoketProvider()),
            "https://developer.loket.nl/"),
      entry("nmbrs", C::Payroll, S::Beta, false,
            {field("username", "integrations.field.username", FieldKind::Email),
             password_field("token", "integrations.field.token")},
            payroll_config(providers::NmbrsProvider()),
            "https://support.nmbrs.com/hc/en-us/articles/360013384371-Nmbrs-API"),
      entry("employes", C::Payroll, S::Beta, false, {api_key()}, payroll_config(providers::EmployesProvider()),
            "https://developer.employes.nl/"),
      entry("pipedrive", C::Crm, S::Available, false, {password_field("api_token", "integrations.field.api_token")},
            {with_placeholder(with_help(text_field("company_domain", "integrations.field.company_domain"),
                                        "integrations.help.pipedrive_company_domain"),
                              "uwbedrijf")},
            "https://pipedrive.readme.io/docs/how-to-find-the-api-token"),
      entry("hubspot", C::Crm, S::Available, false,
            {with_placeholder(with_help(password_field("access_token", "integrations.field.access_token"),
                                        "integrations.help.hubspot_access_token"),
                              "pat-...")},
            {}, "https://developers.hubspot.com/docs/api/private-apps"),
      entry("twinfield", C::Payroll, S::ComingSoon, true, {client_id(), client_secret()}, {},
            "https://accounting.twinfield.com/webservices/documentation/"),
  };
}

// The match is exact, including case, and an unknown kind gives nullopt. Each call builds the
// whole catalog, so for many lookups it is cheaper to hold one result of build_catalog.
std::optional<CatalogEntry> find_catalog_entry(const std::string& kind) {
  for (CatalogEntry& e : build_catalog()) {
    // The list is a temporary that lives until the loop ends and that nothing else refers to, so
    // the entry can be moved out. A pointer or reference to it would dangle after the return.
    if (e.kind == kind) return std::move(e);
  }
  return std::nullopt;
}

}  // namespace brevanto::integrations
