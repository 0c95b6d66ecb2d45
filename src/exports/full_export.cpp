/*
 * Builds one company's archive entry by entry through a single ZipStreamWriter, so the order of
 * calls in full_export_zip is the order of the entries. The company record comes first, then one
 * JSON array per name in kDumpedTables, then the documents. Row counts, the attachment total and
 * the list of left-out documents are gathered along the way, which is why the manifest and the
 * README are written last. Database work runs inside step(), which puts the name of the failing
 * stage in front of a storage error.
 */
#include "exports/full_export.h"

#include <cstdint>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/error.h"
#include "core/version.h"
#include "exports/archive.h"
#include "exports/log.h"
#include "formats/zip/stream_writer.h"

namespace brevanto::exports {
namespace {

using Json = nlohmann::ordered_json;

// company_record reads these columns by position: 0 and 1 are id and name, 2 to 8 follow kOptional
// there. A column added or moved here has to be changed there too.
constexpr std::string_view kCompany =
    "SELECT id, name, tax_ident, tax_registration_country, street, city, postal_code, country, created_at "
    "FROM companies WHERE id = ?1";
// pk is 0 for a column outside the primary key and otherwise its position in the key, counted from
// 1.
constexpr std::string_view kColumns = "SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid";
// The bytes are fetched one document at a time when its entry is written, never sorted along.
constexpr std::string_view kDocuments =
    "SELECT rowid, id, filename, storage_path FROM documents WHERE company_id = ?1 ORDER BY uploaded_at";
// Credentials are kept out of the archive: the value of every setting whose key ends in
// "password" or "key" (the SMTP and mailbox passwords, the API keys, the master key) is emptied.
constexpr std::string_view kRedactedSettingValue =
    "CASE WHEN substr(\"key\", -8) = 'password' OR substr(\"key\", -3) = 'key' THEN '' ELSE \"value\" END";

// Rethrows a storage failure of one step with the step's prefix.
template <class F>
auto step(const std::string& prefix, F&& work) {
  try {
    return work();
  } catch (const core::DomainError& e) {
    // Errors of another kind pass through unchanged. Nested steps would stack their prefixes, as
    // in "outer: inner: text".
    if (e.kind() != core::DomainError::Kind::Storage) throw;
    throw core::DomainError::storage(prefix + e.text());
  }
}

std::string dump_text(const Json& doc) {
  try {
    // The replace handler writes U+FFFD for invalid UTF-8. With the library's strict default, one
    // broken byte in a company name would throw and end the whole export.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception& e) {
    throw core::DomainError::storage(std::string("json: ") + e.what());
  }
}

Json text_or_null(const storage::Row& row, int i) {
  // A number or a blob in the cell also gives null, not only an SQL NULL.
  if (row.type_at(i) != storage::ColumnType::Text) return nullptr;
  return std::string(row.view_at(i));
}

Json company_record(const storage::SqliteStorage& storage, const std::string& company_id) {
  Json doc = Json::object();
  bool found = false;
  step("companies: ", [&] {
    // The temporary from acquire() lives until the end of this full statement, so the connection
    // handle stays valid for the whole query.
    storage::query(
        *storage.acquire(), kCompany,
        [&](const storage::Row& row) {
          if (found) return;
          found = true;
          // The id and the name fall back to an empty string, unlike the optional columns, which
          // become null.
          auto text = [&](int i) { return row.type_at(i) == storage::ColumnType::Text ? std::string(row.view_at(i)) : ""; };
          doc["id"] = text(0);
          doc["name"] = text(1);
          static constexpr const char* kOptional[] = {"tax_ident", "tax_registration_country", "street", "city",
                                                      "postal_code", "country", "created_at"};
          // The offset skips id and name: i = 0 reads column 2 (tax_ident), i = 6 reads column 8
          // (created_at).
          for (int i = 0; i < 7; ++i) doc[kOptional[i]] = text_or_null(row, i + 2);
        },
        company_id);
  });
  // An unknown company is no error: its record holds just the id that was asked for, and the
  // export goes on.
  if (!found) doc["id"] = company_id;
  return doc;
}

// Makes an SQL string literal by doubling each quote inside: o'k becomes 'o''k'.
std::string single_quoted(std::string_view name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Makes an SQL identifier, so a column named like a keyword, such as order, still parses; a"b
// becomes "a""b".
std::string double_quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

bool is_blob_type(std::string_view type) {
  if (type.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    // Setting bit 0x20 lowers an ASCII capital: 'B' (0x42) becomes 'b' (0x62). The size test above
    // means the declared type must be exactly these four letters.
    if ((type[i] | 0x20) != "blob"[i]) return false;
  }
  return true;
}

// One table's rows of the company as the database's own JSON, streamed into the table's entry
// one row at a time in the order of the table's key (of its rows, where it declares none), so
// that an index added to the table never reorders the dump: the array that json_group_array
// would make, "[]" for none. The statement's text is made from the schema's column names, never
// from the request. Returns the number of rows.
std::int64_t dump_table(const storage::SqliteStorage& storage, std::string_view table, const std::string& company_id,
                        formats::zip::ZipStreamWriter& zip) {
  const std::string entry = std::string(table) + ".json";
  std::vector<std::string> columns;
  std::map<std::int64_t, std::string> key;  // by position in the key
  step("pragma " + std::string(table) + ": ", [&] {
    storage::query(
        *storage.acquire(), kColumns,
        [&](const storage::Row& row) {
          // SQLite's json_object raises an error on a blob value, so blob columns stay out of the
          // dump.
          if (!is_blob_type(row.view_at(1))) columns.emplace_back(row.view_at(0));
          // The map sorts by key position, not by column order: PRIMARY KEY (company_id, code)
          // gives 1 for company_id and 2 for code, wherever the columns stand in the table.
          if (row.integer_at(2) > 0) key.emplace(row.integer_at(2), row.view_at(0));
        },
        table);
  });
  bool scoped = false;
  for (const std::string& c : columns) scoped = scoped || c == "company_id";
  if (!scoped) {
    add_required_entry(zip, entry, "[]");
    return 0;
  }

  // For a table t with the columns id and name and the key id, the text becomes: SELECT
  // json_object('id', "id", 'name', "name") FROM "t" WHERE company_id = ?1 ORDER BY "id".
  std::string sql = "SELECT json_object(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += single_quoted(columns[i]) + ", ";
    // The JSON member is still called value, so settings rows keep their shape. The emptying
    // depends on the exact names settings and value; renaming either in the schema means changing
    // this test.
    sql += table == "settings" && columns[i] == "value" ? std::string(kRedactedSettingValue) : double_quoted(columns[i]);
  }
  sql += ") FROM " + double_quoted(table) + " WHERE company_id = ?1 ORDER BY ";
  // A table WITHOUT ROWID must declare a primary key, so this fallback is not reached for one.
  if (key.empty()) sql += "rowid";
  for (auto it = key.begin(); it != key.end(); ++it) sql += (it == key.begin() ? "" : ", ") + double_quoted(it->second);
  std::int64_t rows = 0;
  write_required_entry(zip, entry, [&](core::ByteSink& out) {
    out.write("[");
    step("dump " + std::string(table) + ": ", [&] {
      auto conn = storage.acquire();
      // Declared after conn, so the statement is destroyed before the connection handle it was
      // prepared on.
      storage::Statement st = conn->prepare(sql);
      st.bind(1, company_id);
      while (st.step()) {
        // One expression both counts the row and decides on the comma: the first row sees 0 and
        // gets none, later rows get one in front. Three rows give [a,b,c] and a result of 3.
        if (rows++ > 0) out.write(",");
        out.write(st.row().view_at(0));
      }
    });
    out.write("]");
  });
  return rows;
}

std::string readme(const std::string& company_id, core::Timestamp now, const std::vector<LeftOut>& left_out) {
  std::string out;
  out += "Brevanto volledige administratie-export\n";
  out += std::string(40, '=') + "\n";
  out += "\n";
  out += "Bedrijf:    " + company_id + "\n";
  out += std::string("Versie:     Brevanto ") + kVersion + "\n";
  out += "Datum:      " + core::format_local_minute(now) + "\n";
  out += "\n";
  out += "Deze ZIP bevat alle gegevens van dit bedrijf in JSON-formaat,\n";
  out += "rechtstreeks gedumpt uit de database. Per tabel één bestand.\n";
  out += "Dit is de anti-vendor-lock-in export: combineer met de XAF voor\n";
  out += "een complete migratie naar een ander pakket.\n";
  out += "\n";
  out += "Inhoud\n";
  out += "------\n";
  out += "- company.json       Bedrijfsgegevens\n";
  out += "- manifest.json      Metadata + record-counts\n";
  for (std::string_view table : kDumpedTables) out += "- " + std::string(table) + ".json\n";
  out += left_out_lines(left_out);
  return out;
}

}  // namespace

ExportArchive full_export_zip(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::shared_ptr<core::SpoolFile> file = new_export_file(storage);
  // The writer works on the spool file by reference, so the file is created first and has to
  // outlive it.
  formats::zip::ZipStreamWriter zip(*file);
  add_required_entry(zip, "company.json", dump_text(company_record(storage, company_id)));

  Json row_counts = Json::object();
  for (std::string_view table : kDumpedTables) row_counts[std::string(table)] = dump_table(storage, table, company_id, zip);

  std::int64_t attachment_bytes = 0;
  std::vector<LeftOut> left_out;
  step("documents bytes: ", [&] {
    // One connection serves both the running query and the reading of each document's bytes, which
    // add_document_entry does from inside the row callback.
    auto conn = storage.acquire();
    storage::query(
        *conn, kDocuments,
        [&](const storage::Row& row) {
          DocumentSource doc;
          doc.rowid = row.integer_at(0);
          // A cell that is not text leaves the member at its initial value, so an odd row still
          // reaches add_document_entry.
          if (row.type_at(1) == storage::ColumnType::Text) doc.id = row.view_at(1);
          if (row.type_at(2) == storage::ColumnType::Text) doc.filename = row.view_at(2);
          if (row.type_at(3) == storage::ColumnType::Text) doc.storage_path = std::string(row.view_at(3));
          const std::string name =
              "documents/" + sanitize_export_file_name(doc.id) + "__" + sanitize_export_file_name(doc.filename);
          // A false result does not stop the loop; the document is remembered for the README and
          // the next one follows.
          if (!add_document_entry(zip, *conn, doc, name, attachment_bytes)) left_out.push_back({doc.id, doc.filename});
        },
        company_id);
  });

  // One clock reading serves the manifest, the README and the file name. The manifest shows it in
  // UTC and the other two in local time, so near midnight their dates can differ.
  const core::Timestamp now = core::now();
  Json manifest = Json::object();
  manifest["format"] = "brevanto-full-export";
  manifest["format_version"] = 2;
  manifest["exported_at"] = core::format_rfc3339_utc(now);
  manifest["company_id"] = company_id;
  manifest["brevanto_version"] = kVersion;
  manifest["row_counts"] = std::move(row_counts);
  manifest["attachments_layout"] = "documents/<id>__<filename>";
  manifest["attachments_total_bytes"] = attachment_bytes;
  add_required_entry(zip, "manifest.json", dump_text(manifest));
  add_required_entry(zip, "README.txt", readme(company_id, now, left_out));
  // Has to come after the last entry and before the file is handed to the caller.
  finish_archive(zip);

  return {"brevanto-full-" + company_id + "-" + core::local_date(now).to_string() + ".zip", std::move(file)};
}

}  // namespace brevanto::exports
