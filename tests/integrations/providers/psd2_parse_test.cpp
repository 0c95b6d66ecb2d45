// The readers of the PSD2 providers' transactions and the pieces of their requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integrations/providers/tink/provider.h"
#include "integrations/providers/yapily/provider.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;

// A transaction element with the given unscaled amount member (raw JSON) and scale member.
Json tink_element(const std::string& unscaled, const std::string& scale = "") {
  // The value goes in as raw JSON, so the caller picks its type: "-1250" gives a JSON number,
  // while R"("-1250")" with its inner quotes gives a text.
  std::string value = R"({"unscaledValue":)" + unscaled;
  // An empty scale leaves the member out altogether, which is how the cases below reach the
  // default scale.
  if (!scale.empty()) value += R"(,"scale":)" + scale;
  return Json::parse(R"({"id":"t-1","amount":{"value":)" + value + "}}}");
}

TEST(TinkTransaction, RefusesAnAmountThatIsNoSignedWholeNumberText) {
  // Only a text holding an optional sign and digits that fit a signed 64-bit integer is read.
  // 9223372036854775808 is one above the largest such value. A scale of 29 refuses the element,
  // whereas an unreadable scale falls back to 2 in the next test.
  const std::vector<std::pair<std::string, Json>> refused = {
      {"a number", tink_element("-1250")},
      {"a lone minus", tink_element(R"("-")")},
      {"a lone plus", tink_element(R"("+")")},
      {"empty", tink_element(R"("")")},
      {"overflow", tink_element(R"("9223372036854775808")")},
      {"other characters", tink_element(R"("12a")")},
      {"a decimal point", tink_element(R"("12.5")")},
      {"two signs", tink_element(R"("--5")")},
      {"no amount", Json::parse(R"({"id":"t-1"})")},
      {"no id", Json::parse(R"({"amount":{"value":{"unscaledValue":"100"}}})")},
      {"a number as id", Json::parse(R"({"id":7,"amount":{"value":{"unscaledValue":"100"}}})")},
      {"a scale beyond the decimal type", tink_element(R"("100")", R"("29")")},
  };
  // A refusal is an empty optional, not an exception; the name serves only to tell which case
  // failed.
  for (const auto& [name, element] : refused) EXPECT_EQ(parse_tink_transaction(element), std::nullopt) << name;
}

// The amount is the unscaled value with the decimal point moved left by the scale: -1250 at scale
// 2 is -12.50.
TEST(TinkTransaction, ScalesTheUnscaledValueExactly) {
  struct Case {
    std::string unscaled, scale, amount;
  };
  // The expected texts keep trailing zeros, so 1000 at scale 2 has to print "10.00" and not "10".
  // The last case joins the lowest 64-bit value with scale 28: its 19 digits follow nine zeros,
  // and none may be lost to rounding.
  const std::vector<Case> cases = {
      {R"("-1250")", R"("2")", "-12.50"},
      {R"("1000")", "", "10.00"},               // no scale: 2
      {R"("0")", "", "0.00"},
      {R"("+5")", R"("0")", "5"},
      {R"("75")", R"("abc")", "0.75"},          // unreadable scale: 2
      {R"("75")", "3", "0.75"},                 // a number as scale: 2
      {R"("-9223372036854775808")", R"("+28")", "-0.0000000009223372036854775808"},
  };
  for (const Case& c : cases) {
    const std::optional<Psd2Transaction> read = parse_tink_transaction(tink_element(c.unscaled, c.scale));
    // The assertion ends the test on a refused element, because the next line dereferences the
    // optional.
    ASSERT_TRUE(read) << c.unscaled;
    EXPECT_EQ(read->amount.to_string(), c.amount) << c.unscaled;
  }
}

TEST(TinkTransaction, TextsFallBackInTheirOrder) {
  // Both the preferred and the fallback member are present for each text, so this element shows
  // which wins: descriptions.display over description, dates.booked over date, and the provider's
  // transaction id over the payer's name.
  const Json full = Json::parse(
      R"({"id":"t-9","amount":{"value":{"unscaledValue":"1"}},"descriptions":{"display":"Koffie"},"description":"x",)"
      R"("dates":{"booked":"2024-03-01"},"date":"2024-02-01","identifiers":{"providerTransactionId":"ref-1"},)"
      R"("counterparties":{"payer":{"name":"Jan"}}})");
  EXPECT_EQ(parse_tink_transaction(full),
            (Psd2Transaction{"t-9", "Koffie", "2024-03-01", "ref-1", core::Decimal::from_parts(1, 2)}));
  // An empty id is still a text and is accepted, unlike a missing or numeric one. The display
  // member is a number and dates has no booked member, so both fall through to the older-style
  // members beside them.
  const Json fallback = Json::parse(
      R"({"id":"","amount":{"value":{"unscaledValue":"1"}},"descriptions":{"display":5},"description":"Thee",)"
      R"("dates":{},"date":"2024-02-01","counterparties":{"payer":{"name":"Jan"}}})");
  EXPECT_EQ(parse_tink_transaction(fallback),
            (Psd2Transaction{"", "Thee", "2024-02-01", "Jan", core::Decimal::from_parts(1, 2)}));
  // With nothing to fall back on, description and date become empty texts while the fourth value
  // stays unset. The amount is 0.01, from 1 at the default scale of 2.
  const Json bare = Json::parse(R"({"id":"t","amount":{"value":{"unscaledValue":"1"}}})");
  EXPECT_EQ(parse_tink_transaction(bare), (Psd2Transaction{"t", "", "", std::nullopt, core::Decimal::from_parts(1, 2)}));
}

