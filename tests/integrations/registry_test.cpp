#include "integrations/registry.h"

#include <gtest/gtest.h>

#include "integrations/error.h"

namespace brevanto::integrations {
namespace {

struct FakeProvider : IntegrationProvider {
  explicit FakeProvider(std::string id) : id_(std::move(id)) {}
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
  Registry registry = build_registry();
  EXPECT_TRUE(provider_ids(registry).empty());
  registry_register(registry, std::make_shared<FakeProvider>("mollie"));
  registry_register(registry, std::make_shared<FakeProvider>("hubspot"));
  auto later = std::make_shared<FakeProvider>("mollie");
  registry_register(registry, later);  // the later provider wins
  EXPECT_EQ(provider_ids(registry), (std::vector<std::string>{"hubspot", "mollie"}));
  EXPECT_EQ(registry_get(registry, "mollie"), later);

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

TEST(IntegrationProvider, DefaultKeysAndConfigFields) {
  const FakeProvider provider("woocommerce");
  EXPECT_EQ(provider.label_key(), "integrations.provider.woocommerce");
  EXPECT_EQ(provider.description_key(), "integrations.provider.woocommerce.description");
  EXPECT_TRUE(provider.config_fields().empty());
}

TEST(IntegrationError, TextAndDiagnosticForms) {
  const IntegrationError e = IntegrationError::crypto("base64 decode: \"x\"");
  EXPECT_STREQ(e.what(), "encryption failed: base64 decode: \"x\"");
  EXPECT_EQ(e.diagnostic(), "Crypto(\"base64 decode: \\\"x\\\"\")");
  EXPECT_EQ(IntegrationError(IntegrationError::Kind::Storage, "disk").diagnostic(), "Storage(\"disk\")");
  EXPECT_STREQ(IntegrationError(IntegrationError::Kind::Config, "off").what(), "config invalid: off");
}

}  // namespace
}  // namespace brevanto::integrations
