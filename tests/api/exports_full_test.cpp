// GET /api/v1/exports/full: everything acme holds as one archive, read back with libzip; the
// credentials kept out, documents whose file is gone named rather than dropped in silence, and
// the limit of 20 per five minutes per caller, judged by the key a caller authenticates with.

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "exports/full_export.h"
#include "exports_stack.h"
#include "fixtures.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

class FullExport : public ExportsStack {
 protected:
  const core::Timestamp at{std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 12h};
  const std::string date = core::local_date(at).to_string();
};

TEST_F(FullExport, HoldsTheCompanyItsTablesDocumentsManifestAndReadme) {
  seed_year();
  const std::int64_t sale = sale_id();
  document("d1", sale, "a/b\\c.pdf", "PDF-1");
  document("d2", sale, "bon.pdf", "", stored_file("bon-file", "PDF-2-file"), "2025-02-02 10:00:00");
  document("d3", std::nullopt, "weg.pdf", "", db.dir.file("gone").string(), "2025-02-03 10:00:00");
  document("../d4", sale, "x.pdf", "X", std::nullopt, "2025-02-04 10:00:00");  // an id that would climb
  set_setting("acme", "smtp_password", "geheim-1");
  set_setting("acme", "kvk_api_key", "k-123");
  set_setting("acme", "smtp_host", "mail.acme.example");
  // Installation-wide rows never show up in a company's export.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('USD', 'EUR', '0.9', "
                   "'2025-01-02')");
  core::FixedClock clock{at};

  const HttpResponse reply = get("/api/v1/exports/full?company_id=acme");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/zip");
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"brevanto-full-acme-" + date + ".zip\"");
  const std::vector<ZipEntry> entries = read_zip(reply.body);
  expect_archive_form(reply.body, entries);

  std::vector<std::string> expected{"company.json"};
  for (std::string_view table : exports::kDumpedTables) expected.push_back(std::string(table) + ".json");
  expected.insert(expected.end(), {"documents/d1__a_b_c.pdf", "documents/d2__bon.pdf", "documents/.__d4__x.pdf",
                                   "manifest.json", "README.txt"});
  ASSERT_EQ(names_of(entries), expected);

  const Json company = Json::parse(entries[0].content);
  EXPECT_TRUE(entries[0].content.starts_with("{\n  \"id\": \"acme\",\n  \"name\": ")) << entries[0].content;
  EXPECT_EQ(company["name"], text("SELECT name FROM companies WHERE id = 'acme'"));
  EXPECT_EQ(company["country"], "NL");
  EXPECT_EQ(company["tax_ident"], nullptr);
  EXPECT_EQ(company.size(), 9u);

  const Json manifest = Json::parse(find_entry(entries, "manifest.json")->content);
  EXPECT_EQ(manifest["format"], "brevanto-full-export");
  EXPECT_EQ(manifest["format_version"], 2);
  EXPECT_EQ(manifest["exported_at"], "2025-03-14T12:00:00+00:00");
  EXPECT_EQ(manifest["company_id"], "acme");
  EXPECT_EQ(manifest["brevanto_version"], "0.95.24");
  EXPECT_EQ(manifest["attachments_layout"], "documents/<id>__<filename>");
  EXPECT_EQ(manifest["attachments_total_bytes"], 16);  // "PDF-1", "PDF-2-file" and "X"
  // acme's fixture, counted by hand.
  const std::pair<const char*, int> fixture[] = {
      {"relations", 1},   {"relation_bank_accounts", 1}, {"ledger_accounts", 2}, {"vat_codes", 1},
      {"fiscal_periods", 12}, {"journals", 3},           {"transactions", 5},    {"transaction_lines", 10},
      {"documents", 4},   {"settings", 3},               {"bank_profiles", 0},   {"exchange_rates", 0},
      {"budgets", 0},
  };
  for (const auto& [table, rows] : fixture) EXPECT_EQ(manifest["row_counts"][table], rows) << table;
  // Every table: its count is its file's length and, for a company table, the company's rows.
  std::size_t i = 0;
  for (const auto& [table, rows] : manifest["row_counts"].items()) {
    ASSERT_LT(i, exports::kDumpedTables.size());
    EXPECT_EQ(table, exports::kDumpedTables[i++]);
    const Json dump = Json::parse(find_entry(entries, table + ".json")->content);
    EXPECT_EQ(dump.size(), rows.get<std::size_t>()) << table;
    if (table != "bank_profiles" && table != "exchange_rates") {
      EXPECT_EQ(rows, count("SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = 'acme'")) << table;
    }
  }
  EXPECT_EQ(find_entry(entries, "exchange_rates.json")->content, "[]");
  EXPECT_EQ(find_entry(entries, "bank_profiles.json")->content, "[]");

  // The dump is the database's own compact JSON; documents carry no bytes there.
  const std::string& relations = find_entry(entries, "relations.json")->content;
  EXPECT_EQ(relations.substr(0, 32), "[{\"company_id\":\"acme\",\"id\":\"R1\",");
  const Json docs = Json::parse(find_entry(entries, "documents.json")->content);
  for (const Json& d : docs) EXPECT_FALSE(d.contains("data")) << d.dump();
  EXPECT_EQ(find_entry(entries, "documents/d1__a_b_c.pdf")->content, "PDF-1");
  EXPECT_EQ(find_entry(entries, "documents/d2__bon.pdf")->content, "PDF-2-file");

  // No credential reaches the archive; the row stays with an empty value.
  const std::string& settings = find_entry(entries, "settings.json")->content;
  EXPECT_EQ(settings.find("geheim-1"), std::string::npos);
  EXPECT_EQ(settings.find("k-123"), std::string::npos);
  EXPECT_EQ(reply.body.find("geheim-1"), std::string::npos);  // nor anywhere else, stored or deflated
  for (const Json& row : Json::parse(settings)) {
    const std::string key = row["key"];
    if (key == "smtp_password" || key == "kvk_api_key") {
      EXPECT_EQ(row["value"], "") << key;
    } else if (key == "smtp_host") {
      EXPECT_EQ(row["value"], "mail.acme.example");
    }
  }

  std::string readme =
      "Brevanto volledige administratie-export\n"
      "========================================\n"
      "\n"
      "Bedrijf:    acme\n"
      "Versie:     Brevanto 0.95.24\n"
      "Datum:      " + core::format_local_minute(at) + "\n"
      "\n"
      "Deze ZIP bevat alle gegevens van dit bedrijf in JSON-formaat,\n"
      "rechtstreeks gedumpt uit de database. Per tabel één bestand.\n"
      "Dit is de anti-vendor-lock-in export: combineer met de XAF voor\n"
      "een complete migratie naar een ander pakket.\n"
      "\n"
      "Inhoud\n"
      "------\n"
      "- company.json       Bedrijfsgegevens\n"
      "- manifest.json      Metadata + record-counts\n";
  for (std::string_view table : exports::kDumpedTables) readme += "- " + std::string(table) + ".json\n";
  readme += "\nNiet opgenomen documenten (bestand niet leesbaar):\n- d3  weg.pdf\n";
  EXPECT_EQ(entries.back().content, readme);
}