TEST(TinkPage, KeepsTheReadableElementsAndANonEmptyNextToken) {
  // Element "a" carries its unscaled value as a number, which parse_tink_transaction refuses; the
  // page drops that element and still reads "b".
  const Psd2Page page = tink_transactions_page(Json::parse(
      R"({"transactions":[{"id":"a","amount":{"value":{"unscaledValue":-1}}},)"
      R"({"id":"b","amount":{"value":{"unscaledValue":"1"}}}],"nextPageToken":"p2"})"));
  ASSERT_EQ(page.transactions.size(), 1u);
  EXPECT_EQ(page.transactions[0].id, "b");
  EXPECT_EQ(page.next, "p2");
  // An empty token means there is no further page, just like an absent one. The missing
  // transactions member is no error either.
  EXPECT_EQ(tink_transactions_page(Json::parse(R"({"nextPageToken":""})")).next, std::nullopt);
  EXPECT_TRUE(tink_transactions_page(Json::parse(R"({"transactions":{}})")).transactions.empty());
}

TEST(TinkLink, EncodesTheFourValuesAndKeepsTheScope) {
  const TinkClient client{"https://api", "https://link/1.0", "id é", "s", true};
  // Values are percent-encoded byte by byte: a space becomes %20 and not a plus, and é becomes its
  // two UTF-8 bytes C3 A9. The redirect's own ?, = and & must be encoded too, or its b=2 would
  // read as a parameter of the link itself. The scope keeps its colons and comma.
  EXPECT_EQ(tink_link_url(client, "ab12", "https://x.nl/cb?a=1&b=2 c", "NL"),
            "https://link/1.0/authorize/?client_id=id%20%C3%A9&redirect_uri=https%3A%2F%2Fx.nl%2Fcb%3Fa%3D1%26b%3D2%20c"
            "&market=NL&state=ab12&scope=accounts:read,transactions:read");
}

TEST(YapilyTransaction, ReadsTheAmountFromItsPlaces) {
  struct Case {
    std::string element;
    std::optional<std::string> amount;  // none: left out
  };
  // A text in amount wins even beside a transactionAmount. A number in amount is used when there
  // is no transactionAmount, but does not rescue an element whose transactionAmount holds a text.
  // A decimal comma is refused.
  const std::vector<Case> cases = {
      {R"({"id":"y","transactionAmount":{"amount":-12.5}})", "-12.5"},
      {R"({"id":"y","transactionAmount":{"amount":12.34}})", "12.34"},  // as written, not its binary value
      {R"({"id":"y","transactionAmount":{"amount":250}})", "250"},
      {R"({"id":"y","amount":-3.5})", "-3.5"},
      {R"({"id":"y","amount":"7.25"})", "7.25"},
      {R"({"id":"y","amount":"7,25"})", std::nullopt},
      {R"({"id":"y","amount":4,"transactionAmount":{"amount":"4"}})", std::nullopt},  // a text there is not read
      {R"({"id":"y","amount":"4","transactionAmount":{"amount":"5"}})", "4"},
      {R"({"id":"y","amount":1e30})", std::nullopt},  // beyond the decimal type
      {R"({"id":"y"})", std::nullopt},
      {R"({"amount":"1"})", std::nullopt},  // no id
  };
  for (const Case& c : cases) {
    // The last argument turns off parse exceptions: malformed JSON would give a discarded value
    // instead of throwing.
    const std::optional<Psd2Transaction> read = parse_yapily_transaction(Json::parse(c.element, nullptr, false));
    // Presence is compared first, so that the expected amount is dereferenced only when there is
    // one.
    ASSERT_EQ(read.has_value(), c.amount.has_value()) << c.element;
    if (read) {
      EXPECT_EQ(read->amount.to_string(), *c.amount) << c.element;
    }
  }
}

