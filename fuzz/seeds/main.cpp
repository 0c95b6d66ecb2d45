// Writes the seeds of every fuzz target from the tests' fixtures: the fixture files, the string
// literals of the tests that feed the target's reader (read from their sources, so the seeds
// follow the tests), and for the binary formats the files the tests make at run time (a
// workbook, PDFs, encrypted backups, a migrated database). A target that reads a choice byte
// first gets each seed once behind every choice it knows.
//
//   brevanto-fuzz-seeds <source dir> <seeds dir>   (one folder of files per target)

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "backup/backup_test_util.h"
#include "backup/crypto.h"
#include "core/clock.h"
#include "storage/sqlite_storage.h"
#include "support/ocr_files.h"
#include "support/png_header.h"
#include "support/process.h"
#include "support/test_db.h"
#include "support/workbook_file.h"

namespace fs = std::filesystem;
using namespace brevanto;

namespace {

// Every string literal of a C++ source, adjacent literals joined as the compiler joins them:
// raw literals as written, ordinary ones with their escapes read.
std::vector<std::string> string_literals(const std::string& source) {
  std::vector<std::string> literals;
  std::string current;
  bool open = false;  // a literal was read and may be continued by the next
  const auto close = [&] {
    if (open) literals.push_back(current);
    current.clear();
    open = false;
  };
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < source.size() ? source[k] : '\0'; };
  while (i < source.size()) {
    const char c = source[i];
    if (c == '/' && at(i + 1) == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && at(i + 1) == '*') {
      i = source.find("*/", i);
      if (i == std::string::npos) break;
      i += 2;
    } else if (c == '\'') {
      close();
      if (i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1])) && std::isxdigit(static_cast<unsigned char>(at(i + 1)))) {
        ++i;  // a digit separator
      } else {  // a character literal: up to its closing quote, past an escaped one
        const std::size_t end = source.find('\'', at(i + 1) == '\\' ? i + 3 : i + 2);
        if (end == std::string::npos) break;
        i = end + 1;
      }
    } else if (c == 'R' && at(i + 1) == '"') {
      const std::size_t paren = source.find('(', i + 2);
      if (paren == std::string::npos) break;
      const std::string end = ")" + source.substr(i + 2, paren - i - 2) + "\"";
      const std::size_t stop = source.find(end, paren + 1);
      if (stop == std::string::npos) break;
      current += source.substr(paren + 1, stop - paren - 1);
      open = true;
      i = stop + end.size();
    } else if (c == '"') {
      ++i;
      while (i < source.size() && source[i] != '"') {
        if (source[i] != '\\') {
          current += source[i++];
          continue;
        }
        const char e = at(i + 1);
        i += 2;
        switch (e) {
          case 'n': current += '\n'; break;
          case 'r': current += '\r'; break;
          case 't': current += '\t'; break;
          case '0': current += '\0'; break;
          case 'x': {
            std::size_t used = 0;
            current += static_cast<char>(std::stoi(source.substr(i, 2), &used, 16));
            i += used;
            break;
          }
          default: current += e; break;
        }
      }
      open = true;
      ++i;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i;
    } else {
      close();
      ++i;
    }
  }
  close();
  return literals;
}

// A bridge statement as the reading tests lay one out: the year, the header row over the four
// amount columns, account rows with numbers, a text amount and a formula.
std::string bridge_statement_workbook() {
  brevanto::testing::WorkbookFile file;
  lxw_worksheet* s = file.sheet;
  worksheet_write_string(s, 0, 0, "Brugstaat boekjaar 2024", nullptr);
  const char* headers[] = {"Rekening", "Saldi interne administratie", "Correctie beginbalans", "VJP's", "Jaarrekening"};
  for (lxw_col_t c = 0; c < 5; ++c) worksheet_write_string(s, 3, c, headers[c], nullptr);
  const char* accounts[] = {"0100 Gebouwen", "1300 Debiteuren", "8000 Omzet"};
  for (lxw_row_t r = 0; r < 3; ++r) {
    worksheet_write_string(s, 5 + r, 0, accounts[r], nullptr);
    worksheet_write_number(s, 5 + r, 1, 1234.5 * (r + 1), nullptr);
    worksheet_write_string(s, 5 + r, 2, "1.234,56", nullptr);
    worksheet_write_formula_num(s, 5 + r, 4, "=B6+C6", nullptr, 2469.06);
  }
  worksheet_write_number(s, 9, 1, 45291, file.format(14));  // a date
  worksheet_write_boolean(s, 9, 2, 1, nullptr);
  return file.bytes();
}

