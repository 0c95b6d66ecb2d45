// The patterns of match rules: "like" with "%" and full lower-casing, and regular expressions
// found anywhere, ignoring case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/matcher.h"

namespace brevanto::bank {
namespace {

TEST(PatternMatches, LikeAndRegex) {
  struct Case {
    std::string mode, pattern, text;
    bool holds;
  };
  // A "like" pattern has to cover the whole text, except that an empty one holds for anything. In
  // "a%a" against "a" the two ends cannot share one character, and "_" is no wildcard. An unknown
  // mode is read as "like", and a regex that does not compile holds for nothing instead of
  // throwing. The last pattern would match its own text, so only the length limit, passed by one
  // byte, makes it false.
  const std::vector<Case> cases = {
      {"like", "%albert heijn%", "ALBERT HEIJN 1234 AMSTERDAM", true},
      {"like", "albert heijn", "ALBERT HEIJN 1234 AMSTERDAM", false},
      {"like", "albert heijn", "Albert Heijn", true},
      {"like", "NL%RABO%", "NL91RABO0123456789", true},
      {"like", "NL%RABO", "NL91RABO0123456789", false},
      {"like", "NL%RABO", "", false},
      {"like", "a%a", "a", false},
      {"like", "%", "", true},
      {"like", "%ß%", "STRASSE", false},
      {"like", "ölhandel%", "ÖLHANDEL MÜLLER", true},
      {"like", "a_c", "abc", false},
      {"like", "(", "(", true},
      {"like", "", "anything", true},
      {"other", "%x%", "XYZ", true},
      {"regex", "(", "(", false},
      {"regex", "^shell\\s+\\d+", "Shell 42 Utrecht", true},
      {"regex", "heijn", "ALBERT HEIJN", true},
      {"regex", "^heijn", "ALBERT HEIJN", false},
      {"regex", "", "", true},
      {"regex", std::string(kMaxRegexPatternBytes + 1, 'a'), std::string(kMaxRegexPatternBytes + 1, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pattern_matches(c.mode, c.pattern, c.text), c.holds) << c.mode << " '" << c.pattern << "' '" << c.text
                                                                   << "'";
  }
}

TEST(RuleConfidence, ReadAsA32BitNumber) {
  // The comparison is exact, so the "f" matters: 0.8 as a double is another value.
  EXPECT_EQ(rule_confidence("0.8"), 0.8f);
  EXPECT_EQ(rule_confidence("+1"), 1.0f);
  // Text that is not a number from end to end, be it empty, with a blank on either side or with a
  // decimal comma, gives the default 0.95 and not the part that reads.
  for (const char* text : {"", "veel", "0.8 ", " 0.8", "0,8"}) EXPECT_EQ(rule_confidence(text), 0.95f) << text;
}

}  // namespace
}  // namespace brevanto::bank
