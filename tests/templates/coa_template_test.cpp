// Chart-of-accounts template documents: the strict reader and its written form as a table of
// cases, the built-in documents read back with their counts, and the apply body.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "json/body_cases.h"
#include "templates/coa/builtin.h"
#include "templates/coa/wire.h"

namespace brevanto::coa {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A document from the members of a minimal template, with some values replaced ("" leaves the
// member out) and extra members added at the end, as raw JSON texts.
std::string doc(const std::map<std::string, std::string>& replaced = {},
                const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  // The order here is the order in the text. Each value is raw JSON, so a string carries its own
  // quotes.
  std::vector<std::pair<std::string, std::string>> members = {
      {"schema_version", R"("1.0")"}, {"id", R"("t")"},          {"name", R"({"nl":"T"})"},
      {"description", R"({"nl":"D"})"}, {"country", R"("NL")"},   {"accounts", "[]"},
      {"journals", "[]"}};
  // Extra members are appended without a look at the names already there, which is how a case gets
  // a duplicate: an extra "id" follows the first one in the text.
  members.insert(members.end(), extra.begin(), extra.end());
  std::string text = "{";
  for (auto [name, value] : members) {
    // The loop variable is a copy, so the replacement changes only this text. Replacements are
    // looked up by name and would apply to an extra member of that name too.
    if (auto it = replaced.find(name); it != replaced.end()) value = it->second;
    if (value.empty()) continue;
    // The text is longer than its opening brace only once a member has been written, so a left-out
    // first member leaves no stray comma.
    if (text.size() > 1) text += ",";
    text += "\"" + name + "\":" + value;
  }
  return text + "}";
}

// The document read and written back, or "refused: " and the reader's message.
std::string outcome(std::string_view text) {
  // Folding both results into one string lets a table row state either the written form or the
  // refusal. Only JsonError is caught; another exception fails the test.
  try {
    return json::to_json(read_template(text));
  } catch (const json::JsonError& e) {
    return "refused: " + e.message;
  }
}

// The lists branches and default_widgets are written even when the document lacks them, while
// icon, tax_year_min and extends appear only when they have a value.
const std::string kMinimalWritten =
    R"({"schema_version":"1.0","id":"t","name":{"nl":"T"},"description":{"nl":"D"},"country":"NL",)"
    R"("branches":[],"accounts":[],"journals":[],"default_widgets":[]})";

TEST(CoaTemplateReader, ReadsLeniently) {
  // Holds an unknown member inside the description and a null default_vat_code; neither comes back
  // in the written form. A case below lists this account twice, and both copies are kept, so the
  // reader does not check that ids are unique.
  const std::string account = R"({"id":"80000","description":{"nl":"Omzet","title":"x"},"account_type":"Asset",)"
                              R"("default_vat_code":null,"category":"Omzet"})";
  // The cases show that null counts as absent for the optional single values, that unknown members
  // are skipped whatever their shape, and that another schema version, another country or a
  // negative year is accepted. In the array form members go by position, so the icon "*" stands
  // between description and country, and spaces around the document are allowed.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {doc(), kMinimalWritten},
      {doc({}, {{"icon", "null"}, {"tax_year_min", "null"}, {"extends", "null"}}), kMinimalWritten},
      {doc({{"schema_version", R"("2.0")"}, {"country", R"("BE")"}}, {{"tax_year_min", "-1"}, {"title", "[1,{}]"}}),
       R"({"schema_version":"2.0","id":"t","name":{"nl":"T"},"description":{"nl":"D"},"country":"BE",)"
       R"("tax_year_min":-1,"branches":[],"accounts":[],"journals":[],"default_widgets":[]})"},
      {doc({{"name", R"({"nl":"Algemeen","en":null,"fr":"Général"})"}, {"accounts", "[" + account + "," + account + "]"}},
           {{"extends", R"("algemeen")"}}),
       R"({"schema_version":"1.0","id":"t","name":{"nl":"Algemeen","fr":"Général"},"description":{"nl":"D"},)"
       R"("country":"NL","branches":[],"accounts":[{"id":"80000","description":{"nl":"Omzet"},"account_type":"Asset",)"
       R"("category":"Omzet"},{"id":"80000","description":{"nl":"Omzet"},"account_type":"Asset","category":"Omzet"}],)"
       R"("journals":[],"default_widgets":[],"extends":"algemeen"})"},
      // The array form, with the optional members at the end left off.
      {R"( ["1.0","t",["T"],{"nl":"D"},"*","NL",2024,["b"],[["1",["x"],"Balance"]],[["M","Memo","Memorial"]]] )",
       R"({"schema_version":"1.0","id":"t","name":{"nl":"T"},"description":{"nl":"D"},"icon":"*","country":"NL",)"
       R"("tax_year_min":2024,"branches":["b"],"accounts":[{"id":"1","description":{"nl":"x"},"account_type":"Balance"}],)"
       R"("journals":[{"id":"M","description":"Memo","journal_type":"Memorial"}],"default_widgets":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(c.text), c.written);
  }
}

// The refusals mark the edge of that leniency. A list may be absent but not null, member names are
// case-sensitive, and a known member may not occur twice. A year must be written as an integer
// within 32 bits: 2e3 is refused as floating point although its value is whole, and 2147483648 is
// one above the largest value. A byte order mark in front is refused, as is text after the
// document. The array of six elements ends at country, before accounts and journals.
TEST(CoaTemplateReader, RefusesWhatDoesNotFit) {
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {doc({}, {{"branches", "null"}}), "branches: invalid type: null, expected a sequence"},
      {doc({}, {{"default_widgets", "null"}}), "default_widgets: invalid type: null, expected a sequence"},
      {doc({{"accounts", "null"}}), "accounts: invalid type: null"},
      {doc({{"name", R"("Algemeen")"}}), "name: invalid type: string \"Algemeen\", expected struct I18nString"},
      {doc({{"journals", R"([{"id":"INKOOP","description":{"nl":"Inkoop"},"journal_type":"Purchase"}])"}}),
       "journals[0].description: invalid type: map, expected a string"},
      {doc({}, {{"tax_year_min", "2024.5"}}), "tax_year_min: invalid type: floating point `2024.5`, expected i32"},
      {doc({}, {{"tax_year_min", "2e3"}}), "tax_year_min: invalid type: floating point"},
      {doc({}, {{"tax_year_min", "2147483648"}}), "tax_year_min: invalid value"},
      {doc({{"id", "7"}}), "id: invalid type: integer `7`, expected a string"},
      {doc({{"accounts", R"([{"ID":"80000","description":{"nl":"Omzet"},"account_type":"ProfitLoss"}])"}}),
       "accounts[0]: missing field `id`"},
      {doc({{"description", R"({"en":"D"})"}}), "description: missing field `nl`"},
      {doc({{"country", ""}}), "missing field `country`"},
      {doc({}, {{"id", R"("u")"}}), "duplicate field `id`"},
      {doc({{"name", R"({"nl":"a","nl":"b"})"}}), "name: duplicate field `nl`"},
      {doc() + " x", "trailing characters"},
      {"\xEF\xBB\xBF" + doc(), "expected value"},
      {R"(["1.0","t",["T"],["D"],null,"NL"])", "invalid length 6, expected struct Template"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string result = outcome(c.text);
    EXPECT_THAT(result, StartsWith("refused: "));
    EXPECT_THAT(result, HasSubstr(c.reason));
    EXPECT_THAT(result, HasSubstr(" at line 1 column "));
  }
}

// The table is in the order in which the documents are returned, since each is compared with the
// row at the same index.
TEST(CoaBuiltinDocuments, ReadBackWithTheirCounts) {
  const struct {
    const char* file;
    std::size_t balance;
    std::size_t profit_loss;
    std::size_t journals;
  } expected[] = {
      {"algemeen.json", 22, 25, 4},     {"bouw.json", 24, 22, 4},     {"creatief.json", 17, 23, 4},
      {"detailhandel.json", 23, 22, 5}, {"groothandel.json", 27, 29, 4}, {"horeca.json", 24, 26, 5},
      {"schema.json", 0, 0, 0},         {"transport.json", 16, 26, 4}, {"verhuur.json", 22, 18, 4},
      {"zorg.json", 15, 23, 4},         {"zzp-dienst.json", 17, 22, 4},
  };
  const auto documents = builtin_documents();
  // Stops the test on a different number of documents, because the loop uses the same index in
  // both lists.
  ASSERT_EQ(documents.size(), std::size(expected));
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(e.file);
    ASSERT_EQ(documents[i].file_name, e.file);
    // This one is no template, and the reader refuses it, so the zeros in its row are never
    // compared.
    if (documents[i].file_name == "schema.json") {
      // Its top-level description is a plain string.
      EXPECT_THAT(outcome(documents[i].text), HasSubstr("description: invalid type: string"));
      continue;
    }
    const Template t = read_template(documents[i].text);
    // The id inside a document has to match its file name: algemeen.json must hold the id
    // "algemeen".
    EXPECT_EQ(t.id + ".json", e.file);
    std::size_t balance = 0;
    // Adds 1 for each account that matches. All the others count as profit and loss below:
    // algemeen.json needs 22 balance accounts and 25 others, 47 in all.
    for (const TemplateAccount& a : t.accounts) balance += a.account_type == "Balance";
    EXPECT_EQ(balance, e.balance);
    EXPECT_EQ(t.accounts.size() - balance, e.profit_loss);
    EXPECT_EQ(t.journals.size(), e.journals);
    EXPECT_EQ(t.schema_version, "1.0");
    EXPECT_EQ(t.country, "NL");
    EXPECT_EQ(t.tax_year_min, 2024);
    EXPECT_FALSE(t.extends.has_value());
  }
}

TEST(CoaBuiltinDocuments, KeepTheSoftHyphensOfZorg) {
  // Index 9 is zorg.json in the order the counts test asserts; a document added before it would
  // shift the index.
  const Template zorg = read_template(builtin_documents()[9].text);
  std::map<std::string, std::string> descriptions;
  for (const TemplateAccount& a : zorg.accounts) descriptions[a.id] = a.description.nl;
  // The bytes C2 AD are the UTF-8 form of U+00AD, the soft hyphen, which is usually invisible in
  // an editor. The escape ends at the "r" because that is no hexadecimal digit; a letter from a to
  // f there would be read as part of it.
  EXPECT_EQ(descriptions["45700"], "Beroeps\xC2\xADregistratie (BIG / kwaliteitsregister)");
  EXPECT_EQ(descriptions["80020"], "No-show / verzuim\xC2\xADtarief");
}

TEST(CoaApplyBody, DefaultsAndRefusals) {
  using json::cases::outcome;
  // An absent company or selection is written as null, while an empty selection stays an empty
  // list, so the two remain distinct. The columns count from 1 and point at the last character
  // read: in the row without a template_id, 21 is the closing brace, and in the last row, 49 is
  // the closing quote of "80000".
  json::cases::run({
      {R"({"template_id":"algemeen","created_at":"x"})", outcome<ApplyBody>,
       R"({"company_id":null,"template_id":"algemeen","selected_account_ids":null})"},
      {R"({"template_id":"a","company_id":null,"selected_account_ids":[]})", outcome<ApplyBody>,
       R"({"company_id":null,"template_id":"a","selected_account_ids":[]})"},
      {R"({"company_id":"acme"})", outcome<ApplyBody>,
       "refused: missing field `template_id` at line 1 column 21"},
      {R"({"template_id":7})", outcome<ApplyBody>,
       "refused: template_id: invalid type: integer `7`, expected a string at line 1 column 16"},
      {R"({"template_id":"a","selected_account_ids":"80000"})", outcome<ApplyBody>,
       "refused: selected_account_ids: invalid type: string \"80000\", expected a sequence at line 1 column 49"},
  });
}

}  // namespace
}  // namespace brevanto::coa
