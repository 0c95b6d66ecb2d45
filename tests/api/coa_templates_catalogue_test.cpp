// The catalogue of chart-of-accounts templates through HTTP: the ten built-ins in id order, the
// country filter, local files beside the database overriding and joining them (and the files
// passed over, silently or with a warning), and one whole template in its written form.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/log_capture.h"
#include "coa_templates_stack.h"
#include "templates/coa/builtin.h"
#include "templates/coa/log.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using CoaCatalogue = CoaTemplatesStack;

// Asks the catalogue routes for lists and single templates and compares them with written-out
// expectations. Local files are put into or removed from the template directory during a test, and
// the next request has to show the change. items_of unpacks a list; ids_of checks its order and
// item picks out one entry. The ids here are compared element by element, so they must stay
// sorted.
const std::vector<std::string> kBuiltinIds = {"algemeen",  "bouw",    "creatief", "detailhandel", "groothandel",
                                              "horeca",    "transport", "verhuur", "zorg",         "zzp-dienst"};

// A reply without "items" gives an empty array, so the comparison that follows fails instead of
// throwing.
Json items_of(const HttpResponse& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return body_of(reply).value("items", Json::array());
}

// An entry without an id becomes an empty string and keeps its place, so it shows up in the
// comparison.
std::vector<std::string> ids_of(const Json& items) {
  std::vector<std::string> ids;
  for (const Json& item : items) ids.push_back(item.value("id", ""));
  return ids;
}

// The pointer leads into the given array, which must outlive it; a temporary array lasts only to
// the end of the statement. Null when no entry has the id.
const Json* item(const Json& items, const std::string& id) {
  for (const Json& i : items) {
    if (i.value("id", "") == id) return &i;
  }
  return nullptr;
}

TEST_F(CoaCatalogue, ListsTheBuiltInsAndFiltersByCountry) {
  const Json items = items_of(get("/api/v1/coa-templates"));
  EXPECT_EQ(ids_of(items), kBuiltinIds);
  const Json& algemeen = items[0];
  std::vector<std::string> keys;
  // ElementsAre checks the order too, so this relies on the parsed Json keeping the keys in the
  // order of the reply.
  for (const auto& [key, _] : algemeen.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "name", "description", "icon", "country", "tax_year_min", "branches",
                                "account_count", "journal_count"));
  EXPECT_EQ(algemeen["name"], Json::parse(R"({"nl":"Algemeen","en":"General","de":"Allgemein","fr":"Général"})"));
  EXPECT_EQ(algemeen["icon"], "\U0001F4E6");
  EXPECT_EQ(algemeen["tax_year_min"], 2024);
  EXPECT_EQ(algemeen["account_count"], 47);
  EXPECT_EQ(algemeen["journal_count"], 4);
  // A second template with another number, showing that the count is taken per template.
  EXPECT_EQ(item(items, "horeca")->value("journal_count", 0), 5);

  // Case does not matter and a further parameter changes nothing. An empty country is still a
  // filter and matches none, unlike leaving it out, and "NLD" shows that the whole code is
  // compared, not its start.
  const struct {
    const char* query;
    std::size_t count;
  } filters[] = {{"?country=nl", 10}, {"?country=NL", 10}, {"?country=Nl&company_id=acme", 10},
                 {"?country=BE", 0},  {"?country=", 0},    {"?country=NLD", 0}};
  for (const auto& f : filters) {
    SCOPED_TRACE(f.query);
    EXPECT_EQ(items_of(get(std::string("/api/v1/coa-templates") + f.query)).size(), f.count);
  }
  // A repeated parameter is refused rather than one of the two being picked.
  const HttpResponse twice = get("/api/v1/coa-templates?country=NL&country=BE");
  EXPECT_EQ(twice.status, 400);
  EXPECT_THAT(twice.body, ::testing::StartsWith("Failed to deserialize query string: "));
  EXPECT_EQ(get("/api/v1/coa-templates", {}).status, 401);
}