TEST_F(FullExport, AnEmptyCompanyAndOneWithoutARow) {
  core::FixedClock clock{at};
  const HttpResponse empty = get("/api/v1/exports/full?company_id=acme");
  ASSERT_EQ(empty.status, 200) << empty.body;
  const std::vector<ZipEntry> entries = read_zip(empty.body);
  ASSERT_EQ(entries.size(), 33u);  // company, 30 tables, manifest, README
  for (std::size_t i = 1; i <= 30; ++i) EXPECT_EQ(entries[i].content, "[]") << entries[i].name;
  const Json manifest = Json::parse(entries[31].content);
  EXPECT_EQ(manifest["attachments_total_bytes"], 0);
  for (const auto& [table, rows] : manifest["row_counts"].items()) EXPECT_EQ(rows, 0) << table;
  EXPECT_TRUE(entries[32].content.ends_with("- ocr_supplier_rules.json\n- budgets.json\n"));

  // A company without a row is named by the request alone; the file name keeps no quote,
  // separator or line break.
  const HttpResponse ghost = get("/api/v1/exports/full?company_id=gh%22o%2Fs%5Ct%0D%0Ax");
  ASSERT_EQ(ghost.status, 200) << ghost.body;
  EXPECT_EQ(ghost.header("Content-Disposition"), "attachment; filename=\"brevanto-full-ghostx-" + date + ".zip\"");
  EXPECT_EQ(read_zip(ghost.body)[0].content, "{\n  \"id\": \"gh\\\"o/s\\\\t\\r\\nx\"\n}");

  const HttpResponse fallback = get("/api/v1/exports/full");
  ASSERT_EQ(fallback.status, 200) << fallback.body;
  EXPECT_EQ(fallback.header("Content-Disposition"), "attachment; filename=\"brevanto-full-default-" + date + ".zip\"");
}

TEST_F(FullExport, TheTwentyFirstRequestIsRefusedAlsoForAKeyThatVariesItsSession) {
  add_api_key(db.storage, "k1", "fullkey-0123456789abcdef", user_id("admin"), "acme");
  auto with_key = [](int i) {
    return HeaderList{{"Authorization", "Bearer fullkey-0123456789abcdef"}, {"X-Session-Id", "varying-" + std::to_string(i)}};
  };
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(client().get("/api/v1/exports/full?company_id=acme", with_key(i)).status, 200) << i;
  }
  const HttpResponse limited = client().get("/api/v1/exports/full?company_id=acme", with_key(20));
  EXPECT_EQ(limited.status, 429) << limited.body;
  EXPECT_EQ(error_of(limited), "error.rate_limited / error.export.rate_limited");
  // Another caller has a bucket of its own.
  EXPECT_EQ(get("/api/v1/exports/full?company_id=acme").status, 200);
}

TEST_F(FullExport, EveryDumpedTableFitsOneJsonObject) {
  for (std::string_view table : exports::kDumpedTables) {
    const std::int64_t columns = count("SELECT COUNT(*) FROM pragma_table_info('" + std::string(table) +
                                       "') WHERE lower(type) <> 'blob'");
    EXPECT_GT(columns, 0) << table;
    EXPECT_LE(columns, static_cast<std::int64_t>(exports::kMaxDumpedColumns)) << table;
  }
}

}  // namespace
}  // namespace brevanto::testing
