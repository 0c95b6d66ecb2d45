// The relations CSV import of a file just under the 2 MiB body limit (about 15,000 rows of
// thirteen columns) through every layer of the API on loopback, next to raw inserts of the same
// rows in one database transaction in-process: what the per-row savepoints, the splitting and
// the HTTP frame cost on top of the statements themselves.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that every row was
// imported.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/routes/imports/routes.h"
#include "bench_server.h"

namespace {

using namespace brevanto;

// Limits the CSV text alone, to 2,093,056 bytes; the multipart headers and boundaries come on top
// of it.
constexpr std::size_t kFileBytes = 2 * 1024 * 1024 - 4 * 1024;  // the form's framing fits beside it
// Used in both the body and the Content-Type header, which must agree. The text must never occur
// inside the CSV, or the form would end early.
constexpr const char* kBoundary = "bench-boundary-51";

using Row = std::vector<std::string>;

// Builds the thirteen cells in the order of the CSV header in run() and of the columns in kInsert;
// a change to one needs the same change in the others. Skipping the K of the id leaves the six
// digits that make the other cells unique: i = 42 gives K000042, 00004200 and NL000042000B01.
Row relation_row(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "K%06d", i);
  const std::string n = id + 1;
  return {id,
          "Handel " + n + " BV",
          "J. de Vries",
          "010-" + n,
          "info@h" + n + ".nl",
          "www.h" + n + ".nl",
          n + "00",
          "NL",
          "NL" + n + "000B01",
          "Dorpsstraat " + std::to_string(i % 300 + 1),
          "1234 AB",
          "Amsterdam",
          "NL"};
}

// Joins the cells with semicolons and no quoting, so no cell may hold a semicolon, a quote or a
// line break. The separator depends on the line being non-empty, so the first cell must not be
// empty; here it is always the id.
std::string line_of(const Row& row) {
  std::string line;
  for (const std::string& cell : row) line += (line.empty() ? "" : ";") + cell;
  return line + "\n";
}

// The placeholders ?1 to ?13 take cells 0 to 12 of a Row.
constexpr std::string_view kInsert =
    "INSERT INTO relations (company_id, id, name, contact, telephone, email, website, commerce_nr, "
    "tax_registration_country, tax_ident, street_address_street, street_address_postal_code, street_address_city, "
    "street_address_country) VALUES ('default', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// The baseline: the same statement for each row, with a single commit at the end. Every row must
// have thirteen cells, as they are indexed without a check.
void raw_inserts(const storage::SqliteStorage& storage, const std::vector<Row>& rows) {
  storage::DbTransaction db = storage.begin();
  for (const Row& r : rows) {
    storage::execute(db.conn(), kInsert, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11],
                     r[12]);
  }
  db.commit();
}

// Empties the table for all companies, not just 'default'.
void clear(const storage::SqliteStorage& storage) { storage::execute(*storage.acquire(), "DELETE FROM relations"); }

int run() {
  std::string csv = "id;naam;contact;telefoon;email;website;kvk;btw_land;btw_nummer;straat;postcode;plaats;land\n";
  std::vector<Row> rows;
  // The size test is the only way out of this loop. It comes before both appends, so csv and rows
  // always describe the same relations and the row that would cross the limit is in neither.
  for (int i = 1;; ++i) {
    Row row = relation_row(i);
    const std::string line = line_of(row);
    if (csv.size() + line.size() > kFileBytes) break;
    csv += line;
    rows.push_back(std::move(row));
  }
  // The line break before the closing boundary belongs to the multipart delimiter, not to the
  // file.
  const std::string body = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"relaties.csv\"\r\n"
                           "Content-Type: text/csv\r\n\r\n" + csv + "\r\n--" + kBoundary + "--\r\n";

  bench::BenchServer server({{"/api/v1/imports", api::imports_routes()}}, nullptr);
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_read_timeout(300, 0);
  const std::string content_type = std::string("multipart/form-data; boundary=") + kBoundary;
  // Sends the whole file and throws unless the reply counts every row and lists no errors, so a
  // partial import can't pass as a fast one. Parsing the reply falls inside the measured time.
  const auto import = [&] {
    auto response = client.Post("/api/v1/imports/csv/relations", {{"X-Session-Id", bench::kSession}}, body,
                                content_type);
    if (!response || response->status != 200) throw std::runtime_error("the import failed");
    const auto reply = nlohmann::json::parse(response->body);
    if (reply["imported"] != rows.size() || !reply["errors"].empty()) {
      throw std::runtime_error("the import did not take every row: " + response->body);
    }
  };

  constexpr int kRuns = 5;
  std::vector<double> http, raw, overwrite;
  // The order matters. The first import meets an empty table, the second finds all its rows
  // present, and the raw inserts need the table emptied again to start as the first import did.
  // Neither clearing is timed.
  for (int i = 0; i < kRuns; ++i) {
    clear(server.storage());
    http.push_back(bench::millis(import));
    overwrite.push_back(bench::millis(import));  // every row exists now
    clear(server.storage());
    raw.push_back(bench::millis([&] { raw_inserts(server.storage(), rows); }));
  }
  // Takes its vector by value, so sorting leaves the caller's measurements in order. With five
  // runs it picks index 2, the true middle; an even count would give the upper of the two middle
  // values.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double http_ms = median(http), raw_ms = median(raw), overwrite_ms = median(overwrite);
  std::printf("| relations CSV import, %zu rows, %.2f MiB file | ms (median of %d) | ratio to raw |\n|---|---|---|\n",
              rows.size(), csv.size() / (1024.0 * 1024.0), kRuns);
  std::printf("| POST /api/v1/imports/csv/relations, new relations | %.1f | %.2f |\n", http_ms, http_ms / raw_ms);
  std::printf("| the same import again, every row an overwrite | %.1f | %.2f |\n", overwrite_ms,
              overwrite_ms / raw_ms);
  std::printf("| raw INSERTs of the same rows in one transaction, in-process | %.1f | 1.00 |\n", raw_ms);
  return 0;
}

}  // namespace

int main() { return bench::main_of("imports_bench", run); }