TEST_F(CoaCatalogue, LocalFilesJoinAndOverrideTheBuiltIns) {
  // Made before the first request, since the warnings are written while the list is being built.
  LogCapture log(coa::log());
  // The id inside the document decides what is overridden, not the name of the file.
  put_local("mijn-horeca.json", local_template("horeca"));
  put_local("aaa.json", local_template("aaa"));
  // Ids are case-sensitive: "Zorg" joins the list beside the built-in "zorg" and does not replace
  // it.
  put_local("zorg-hoofdletter.json", local_template("Zorg"));
  // Passed over without a word.
  for (const char* name : {"notes.txt", "x.JSON", "backup.json.old", ".json"}) put_local(name, local_template("stil"));
  // The template in the subdirectory is a good one, so its absence shows that the directory is not
  // searched any deeper.
  fs::create_directories(local_dir() / "sub");
  put_local("sub/diep.json", local_template("diep"));
  // Passed over with a warning, the others still listed.
  put_local("kapot.json", R"({"schema_version":"1.0",)");
  // A good template behind a byte order mark, which alone makes it fail to parse.
  put_local("bom.json", "\xEF\xBB\xBF" + local_template("bom"));
  // Well-formed JSON that is no template, so it is reported as a parse error too. The index
  // depends on the order of the built-in documents.
  put_local("schema.json", std::string(coa::builtin_documents()[6].text));  // the built-in schema
  // Blanks after a document are valid JSON, so only the size can refuse this file: 4194304 blanks
  // plus the template, just over 4 MiB.
  put_local("groot.json", local_template("groot") + std::string(4 << 20, ' '));
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // link to it is followed.
  std::ofstream(local_dir().parent_path() / "buiten.json") << local_template("buiten");
  // The target is relative to the directory of the link and so reaches the file written just
  // above. That file is a good template, so it is the link that gets refused.
  fs::create_symlink("../buiten.json", local_dir() / "buiten.json");

  const Json items = items_of(get("/api/v1/coa-templates"));
  // Upper case sorts before lower case, hence "Zorg" comes first, and "aaa" precedes "algemeen".
  // The local horeca takes the built-in's place, so that id appears once.
  std::vector<std::string> expected = {"Zorg", "aaa"};
  expected.insert(expected.end(), kBuiltinIds.begin(), kBuiltinIds.end());
  EXPECT_EQ(ids_of(items), expected);
  const Json* horeca = item(items, "horeca");
  ASSERT_NE(horeca, nullptr);
  EXPECT_EQ((*horeca)["name"]["nl"], "Lokaal horeca");
  // The local file replaces the built-in as a whole: what it leaves out is null or zero here and
  // is not filled in from the built-in.
  EXPECT_TRUE((*horeca)["icon"].is_null());
  EXPECT_TRUE((*horeca)["tax_year_min"].is_null());
  EXPECT_EQ((*horeca)["account_count"], 0);

  const std::string text = log.text();
  for (const char* name : {"kapot.json", "bom.json", "schema.json"}) {
    EXPECT_THAT(text, HasSubstr("local template " + (local_dir() / name).string() + " parse error: ")) << name;
  }
  EXPECT_THAT(text, HasSubstr("local template " + (local_dir() / "groot.json").string() + " read error: File too large"));
  EXPECT_THAT(text, HasSubstr("local template " + (local_dir() / "buiten.json").string() + " read error: "));
  // Neither the files skipped on their name or place nor the two that were loaded may be mentioned
  // in the log.
  for (const char* quiet : {"notes.txt", "x.JSON", "backup.json.old", "diep", "mijn-horeca", "aaa.json"}) {
    EXPECT_THAT(text, Not(HasSubstr(quiet)));
  }

  // The whole template leaves out what the file does not give; the built-in comes back once
  // the file is gone.
  const HttpResponse whole = get("/api/v1/coa-templates/horeca");
  EXPECT_EQ(whole.status, 200);
  // In the single template the missing icon and tax year are left out, where the list gives them
  // as null; missing lists are written as empty arrays.
  EXPECT_EQ(whole.body, R"({"schema_version":"1.0","id":"horeca","name":{"nl":"Lokaal horeca"},)"
                        R"("description":{"nl":"Eigen template"},"country":"NL","branches":[],"accounts":[],)"
                        R"("journals":[],"default_widgets":[]})");
  fs::remove(local_dir() / "mijn-horeca.json");
  // Fifty accounts instead of zero: the built-in is back without a restart.
  EXPECT_EQ(item(items_of(get("/api/v1/coa-templates")), "horeca")->value("account_count", 0), 50);
}

TEST_F(CoaCatalogue, AnswersOneWholeTemplateByItsExactId) {
  const HttpResponse reply = get("/api/v1/coa-templates/algemeen");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json t = body_of(reply);
  std::vector<std::string> keys;
  for (const auto& [key, _] : t.items()) keys.push_back(key);
  // "extends" is null in the file and so left out.
  EXPECT_THAT(keys, ElementsAre("schema_version", "id", "name", "description", "icon", "country", "tax_year_min",
                                "branches", "accounts", "journals", "default_widgets"));
  // The text of the whole account is compared, so an optional field it does not have must be
  // absent and not written as null.
  EXPECT_EQ(t["accounts"][0].dump(),
            R"({"id":"02000","description":{"nl":"Inventaris"},"account_type":"Balance","category":"Vaste activa"})");
  // 44200 has a null VAT code, left out; 40000 proposes "21in".
  for (const Json& a : t["accounts"]) {
    if (a["id"] == "44200") {
      EXPECT_FALSE(a.contains("default_vat_code"));
    }
    if (a["id"] == "40000") {
      EXPECT_EQ(a["default_vat_code"], "21in");
    }
  }
  // Journals keep the order in which the template gives them, which is not sorted by id.
  EXPECT_EQ(t["journals"].dump(),
            R"([{"id":"INKOOP","description":"Inkoop","journal_type":"Purchase"},)"
            R"({"id":"VERKOOP","description":"Verkoop","journal_type":"Sales"},)"
            R"({"id":"BANK","description":"Bank","journal_type":"Bank"},)"
            R"({"id":"MEMO","description":"Memoriaal","journal_type":"Memorial"}])");

  // "Horeca" differs from a built-in id only in its capital and is as unknown as "onbekend"; the
  // error hands back the id as it was asked.
  for (const char* id : {"Horeca", "onbekend"}) {
    const HttpResponse missing = get(std::string("/api/v1/coa-templates/") + id);
    EXPECT_EQ(missing.status, 404);
    const Json error = body_of(missing);
    EXPECT_EQ(error.value("error_key", ""), "error.not_found");
    EXPECT_EQ(error["error_params"], Json({{"entity", "coa-template"}, {"id", id}}));
  }
}

}  // namespace
}  // namespace brevanto::testing
