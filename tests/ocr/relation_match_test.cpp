// Which relation a receipt's supplier is: Jaro–Winkler similarity over names lower-cased to
// their letters and digits, 0.75 at least, the first listed of equal scores.

#include <gtest/gtest.h>

#include "ocr/relation_match.h"

namespace brevanto::ocr {
namespace {

core::Relation relation(const std::string& id, const std::string& name) {
  core::Relation r;
  r.company_id = "acme";
  r.id = id;
  r.name = name;
  return r;
}

std::string match_text(const std::optional<SupplierMatch>& m) {
  return m ? m->relation_id + " " + std::to_string(m->score).substr(0, 6) : "-";
}

TEST(RelationMatch, JaroWinklerOfKnownPairs) {
  const std::vector<std::tuple<std::u32string, std::u32string, double>> cases = {
      {U"martha", U"marhta", 0.961111}, {U"dwayne", U"duane", 0.84},   {U"dixon", U"dicksonx", 0.813333},
      {U"abc", U"abc", 1.0},            {U"abc", U"xyz", 0.0},         {U"", U"", 1.0},
      {U"a", U"", 0.0},                 {U"qabcdeuv", U"zabcdewx", 0.75},
  };
  for (const auto& [a, b, expected] : cases) EXPECT_NEAR(jaro_winkler(a, b), expected, 1e-6);
}

TEST(RelationMatch, BySupplier) {
  const std::vector<core::Relation> relations = {relation("R1", "Garage Noord"), relation("R2", "Bakkerij Jansen B.V."),
                                                 relation("R3", "Bakkerij Jansen B.V."), relation("R4", "")};
  EXPECT_EQ(match_text(match_relation_by_supplier("BAKKERIJ JANSEN", relations)), "R2 0.9750");  // the first of two
  EXPECT_EQ(match_text(match_relation_by_supplier("Noord!", relations)), "R1 1.0000");        // one word of the name
  EXPECT_EQ(match_text(match_relation_by_supplier("...", relations)), "-");
  // Exactly 0.75 is proposed; less is not.
  EXPECT_EQ(match_text(match_relation_by_supplier("qabcdeuv", {relation("Q", "zabcdewx")})), "Q 0.7500");
  EXPECT_EQ(match_text(match_relation_by_supplier("qabcduvw", {relation("Q", "zabcdxyz")})), "-");
}

TEST(RelationMatch, ByTheWordsOfTheText) {
  const std::vector<core::Relation> relations = {relation("R0", "BV"), relation("R1", "Slagerij de Vries"),
                                                 relation("R2", "Vries Slagerij")};
  // A word in line 3 counts, names of short words only are passed over, the first listed wins.
  EXPECT_EQ(match_text(match_relation_by_tokens("Kassabon\n12-03-2024\nslagerij DE VRIES\n", relations)), "R1 1.0000");
  std::string far_down;
  for (int i = 0; i < 20; ++i) far_down += "regel\n";
  EXPECT_EQ(match_text(match_relation_by_tokens(far_down + "Slagerij", relations)), "-");  // line 21
  EXPECT_EQ(match_text(match_relation_by_tokens("12,50 99 ab", relations)), "-");          // no tokens
}

}  // namespace
}  // namespace brevanto::ocr