const std::vector<std::string> kReceipt = {"Bakkerij Jansen", "Subtotaal 10,00", "BTW 21% 2,10", "Totaal 12,10",
                                           "Datum 13-05-2024"};

std::vector<std::string> receipt_pdfs() {
  const std::string text = brevanto::testing::text_pdf(kReceipt);
  return {text, brevanto::testing::text_pdf({"Winkel De Hoek Amsterdam, retourzending", "-1,00"}),
          brevanto::testing::jpeg_pages_pdf({brevanto::testing::render_first_page(text, "jpeg", 50)})};
}

std::vector<std::string> encrypted_backups() {
  const backup::BackupKdfCosts cheap{8, 1, 1};
  const integrations::MasterKey key{};  // the layout that carries the installation's key
  return {brevanto::testing::seal_backup("", "fuzz", cheap),
          brevanto::testing::seal_backup("SQLite format 3", "fuzz", cheap),
          brevanto::testing::seal_backup("SQLite format 3", "fuzz", cheap, &key),
          brevanto::testing::seal_backup(std::string(70'000, 'x'), "fuzz", cheap),
          brevanto::testing::seal_backup("geheim", "other", cheap)};
}

std::vector<std::string> databases() {
  const brevanto::testing::TestDb db;
  brevanto::testing::add_test_companies(db.storage);
  const brevanto::testing::TempDir dir;
  storage::execute(*db.storage.acquire(), "VACUUM INTO ?1", dir.file("copy.db").string());
  return {brevanto::testing::read_file(dir.file("copy.db"))};
}

// A statement upload's form, boundary XyZ.
std::string statement_form() {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bank.csv\"\r\n"
         "Content-Type: text/csv; charset=utf-8\r\n\r\ndate,amount,description\n2024-03-01,125.50,Huur\n\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"format\"\r\n\r\ncsv\r\n--XyZ--\r\n";
}

// The server tests put their requests together from pieces; whole ones of the same kinds.
std::string request(const std::string& head, const std::string& body = "") {
  return head + "\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::vector<std::string> http_requests() {
  const std::string get = "GET /api/v1/auth/needs-setup HTTP/1.1\r\nHost: localhost\r\n\r\n";
  return {
      get,
      get + get,  // two on one connection
      request("POST /api/v1/auth/login HTTP/1.1\r\nContent-Type: application/json",
              R"({"username":"admin","password":"geheim"})"),
      request("POST /api/v1/bank/parse?company_id=acme HTTP/1.1\r\nX-Session-Id: s-admin\r\n"
              "Content-Type: multipart/form-data; boundary=XyZ",
              statement_form()),
      request("POST /api/v1/journals/book?company_id=acme HTTP/1.1\r\nExpect: 100-continue\r\n"
              "Content-Type: application/json",
              "{}"),
      "POST /api/v1/relations?company_id=acme HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n"
      "Content-Type: application/json\r\n\r\n5\r\n{\"id\":\r\n4\r\n\"R\"}\r\n0\r\n\r\n",
  };
}

std::string prefixed(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::vector<std::string> choices(int count, int high = 0) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(prefixed({i}));
    if (high) out.push_back(prefixed({i | high}));
  }
  return out;
}

template <class... Texts>
std::vector<std::string> seeds_of(Texts... texts) {
  return {std::string(std::move(texts))...};
}

struct SeedSet {
  std::string target;
  std::vector<std::string> sources;                   // tests whose string literals feed the reader
  std::vector<std::pair<std::string, std::string>> files;  // fixture folder and file extension
  std::function<std::vector<std::string>()> made;     // fixtures the tests make at run time
  std::vector<std::string> prefixes = {""};           // the choice bytes the target reads first
  std::string suffix;                                 // what the target reads after the fixture
};

std::vector<SeedSet> seed_sets() {
  const std::pair<std::string, std::string> xaf{"tests/audit_files/fixtures", ".xaf"};
  const std::pair<std::string, std::string> clair{"tests/audit_files/fixtures", ".clair"};
  const std::pair<std::string, std::string> ubl{"tests/formats/ubl", ".xml"};
  const std::pair<std::string, std::string> zips{"tests/audit_files/fixtures", ".zip"};
  const std::vector<std::string> statements = {"tests/bank/mt940_test.cpp", "tests/bank/camt053_test.cpp",
                                               "tests/bank/csv_statement_test.cpp", "tests/bank/upload_test.cpp"};
  return {
      {.target = "bank_mt940", .sources = {"tests/bank/mt940_test.cpp"}},
      {.target = "bank_camt053", .sources = {"tests/bank/camt053_test.cpp", "tests/formats/camt_test.cpp"}},
      {.target = "bank_csv", .sources = {"tests/bank/csv_statement_test.cpp"}, .prefixes = choices(12)},
      {.target = "bank_upload", .sources = statements, .prefixes = choices(7)},
      {.target = "audit_xaf",
       .sources = {"tests/formats/audit_file_test.cpp", "tests/audit_files/readers_test.cpp"},
       .files = {xaf}},
      {.target = "audit_clair", .sources = {"tests/audit_files/readers_test.cpp"}, .files = {clair}},
      {.target = "audit_import", .files = {xaf, clair}, .prefixes = choices(3, 0x80)},
      {.target = "ubl", .sources = {"tests/formats/ubl_reader_test.cpp"}, .files = {ubl}},
      {.target = "xlsx_trial_balance", .files = {zips}, .made = [] { return seeds_of(bridge_statement_workbook()); }},
      {.target = "csv_imports",
       .sources = {"tests/imports/csv_test.cpp", "tests/api/imports_csv_test.cpp"},
       .prefixes = choices(4, 0x80)},
      {.target = "json_bodies",
       .sources = {"tests/json/records_test.cpp", "tests/json/body_refusal_test.cpp",
                   "tests/json/shared_bodies_test.cpp", "tests/api/custom_reports_test.cpp"},
       .prefixes = choices(4)},
      {.target = "decimals", .sources = {"tests/core/decimal_test.cpp"}, .suffix = "\n12.50"},
      {.target = "query_strings", .sources = {"tests/json/query_test.cpp"}, .prefixes = {"", "/api/v1/ledger/accounts?"}},
      {.target = "multipart",
       .sources = {"tests/api/multipart_test.cpp"},
       .made = [] { return seeds_of(statement_form()); },
       .prefixes = {"multipart/form-data; boundary=XyZ\n"}},
      {.target = "http_transport", .sources = {"tests/api/server_test.cpp"}, .made = http_requests},
      {.target = "mime_mail", .sources = {"tests/mailbox/imap_test.cpp", "tests/mailbox/inbox_test.cpp"}},
      {.target = "ocr_parser", .sources = {"tests/ocr/parser_test.cpp"}},
      {.target = "ocr_extract", .made = receipt_pdfs},
      {.target = "backup_file", .made = encrypted_backups},
      {.target = "restorable_db", .made = databases},
      {.target = "base64", .sources = {"tests/core/base64_test.cpp"}},
      {.target = "file_types",
       .sources = {"tests/documents/file_type_test.cpp", "tests/ocr/image_header_test.cpp"},
       .made = [] { return seeds_of(brevanto::testing::png_header(800, 600), brevanto::testing::text_pdf(kReceipt)); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: brevanto-fuzz-seeds <source dir> <seeds dir>\n";
    return 2;
  }
  core::load_time_zones();
  const fs::path root = argv[1];
  const fs::path out = argv[2];
  for (const SeedSet& set : seed_sets()) {
    std::vector<std::string> fixtures;
    for (const std::string& source : set.sources) {
      for (std::string& literal : string_literals(brevanto::testing::read_file(root / source))) {
        if (literal.size() >= 4) fixtures.push_back(std::move(literal));
      }
    }
    for (const auto& [folder, extension] : set.files) {
      for (const auto& entry : fs::directory_iterator(root / folder)) {
        if (entry.path().extension() == extension) fixtures.push_back(brevanto::testing::read_file(entry.path()));
      }
    }
    if (set.made) {
      for (std::string& made : set.made()) fixtures.push_back(std::move(made));
    }
    const fs::path dir = out / set.target;
    fs::create_directories(dir);
    std::size_t n = 0;
    for (const std::string& fixture : fixtures) {
      for (const std::string& prefix : set.prefixes) {
        std::ofstream(dir / ("seed-" + std::to_string(++n)), std::ios::binary) << prefix << fixture << set.suffix;
      }
    }
    std::cout << set.target << ": " << n << " seeds\n";
  }
  return 0;
}
