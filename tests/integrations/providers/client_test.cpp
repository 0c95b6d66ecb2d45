/*
 * Checks the small helpers that the provider code builds on: cutting and encoding text, reading
 * decimals and invoice numbers, choosing a base address and reading a credential. Cases sit mainly
 * in tables of input and expected result, so a changed rule shows up as a changed row. The tests
 * work on values in memory; the base address test alone also depends on the process environment,
 * and it sets or clears the variable before the expectations that need it.
 */
#include "integrations/providers/client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "integrations/providers/payments/matching.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;

TEST(ProviderHelpers, TruncateChars) {
  const std::string ellipsis = "\u2026";
  const std::string two_byte = "\u00e9";  // é
  std::string many_two_byte;
  // Only a limit counted in characters leaves this text whole; one counted in bytes would already
  // cut it after 200.
  for (int i = 0; i < 150; ++i) many_two_byte += two_byte;
  struct Case {
    std::string text;
    std::string expected;
  };
  // The ellipsis comes on top of the limit: 201 letters are cut to 200 and then gain one
  // character.
  const std::vector<Case> cases = {
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + ellipsis},
      {many_two_byte, many_two_byte},  // 300 bytes, 150 characters
      {std::string(199, 'a') + two_byte + "b", std::string(199, 'a') + two_byte + ellipsis},  // never inside é
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_chars(c.text, 200), c.expected) << c.text.size();
}

TEST(ProviderHelpers, PercentEncodeAndStatusText) {
  // Encoding works on the UTF-8 bytes, so é becomes %C3%A9. A space turns into %20, not a plus,
  // and the slash is encoded too.
  EXPECT_EQ(percent_encode("a b&c=d/\u00e9~"), "a%20b%26c%3Dd%2F%C3%A9~");
  EXPECT_EQ(percent_encode(""), "");
  const std::vector<std::pair<long, std::string>> statuses = {
      {404, "404 Not Found"}, {503, "503 Service Unavailable"}, {599, "599 <unknown status code>"}};
  for (const auto& [status, text] : statuses) EXPECT_EQ(status_text(status), text);
}

TEST(ProviderHelpers, DecimalFromJson) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // Text and numbers are both accepted; another type under the name, or a document that is no
  // object, gives zero instead of an exception.
  const std::vector<Case> cases = {
      {R"({"a":"12.34"})", "12.34"},
      {R"({"a":12.34})", "12.34"},  // the number as written, not its binary expansion
      {R"({"a":1234.56})", "1234.56"},
      {R"({"a":12})", "12"},
      {R"({"a":0.1})", "0.1"},
      {R"({"a":"abc"})", "0"},
      {R"({"b":"1"})", "0"},
      {R"({"a":null})", "0"},
      {R"({"a":true})", "0"},
      {R"({"a":["1"]})", "0"},
      {R"(["12.34"])", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_from_json(Json::parse(c.value), "a").to_string(), c.expected) << c.value;
  EXPECT_EQ(decimal_from_json(Json::parse(R"({"a":"12.34"})"), "a"), decimal_from_json(Json::parse(R"({"a":12.34})"), "a"));
}

TEST(ProviderHelpers, ExtractInvoiceNumber) {
  // The token may start inside a word, and two digits are too few: "ref 12 en 345" passes over 12
  // and gives 345.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Bestelling12345", "ng12345"},
      {"INV-2024-001 betaald", "INV-2024-001"},
      {"Factuur 2024001", "2024001"},
      {"ABCDE123", "E123"},
      {"Order 12", std::nullopt},
      {"ref 12 en 345", "345"},
      {"NL-12", std::nullopt},
      {"ab_123", "ab_123"},
      {"Caf\u00e9 \u20ac 2024001", "2024001"},
      {std::string(25, '1') + " en 456", "456"},  // a token of 25 characters is passed over
      {"", std::nullopt},
  };
  for (const auto& [text, token] : cases) EXPECT_EQ(extract_invoice_number(text), token) << text;
}

TEST(ProviderHelpers, TheBaseAddressIsReplacedOnlyWhereTheInstallationAllowsIt) {
  const Json config = Json::parse(R"({"mock_base_url":""})");
  const Json stub = Json::parse(R"({"mock_base_url":"http://127.0.0.1:9/v2"})");
  ::unsetenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
  // Without the variable the configured address is ignored, even in the mode that accepts any
  // string.
  EXPECT_EQ(provider_base_url(stub, "https://api.test/v2", MockBase::AnyStringReplaces).url, "https://api.test/v2");
  ::setenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS", "1", 1);
  const ProviderBase any = provider_base_url(config, "https://api.test/v2", MockBase::AnyStringReplaces);
  EXPECT_EQ(any.url, "");
  EXPECT_FALSE(any.is_fixed);
  EXPECT_EQ(provider_base_url(config, "https://api.test/v2", MockBase::OnlyNonEmptyReplaces).url, "https://api.test/v2");
  EXPECT_EQ(provider_base_url(stub, "https://api.test/v2", MockBase::AnyStringReplaces).url, "http://127.0.0.1:9/v2");
  ::unsetenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
}

TEST(ProviderHelpers, ACredentialMustBeANonEmptyText) {
  for (const char* credentials : {R"({})", R"({"api_key":""})", R"({"api_key":7})", R"([])"}) {
    try {
      required_credential(Json::parse(credentials), "api_key");
      // Reached only when the call returned; without it a missing exception would go unnoticed.
      ADD_FAILURE() << credentials;
    } catch (const IntegrationError& e) {
      EXPECT_EQ(e.kind(), IntegrationError::Kind::InvalidCredentials);
      EXPECT_EQ(e.detail(), "api_key missing");
    }
  }
  try {
    // The raw literal keeps the backslashes, so it is the JSON parser that makes them a real line
    // break. In a request header such a text would begin a new line.
    required_credential(Json::parse(R"({"api_key":"live_k\r\nHost: elders.test"})"), "api_key");
    ADD_FAILURE() << "a line break in a credential";
  } catch (const IntegrationError& e) {
    EXPECT_EQ(e.detail(), "api_key contains control characters");
  }
  EXPECT_EQ(required_credential(Json::parse(R"({"api_key":"k"})"), "api_key"), "k");
}

}  // namespace
}  // namespace brevanto::integrations::providers
