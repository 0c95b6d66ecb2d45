/*
 * Checks the path of a company register lookup without any network: a typed number is trimmed and
 * validated, put into a search URL, and the reply text is turned into an answer. Answers are
 * compared as JSON text, so the order of the members and the absence of empty ones count too. A
 * reply that is valid JSON but holds nothing usable still gives an answer with the number alone,
 * while text that is not JSON throws.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "relations/kvk/answer.h"
#include "relations/kvk/client.h"
#include "relations/kvk/wire.h"

namespace brevanto::kvk {
namespace {

// The trimmed number is what comes back, not just a yes or no. Blanks are removed at the ends
// only; one between the digits makes the number invalid.
TEST(KvkNumber, EightAsciiDigitsAfterTrimming) {
  struct Case {
    std::string nr;
    std::optional<std::string> number;
  };
  const Case cases[] = {
      {"12345678", "12345678"},
      {"  12345678\t", "12345678"},
      {"\u00a012345678\u2003", "12345678"},  // Unicode white space counts too
      {"1234567", std::nullopt},
      {"123456789", std::nullopt},
      {"1234a678", std::nullopt},
      {"1234 678", std::nullopt},
      {"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668", std::nullopt},  // digits, but not ASCII
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kvk_number(c.nr), c.number) << c.nr;
}

TEST(KvkSearchUrl, TrailingSlashesDoNotChangeTheRequest) {
  EXPECT_EQ(search_url("https://register.test/api/v1/zoeken", "12345678"),
            "https://register.test/api/v1/zoeken?kvkNummer=12345678");
  EXPECT_EQ(search_url("https://register.test/api/v1/zoeken//", "12345678"),
            "https://register.test/api/v1/zoeken?kvkNummer=12345678");
}

// The text goes between the brackets unchanged, so a caller can pass several results separated by
// commas, as the case "name when no trade name" does.
std::string result_reply(const std::string& result) { return R"({"resultaten":[)" + result + "]}"; }

// The argument is the text of further address members. It follows a comma, so it must hold at
// least one member or the reply is not valid JSON.
std::string address_reply(const std::string& address) {
  return result_reply(R"({"naam":"N","adressen":[{"type":"bezoekadres","straatnaam":"Kerkstraat",)" + address +
                      "}]}");
}

TEST(KvkAnswer, BuiltFromTheFirstResult) {
  struct Case {
    std::string name;
    std::string reply;
    std::string answer;
  };
  // The start of each expected answer, left without its closing brace so that a case can add
  // members or close it at once.
  const std::string n = R"({"kvk_nummer":"12345678")";
  // A member of the wrong type counts as missing: a trade name of 7 gives way to the name. A house
  // number may be text or a whole number of signed 64 bits, so 12.5 and 9223372036854775808, one
  // above the largest, are dropped and the street stands alone. Without a street name the house
  // number is dropped as well, but the place stays. An empty result list at the top level does not
  // hide the embedded one.
  const Case cases[] = {
      {"no results", R"({"resultaten":[]})", n + "}"},
      {"no results member", R"({"totaal":0})", n + "}"},
      {"not an object", "[1,2]", n + "}"},
      {"embedded only", R"({"resultaten":[],"_embedded":{"resultaten":[{"naam":"Onder"}]}})",
       n + R"(,"naam":"Onder"})"},
      {"top level wins", R"({"resultaten":[{"naam":"Boven"}],"_embedded":{"resultaten":[{"naam":"Onder"}]}})",
       n + R"(,"naam":"Boven"})"},
      {"trade name before name", result_reply(R"({"handelsnaam":"Bakkerij","naam":"B BV","rechtsvorm":"BV"})"),
       n + R"(,"naam":"Bakkerij","rechtsvorm":"BV"})"},
      {"name when no trade name", result_reply(R"({"handelsnaam":7,"naam":"B BV"},{"naam":"Tweede"})"),
       n + R"(,"naam":"B BV"})"},
      {"visiting address first",
       result_reply(R"({"adressen":[{"type":"postadres","straatnaam":"Postbus"},)"
                    R"({"type":"bezoekadres","straatnaam":"Markt","huisnummer":1,"postcode":"1234 AB",)"
                    R"("plaats":"Delft","land":"Nederland"}]})"),
       n + R"(,"straat":"Markt 1","postcode":"1234 AB","plaats":"Delft","land":"Nederland"})"},
      {"else the first address",
       result_reply(R"({"adressen":[{"type":"postadres","straatnaam":"Postbus","huisnummer":"12"},)"
                    R"({"straatnaam":"Anders"}]})"),
       n + R"(,"straat":"Postbus 12"})"},
      {"no addresses", result_reply(R"({"naam":"X","adressen":[]})"), n + R"(,"naam":"X"})"},
      {"addresses not an array", result_reply(R"({"naam":"X","adressen":{"straatnaam":"S"}})"),
       n + R"(,"naam":"X"})"},
      {"number", address_reply(R"("huisnummer":12)"), n + R"(,"naam":"N","straat":"Kerkstraat 12"})"},
      {"text", address_reply(R"("huisnummer":"12a")"), n + R"(,"naam":"N","straat":"Kerkstraat 12a"})"},
      {"empty text", address_reply(R"("huisnummer":"")"), n + R"(,"naam":"N","straat":"Kerkstraat"})"},
      {"fraction", address_reply(R"("huisnummer":12.5)"), n + R"(,"naam":"N","straat":"Kerkstraat"})"},
      {"negative", address_reply(R"("huisnummer":-3)"), n + R"(,"naam":"N","straat":"Kerkstraat -3"})"},
      {"beyond 64 bits", address_reply(R"("huisnummer":9223372036854775808)"),
       n + R"(,"naam":"N","straat":"Kerkstraat"})"},
      {"missing", address_reply(R"("postcode":null)"), n + R"(,"naam":"N","straat":"Kerkstraat"})"},
      {"no street name",
       result_reply(R"({"adressen":[{"straatnaam":null,"huisnummer":3,"plaats":"Ede"}]})"),
       n + R"(,"plaats":"Ede"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::to_json(answer_from_reply(c.reply, "12345678")), c.answer) << c.name;
}

TEST(KvkAnswer, ReplyThatIsNotJsonIsAParseFailure) {
  // An HTML error page, an empty body and JSON that breaks off must all fail in the same way, not
  // pass as a company without data.
  for (const std::string body : {"<html>Bad gateway</html>", "", R"({"resultaten":[)"}) {
    try {
      answer_from_reply(body, "12345678");
      // Reached only when nothing was thrown; without it a reply accepted by mistake would pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << body;
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
      EXPECT_TRUE(e.text().starts_with("kvk parse: ")) << e.text();
    }
  }
}

}  // namespace
}  // namespace brevanto::kvk
