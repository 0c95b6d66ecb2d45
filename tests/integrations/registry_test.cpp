/*
 * Pins down how providers are registered, found and listed, and what the built-in ones report
 * about themselves: text keys, API versions, sandbox support and the fields they ask for. The
 * first test fills a registry by hand with fake providers, while the later registry tests read the
 * one made by build_registry. Because ids, keys and field order are compared literally, renaming
 * or reordering any compared field fails here. The last two tests cover the interface's default
 * answers and the two text forms of an error.
 */
#include "integrations/registry.h"

#include <gtest/gtest.h>

#include "integrations/error.h"

namespace brevanto::integrations {
namespace {

// Leaves label_key, description_key and config_fields to the base class, which is what lets the
// defaults test below examine them.
struct FakeProvider : IntegrationProvider {
  explicit FakeProvider(std::string id) : id_(std::move(id)) {}
  // The returned view points into id_, so it is valid only while the provider lives.
  std::string_view id() const override { return id_; }
  std::string_view api_version() const override { return "v1"; }
  std::string_view docs_url() const override { return "https://docs.invalid"; }
  std::vector<FieldSpec> credential_fields() const override { return {}; }
  bool supports_sandbox() const override { return false; }
  void test(const SyncContext&) const override {}
  SyncOutcome sync(const SyncContext&) const override { return {}; }
  std::string id_;
};

TEST(Registry, RegisterLookUpAndList) {
  Registry registry;
  registry_register(registry, std::make_shared<FakeProvider>("mollie"));
  registry_register(registry, std::make_shared<FakeProvider>("hubspot"));
  auto later = std::make_shared<FakeProvider>("mollie");
  registry_register(registry, later);  // the later provider wins
  // The list is sorted by id, not by registration: mollie went in first but comes second. The
  // repeated id appears once.
  EXPECT_EQ(provider_ids(registry), (std::vector<std::string>{"hubspot", "mollie"}));
  // This compares pointers, so the registry must return the very object registered last, not one
  // that merely looks the same.
  EXPECT_EQ(registry_get(registry, "mollie"), later);

  // Lookup is exact, with no case folding and no trimming. The refused id is returned unchanged in
  // the detail, trailing space included.
  for (const std::string id : {"Mollie", "mollie ", ""}) {
    try {
      registry_get(registry, id);
      ADD_FAILURE() << id;
    } catch (const IntegrationError& e) {
      EXPECT_EQ(e.kind(), IntegrationError::Kind::UnknownProvider);
      EXPECT_EQ(e.detail(), id);
      EXPECT_EQ(std::string(e.what()), "unknown provider: " + id);
    }
  }
}

TEST(Registry, TheBuiltInProviders) {
  const Registry registry = build_registry();
  // The list is in alphabetical order, so a new built-in provider has to be added here at its
  // sorted place.
  EXPECT_EQ(provider_ids(registry),
            (std::vector<std::string>{"employes", "hubspot", "loket", "mollie", "nmbrs", "pipedrive", "shopify", "stripe",
                                      "tink", "woocommerce", "yapily"}));
  const auto mollie = registry_get(registry, "mollie");
  EXPECT_EQ(mollie->label_key(), "integrations.provider.mollie");
  EXPECT_EQ(mollie->description_key(), "integrations.provider.mollie.description");
  EXPECT_EQ(mollie->api_version(), "v2");
  EXPECT_TRUE(mollie->supports_sandbox());
  const std::vector<FieldSpec> credentials = mollie->credential_fields();
  // ASSERT rather than EXPECT, because the lines below index into the vector and would read past
  // its end if it were empty.
  ASSERT_EQ(credentials.size(), 1u);
  EXPECT_EQ(credentials[0].id, "api_key");
  EXPECT_EQ(credentials[0].kind, FieldKind::Password);
  EXPECT_TRUE(credentials[0].required);
  EXPECT_EQ(credentials[0].help_key, "integrations.mollie.help.api_key");
  EXPECT_EQ(credentials[0].placeholder, "test_" + std::string(30, 'x'));
  const std::vector<FieldSpec> config = mollie->config_fields();
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].id, "profile_id");
  EXPECT_EQ(config[0].kind, FieldKind::Text);
  // The profile id may be left blank; the API key above may not.
  EXPECT_FALSE(config[0].required);
  EXPECT_EQ(config[0].placeholder, "pfl_xxxxxxxxxx");

