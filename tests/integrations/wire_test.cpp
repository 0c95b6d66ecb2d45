// The body that adds an integration: credentials and config are taken as given, and its
// provider documented as the kinds an integration can be made of.

#include <gtest/gtest.h>

#include <string>

#include "integrations/wire.h"
#include "json/body_cases.h"

namespace brevanto::integrations {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

TEST(IntegrationBodies, IntegrationBody) {
  run({
      {R"({"provider":"mollie","name":"Mollie","credentials":"live_key"})", outcome<IntegrationCreatePayload>,
       R"({"company_id":null,"provider":"mollie","name":"Mollie","sandbox":false,"credentials":"live_key",)"
       R"("config":{},"sync_journal_id":null,"sync_interval_minutes":15})"},
      {R"({"provider":"shopify","name":"S","credentials":{"z":1,"a":[true,null,1.5]},"config":{"b":"2","a":{}},)"
       R"("sync_interval_minutes":60,"sandbox":true})",
       outcome<IntegrationCreatePayload>,
       R"({"company_id":null,"provider":"shopify","name":"S","sandbox":true,"credentials":{"z":1,"a":[true,null,1.5]},)"
       R"("config":{"b":"2","a":{}},"sync_journal_id":null,"sync_interval_minutes":60})"},
      {R"({"provider":"mollie","name":"Mollie"})", outcome<IntegrationCreatePayload>,
       "refused: missing field `credentials` at line 1 column 37"},
      {R"({"provider":"mollie","name":"M","credentials":{},"sandbox":null})", outcome<IntegrationCreatePayload>,
       "refused: sandbox: invalid type: null, expected a boolean at line 1 column 63"},
      {R"({"provider":"mollie","name":"M","credentials":{},"sync_interval_minutes":"15"})",
       outcome<IntegrationCreatePayload>,
       "refused: sync_interval_minutes: invalid type: string \"15\", expected i64 at line 1 column 77"},
  });
}

// The kinds the reference offers are those the creation takes: in the catalogue, not coming
// soon, and with a client in the registry.
TEST(IntegrationBodies, TheDocumentedProvidersAreTheKindsThatCanBeMade) {
  const Registry registry = build_registry();
  std::vector<std::string> makeable;
  for (const CatalogEntry& entry : build_catalog()) {
    if (entry.status != CatalogStatus::ComingSoon && registry.providers.contains(entry.kind)) {
      makeable.push_back(entry.kind);
    }
  }
  const auto& texts = json::JsonEnum<ProviderKind>::texts;
  EXPECT_EQ(std::vector<std::string>(std::begin(texts), std::end(texts)), makeable);
}

}  // namespace
}  // namespace brevanto::integrations
