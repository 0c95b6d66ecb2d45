// The export archives and the audit file are written as they are read, into files that never
// show in any folder, and give the bytes they gave when they were built whole in memory: the
// archive of small entries is the one the archive library makes of them, one with entries of
// many pieces reads back whole by other readers, each table dump is the database's own
// json_group_array of the table, and a year of many bookings reads back whole.

#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "audit_files/reader.h"
#include "core/clock.h"
#include "exports/full_export.h"
#include "exports_stack.h"
#include "formats/zip/writer.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// The archive the in-memory writer makes of the same entries, in the same order.
std::string rebuilt(const std::vector<ZipEntry>& entries) {
  formats::zip::ZipWriter writer;
  for (const ZipEntry& e : entries) EXPECT_FALSE(writer.add(e.name, e.content)) << e.name;
  auto result = writer.finish();
  return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string();
}

class StreamedExports : public ExportsStack {
 protected:
  const core::Timestamp at{std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 12h};

  // acme's year with documents in rows and in files, one of them larger than a piece of a copy.
  void seed_documents() {
    seed_year();
    const std::int64_t sale = sale_id();
    std::string big;
    for (int i = 0; i < 40'000; ++i) big += "regel " + std::to_string(i * 7919 % 10007) + "\n";
    document("d1", sale, "a/b\\c.pdf", "PDF-1");
    document("d2", sale, "groot.txt", "", stored_file("groot", big), "2025-02-02 10:00:00");
    document("d3", sale, "rij.txt", big + big, std::nullopt, "2025-02-03 10:00:00");
    document("d4", sale, "weg.pdf", "", db.dir.file("gone").string(), "2025-02-04 10:00:00");
    document("d5", sale, "map.pdf", "", db.dir.path().string(), "2025-02-05 10:00:00");  // a folder
  }

  // What the folders of the database and of the system's temporary files hold.
  std::set<std::string> files_beside() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(db.dir.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The dump of a table as one statement of the database made it: json_group_array over the
  // non-blob columns of the company's rows, in the order of the table's key (of its rows where it
  // declares none).
  std::string group_array(std::string_view table) const {
    std::string pairs;
    std::map<std::int64_t, std::string> key;
    auto conn = db.storage.acquire();
    storage::query(*conn, "SELECT name, type, pk FROM pragma_table_info(?1)", [&](const storage::Row& row) {
      if (row.integer_at(2) > 0) key.emplace(row.integer_at(2), "\"" + std::string(row.view_at(0)) + "\"");
      std::string type(row.view_at(1));
      for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (type == "blob") return;
      const std::string column(row.view_at(0));
      std::string value = "\"" + column + "\"";
      if (table == "settings" && column == "value") {
        value = "CASE WHEN substr(\"key\", -8) = 'password' OR substr(\"key\", -3) = 'key' THEN '' ELSE \"value\" END";
      }
      pairs += (pairs.empty() ? "'" : ", '") + column + "', " + value;
    }, table);
    std::string order;
    for (const auto& [position, column] : key) order += (order.empty() ? "" : ", ") + column;
    std::string json;
    storage::query(*conn,
                   "SELECT COALESCE(json_group_array(json(row)), '[]') FROM (SELECT json_object(" + pairs +
                       ") AS row FROM \"" + std::string(table) + "\" WHERE company_id = ?1 ORDER BY " +
                       (order.empty() ? "rowid" : order) + ")",
                   [&](const storage::Row& row) { json = row.view_at(0); }, std::string("acme"));
    return json;
  }
};

TEST_F(StreamedExports, TheFullExportReadsBackWholeAndEachDumpIsTheDatabasesOwn) {
  seed_documents();
  set_setting("acme", "smtp_password", "geheim");
  const std::set<std::string> before = files_beside();
  core::FixedClock clock{at};

  const HttpResponse reply = get("/api/v1/exports/full?company_id=acme");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
  const std::vector<ZipEntry> entries = read_zip(reply.body);
  ASSERT_EQ(entries.size(), 1u + 30u + 3u + 2u);  // company, tables, d1 d2 d3, manifest, README
  expect_python_reads(reply.body, entries);
  for (std::string_view table : exports::kDumpedTables) {
    if (table == "bank_profiles" || table == "exchange_rates") continue;
    EXPECT_EQ(find_entry(entries, std::string(table) + ".json")->content, group_array(table)) << table;
  }
  EXPECT_EQ(find_entry(entries, "documents/d3__rij.txt")->content.size(), 2 * find_entry(entries, "documents/d2__groot.txt")->content.size());
  EXPECT_NE(entries.back().content.find("- d4  weg.pdf\n- d5  map.pdf\n"), std::string::npos) << entries.back().content;
  EXPECT_EQ(files_beside(), before);  // the archive's file had no name
}

TEST_F(StreamedExports, TheBundleReadsBackWhole) {
  seed_documents();
  const std::set<std::string> before = files_beside();
  core::FixedClock clock{at};
  for (const char* attachments : {"true", "false"}) {
    const HttpResponse reply =
        get(std::string("/api/v1/exports/accountant?company_id=acme&year=2025&include_attachments=") + attachments);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::vector<ZipEntry> entries = read_zip(reply.body);
    ASSERT_EQ(entries.size(), std::string(attachments) == "true" ? 6u : 3u);
    expect_python_reads(reply.body, entries);
    const HttpResponse xaf = get("/api/v1/xaf/export?company_id=acme&year=2025");
    EXPECT_EQ(entries[0].content, xaf.body);
  }
  EXPECT_EQ(files_beside(), before);
}

// The archives of one small fixed company against those the exports gave when they were built
// whole in memory (kept beside the audit files): the bundle byte for byte; the full export too,
// but for the stored paths of two documents, which lay in another folder when it was made.
TEST_F(StreamedExports, TheArchivesGiveTheBytesTheyGaveWhenBuiltInMemory) {
  seed_year();
  set_setting("acme", "company_name", "Acme & Zn");
  set_setting("acme", "smtp_password", "geheim");
  const std::int64_t sale = sale_id();
  document("d1", sale, "scan/2024\\a.pdf", "scan", std::nullopt, "2025-02-01 10:00:00");
  document("d2", sale, "bon.pdf", "first bon", std::nullopt, "2025-02-02 10:00:00");
  const std::string second = stored_file("second-bon", "second bon");
  const std::string gone = db.dir.file("gone").string();
  document("d3", sale, "bon.pdf", "", second, "2025-02-03 10:00:00");
  document("d4", sale, "weg.pdf", "", gone, "2025-02-04 10:00:00");
  document("d5", sale, "leeg.pdf", "", std::nullopt, "2025-02-05 10:00:00");
  std::string big;
  for (int i = 0; i < 20'000; ++i) big += "regel " + std::to_string(i * 7919 % 10007) + "\n";
  document("d9", sale, "groot.txt", big, std::nullopt, "2025-02-07 10:00:00");
  {
    // Every stamp of the rows fixed, so the dumps do not depend on the day the test runs.
    auto conn = db.storage.acquire();
    for (std::string_view table : exports::kDumpedTables) {
      std::vector<std::string> columns;
      storage::query(*conn, "SELECT name FROM pragma_table_info(?1)",
                     [&](const storage::Row& r) { columns.push_back(std::string(r.view_at(0))); }, table);
      for (const std::string& c : columns) {
        if (c.ends_with("_at") && c != "uploaded_at") {
          storage::execute(*conn, "UPDATE \"" + std::string(table) + "\" SET \"" + c + "\" = '2025-01-01 00:00:00'");
        }
      }
    }
    storage::execute(*conn, "UPDATE companies SET created_at = '2025-01-01 00:00:00'");
  }
  core::FixedClock clock{at};

  for (const auto& [target, golden] : std::vector<std::pair<std::string, std::string>>{
           {"/api/v1/exports/accountant?company_id=acme&year=2025", "acme_2025_bundle.zip"},
           {"/api/v1/exports/accountant?company_id=acme&year=2025&include_attachments=false",
            "acme_2025_bundle_no_documents.zip"}}) {
    const HttpResponse reply = get(target);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.body == audit_fixture(golden)) << golden;
  }

  const std::string golden = audit_fixture("acme_2025_full.zip");
  std::vector<ZipEntry> expected = read_zip(golden);
  ASSERT_TRUE(golden == rebuilt(expected));  // the golden is the in-memory writer's archive of its entries
  ZipEntry* documents = nullptr;
  for (ZipEntry& e : expected) {
    if (e.name == "documents.json") documents = &e;
  }
  ASSERT_NE(documents, nullptr);
  for (const auto& [then, now] : {std::pair<std::string, std::string>{"/srv/documents/second-bon", second},
                                  std::pair<std::string, std::string>{"/srv/documents/gone", gone}}) {
    const std::size_t at_path = documents->content.find("\"" + then + "\"");
    ASSERT_NE(at_path, std::string::npos) << then;
    documents->content.replace(at_path + 1, then.size(), now);
  }
  const HttpResponse reply = get("/api/v1/exports/full?company_id=acme");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::vector<ZipEntry> entries = read_zip(reply.body);
  ASSERT_EQ(names_of(entries), names_of(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(entries[i].content == expected[i].content) << entries[i].name;
  EXPECT_TRUE(reply.body == rebuilt(expected));
}

// More bookings than fit in one piece of the file: every line arrives, in order, with totals that
// match the lines; bookings of a journal the company no longer has stay out, totals included.
TEST_F(StreamedExports, AYearOfManyBookingsReadsBackWhole) {
  seed_year();
  core::Decimal debit;
  for (int i = 1; i <= 1500; ++i) {
    const std::string amount = std::to_string(i) + "." + std::to_string(i % 10) + "5";
    book_on("acme", core::Date::from_ymd(2025, 1 + i % 12, 1 + i % 28), 2025, static_cast<std::uint8_t>(1 + i % 12),
            {{"1000", 'D', amount, "R1"}, {"8000", 'C', amount}}, i % 2 == 0 ? "V" : "M");
    debit += core::Decimal::parse(amount);
  }
  const std::int64_t orphan = book_on("acme", core::Date::from_ymd(2025, 5, 5), 2025, 5,
                                      {{"1000", 'D', "77.77"}, {"8000", 'C', "77.77"}}, "M");
  storage::execute(*db.storage.acquire(), "UPDATE transactions SET journal_id = 'GONE' WHERE company_id = 'acme' AND id = ?1",
                   orphan);
  const HttpResponse reply = get("/api/v1/xaf/export?company_id=acme&year=2025");
  ASSERT_EQ(reply.status, 200) << reply.body;
  ASSERT_GT(reply.body.size(), 1u << 20);
  const audit_files::AuditFileData file = audit_files::read_xaf_32(reply.body);
  // The seed's sale (1250.50), opening (3) and USD booking (92.5) besides.
  EXPECT_EQ(file.transactions.size(), 1503u);
  EXPECT_EQ(file.total_debit, debit + core::Decimal::parse("1346.00"));
  EXPECT_EQ(file.total_credit, file.total_debit);
  EXPECT_EQ(reply.body.find("77.77"), std::string::npos);
  EXPECT_EQ(file.lines_count, 3006);
  // Within a journal the highest number comes first.
  const std::string highest = std::to_string(
      count("SELECT MAX(id) FROM transactions WHERE company_id = 'acme' AND journal_id = 'M' AND fiscal_year = 2025"));
  const std::size_t journal = reply.body.find("<jrnID>M</jrnID>");
  ASSERT_NE(journal, std::string::npos);
  EXPECT_EQ(reply.body.find("<nr>", journal), reply.body.find("<nr>" + highest + "</nr>", journal));
}

}  // namespace
}  // namespace brevanto::testing