  const auto stripe = registry_get(registry, "stripe");
  EXPECT_EQ(stripe->label_key(), "integrations.provider.stripe");
  EXPECT_EQ(stripe->api_version(), "v1");
  EXPECT_TRUE(stripe->supports_sandbox());
  const std::vector<FieldSpec> secrets = stripe->credential_fields();
  // The two fields differ in obligation: the secret key must be given, while the webhook secret is
  // optional although it is entered as a password too.
  ASSERT_EQ(secrets.size(), 2u);
  EXPECT_EQ(secrets[0].id, "secret_key");
  EXPECT_TRUE(secrets[0].required);
  EXPECT_EQ(secrets[0].placeholder, "sk_test_... of sk_live_...");
  EXPECT_EQ(secrets[1].id, "webhook_secret");
  EXPECT_EQ(secrets[1].kind, FieldKind::Password);
  EXPECT_FALSE(secrets[1].required);
  EXPECT_EQ(secrets[1].placeholder, "whsec_...");
  std::vector<std::string> accounts;
  for (const FieldSpec& field : stripe->config_fields()) {
    EXPECT_EQ(field.kind, FieldKind::Account);
    // Compares two booleans, so it fails in both directions: the bank_stripe_account_id field must
    // be required, and the other account fields must not be.
    EXPECT_EQ(field.required, field.id == "bank_stripe_account_id");
    accounts.push_back(field.id);
  }
  // Comparing the collected ids as one vector checks their order and number along with their
  // names.
  EXPECT_EQ(accounts, (std::vector<std::string>{"bank_stripe_account_id", "bank_account_id", "fee_account_id",
                                                "default_revenue_account_id"}));
}

TEST(Registry, TheWebshopAndCrmProviders) {
  struct Case {
    std::string id, api_version;
    std::vector<std::string> credentials, config;
  };
  const std::vector<std::string> shop = {"bank_webshop_account_id", "default_revenue_account_id", "vat_account_id"};
  // Puts a provider's own address field in front of the three shared account fields. Shopify
  // therefore expects shop_domain at index 0 and vat_account_id at index 3, which the checks after
  // the loop rely on.
  const auto with = [&](const std::string& first) {
    std::vector<std::string> out{first};
    out.insert(out.end(), shop.begin(), shop.end());
    return out;
  };
  const std::vector<Case> cases = {
      {"shopify", "2024-07", {"access_token"}, with("shop_domain")},
      {"woocommerce", "v3", {"consumer_key", "consumer_secret"}, with("shop_url")},
      {"pipedrive", "v1", {"api_token"}, {"company_domain"}},
      {"hubspot", "v3", {"access_token"}, {}},
  };
  const Registry registry = build_registry();
  // Besides collecting the ids, this checks that each field is required, so an optional field
  // added to one of these four providers fails here.
  const auto ids = [](const std::vector<FieldSpec>& fields) {
    std::vector<std::string> out;
    for (const FieldSpec& f : fields) {
      EXPECT_TRUE(f.required) << f.id;
      out.push_back(f.id);
    }
    return out;
  };
  for (const Case& c : cases) {
    const auto provider = registry_get(registry, c.id);
    EXPECT_EQ(provider->label_key(), "integrations.provider." + c.id);
    EXPECT_EQ(provider->description_key(), "integrations.provider." + c.id + ".description");
    EXPECT_EQ(provider->api_version(), c.api_version);
    // None of these four offers a sandbox, unlike Mollie, Stripe and the bank connections.
    EXPECT_FALSE(provider->supports_sandbox());
    EXPECT_EQ(ids(provider->credential_fields()), c.credentials) << c.id;
    EXPECT_EQ(ids(provider->config_fields()), c.config) << c.id;
    // Every credential is a password field here, the WooCommerce consumer key included, whereas
    // the bank providers below show their first credential as plain text.
    for (const FieldSpec& f : provider->credential_fields()) EXPECT_EQ(f.kind, FieldKind::Password) << c.id;
  }
  EXPECT_EQ(registry_get(registry, "woocommerce")->config_fields()[0].kind, FieldKind::Url);
  EXPECT_EQ(registry_get(registry, "shopify")->config_fields()[3].help_key, "integrations.help.vat_account");
  EXPECT_EQ(registry_get(registry, "pipedrive")->credential_fields()[0].placeholder, "Pipedrive API-token");
  EXPECT_EQ(registry_get(registry, "pipedrive")->config_fields()[0].placeholder, "uwbedrijf");
}