TEST(YapilyTransaction, TextsTakeTheFirstPresentMember) {
  // Presence decides, not usefulness: the null description stops the search and gives an empty
  // text although reference is filled, and the null payee name likewise keeps "Piet" out.
  const Json element = Json::parse(
      R"({"id":"y","amount":"1","description":null,"reference":"ref","bookingDateTime":"2024-03-01T10:00:00Z",)"
      R"("payeeDetails":{"name":null},"payerDetails":{"name":"Piet"}})");
  EXPECT_EQ(parse_yapily_transaction(element),
            (Psd2Transaction{"y", "", "2024-03-01T10:00:00Z", std::nullopt, core::Decimal(1)}));
  // Here the first choices are absent, not null, so reference, date and the payer's name are used.
  const Json other = Json::parse(R"({"id":"y","amount":"1","reference":"ref","date":"2024-03-02",)"
                                 R"("payerDetails":{"name":"Piet"}})");
  EXPECT_EQ(parse_yapily_transaction(other), (Psd2Transaction{"y", "ref", "2024-03-02", "Piet", core::Decimal(1)}));
}

TEST(YapilyPage, FollowsOnlyANonEmptyNextCursor) {
  EXPECT_EQ(yapily_transactions_page(Json::parse(R"({"data":[],"meta":{"pagination":{"next":"c2"}}})")).next, "c2");
  EXPECT_EQ(yapily_transactions_page(Json::parse(R"({"data":[],"meta":{"pagination":{"next":""}}})")).next,
            std::nullopt);
  EXPECT_EQ(yapily_transactions_page(Json::parse(R"({"data":"x"})")).transactions.size(), 0u);
}

TEST(YapilyBasicAuth, EncodesIdColonSecret) {
  // The encoded text is "app:geheim"; its ten bytes leave one over after three groups of three,
  // hence the two padding signs.
  EXPECT_EQ(yapily_basic_auth({"", "app", "geheim", true}), "Basic YXBwOmdlaGVpbQ==");
}

TEST(Psd2DedupHash, AnIdNamesTheLineAndWithoutOneItsContentDoes) {
  const Psd2Transaction with_id{"tx-1", "Koffie", "2024-03-01", std::nullopt, core::Decimal::from_parts(-1250, 2)};
  // With an id the key is readable and built from provider and id; the account NL01 plays no part
  // in it.
  EXPECT_EQ(psd2_dedup_hash("tink", "NL01", with_id), "psd2:tink:tx-1");

  Psd2Transaction anonymous = with_id;
  anonymous.id.clear();
  const std::string hash = psd2_dedup_hash("tink", "NL01", anonymous);
  // The # in place of the colon keeps keys made from content apart from keys made from an id. Only
  // this prefix and the length are pinned, not the digest itself.
  EXPECT_TRUE(hash.starts_with("psd2:tink#")) << hash;
  EXPECT_EQ(hash.size(), std::string("psd2:tink#").size() + 64);
  Psd2Transaction same_value = anonymous;
  // Equal values must give equal keys whatever their scale, or the same line written as -12.5
  // would count as a new one.
  same_value.amount = core::Decimal::from_parts(-125, 1);  // -12.5 is -12.50
  EXPECT_EQ(psd2_dedup_hash("tink", "NL01", same_value), hash);

  // Each copy differs from the anonymous line in a single member, so a failing check points at the
  // member responsible.
  std::vector<Psd2Transaction> different(4, anonymous);
  different[0].amount = core::Decimal::from_parts(1250, 2);  // the sign counts
  different[1].date = "2024-03-02";
  different[2].description = "Thee";
  different[3].counterparty = "ignored";  // not part of the content
  EXPECT_NE(psd2_dedup_hash("tink", "NL01", different[0]), hash);
  EXPECT_NE(psd2_dedup_hash("tink", "NL01", different[1]), hash);
  EXPECT_NE(psd2_dedup_hash("tink", "NL01", different[2]), hash);
  EXPECT_EQ(psd2_dedup_hash("tink", "NL01", different[3]), hash);
  // Without an id the account does count: the same content on another account is another line.
  EXPECT_NE(psd2_dedup_hash("tink", "NL02", anonymous), hash);
  EXPECT_NE(psd2_dedup_hash("yapily", "NL01", anonymous), hash);
}

TEST(Psd2StagedDate, TheDateThatTheProvidersTextStartsWith) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-11-02T00:00:00Z", "2026-11-02"},
      {"2026-11-02t10:15:00+01:00", "2026-11-02"},
      {"2026-11-02 10:15:00", "2026-11-02"},
      {"2026-11-02", "2026-11-02"},
      {"2026-11-02Z", "2026-11-02Z"},       // no date-time: kept as it came
      {"2026-02-30T00:00:00Z", "2026-02-30T00:00:00Z"},
      {"2026-1-02T00:00:00Z", "2026-1-02T00:00:00Z"},
      {"02-11-2026", "02-11-2026"},
      {"", ""},
  };
  // The text is cut to its first ten characters only if these are an existing calendar day
  // followed by a time, after T, t or a space. Anything else comes back unchanged: 30 February, a
  // one-digit month or a day-first date is neither repaired nor dropped.
  for (const auto& [text, staged] : cases) EXPECT_EQ(staged_statement_date(text), staged) << text;
}

}  // namespace
}  // namespace brevanto::integrations::providers