TEST(Registry, TheBankConnectionProviders) {
  struct Case {
    std::string id, api_version, first, second;
  };
  const Registry registry = build_registry();
  // Both rows have the same shape: an identifier entered as text, followed by a secret entered as
  // a password.
  for (const Case& c : std::vector<Case>{{"tink", "v1+data/v2", "client_id", "client_secret"},
                                         {"yapily", "v2", "application_id", "application_secret"}}) {
    // Adds the provider id to each failure message, since the checks in the loop do not name it
    // themselves.
    SCOPED_TRACE(c.id);
    const auto provider = registry_get(registry, c.id);
    EXPECT_EQ(provider->label_key(), "integrations.provider." + c.id);
    EXPECT_EQ(provider->api_version(), c.api_version);
    EXPECT_TRUE(provider->supports_sandbox());
    EXPECT_TRUE(provider->config_fields().empty());
    const std::vector<FieldSpec> credentials = provider->credential_fields();
    // A failed ASSERT ends the whole test, so a wrong count for tink also keeps yapily from being
    // checked.
    ASSERT_EQ(credentials.size(), 2u);
    EXPECT_EQ(credentials[0].id, c.first);
    // The label key is derived from the field id: client_id gives integrations.field.client_id.
    EXPECT_EQ(credentials[0].label_key, "integrations.field." + c.first);
    EXPECT_EQ(credentials[0].kind, FieldKind::Text);
    EXPECT_EQ(credentials[1].id, c.second);
    EXPECT_EQ(credentials[1].label_key, "integrations.field." + c.second);
    EXPECT_EQ(credentials[1].kind, FieldKind::Password);
    for (const FieldSpec& field : credentials) {
      EXPECT_TRUE(field.required);
      // Absent means nullopt, which is not the same as an empty text.
      EXPECT_EQ(field.help_key, std::nullopt);
      EXPECT_EQ(field.placeholder, std::nullopt);
    }
  }
}

TEST(IntegrationProvider, DefaultKeysAndConfigFields) {
  const FakeProvider provider("woocommerce");
  // The default label key is a fixed prefix plus the id, and the description key adds .description
  // to that.
  EXPECT_EQ(provider.label_key(), "integrations.provider.woocommerce");
  EXPECT_EQ(provider.description_key(), "integrations.provider.woocommerce.description");
  EXPECT_TRUE(provider.config_fields().empty());
}

TEST(IntegrationError, TextAndDiagnosticForms) {
  // The detail contains quotes to show the difference between the two forms: what() prints them as
  // they are after a phrase for the kind, while diagnostic() names the kind and escapes them.
  const IntegrationError e = IntegrationError::crypto("base64 decode: \"x\"");
  EXPECT_STREQ(e.what(), "encryption failed: base64 decode: \"x\"");
  EXPECT_EQ(e.diagnostic(), "Crypto(\"base64 decode: \\\"x\\\"\")");
  EXPECT_EQ(IntegrationError(IntegrationError::Kind::Storage, "disk").diagnostic(), "Storage(\"disk\")");
  EXPECT_STREQ(IntegrationError(IntegrationError::Kind::Config, "off").what(), "config invalid: off");
}

}  // namespace
}  // namespace brevanto::integrations
