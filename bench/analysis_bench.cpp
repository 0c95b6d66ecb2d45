// Analysis tags on a large company: 500,000 bookings whose lines carry 1,000,000 tags (one
// dimension, 1,000 values of about 1,000 lines each), served through every layer of the API.
//
//   - a tag batch of 10,000 lines over HTTP (POST /api/v1/analysis/lines/tag-batch), next to
//     the same rows written in one database transaction in-process: through the store's call
//     (which keeps every value to its own dimension) and as plain inserts;
//   - the usage count of one value among the 1,000,000 tags, over HTTP and as the store's call,
//     with the query plan that SQLite chooses for it.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the counts agree.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/dimensions.h"
#include "analysis/store.h"
#include "api/api_router.h"
#include "bench_server.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kBookings = 500'000;
// Two lines per booking make 1,000,000 tags; dealt out in turn over 1,000 values, they leave every
// value with exactly 1,000 lines.
constexpr int kValues = 1'000;
constexpr int kBatch = 10'000;  // two lines of each of the first 5,000 bookings

const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};

struct Fixture {
  std::string big_dimension;  // tags every line of every booking
  std::vector<std::string> big_values;
  std::string batch_dimension;  // tagged and untagged by the batch runs
  std::vector<std::string> batch_values;
};

// The code doubles as the name. Callers must keep the returned id, because values and tags refer
// to the dimension by id and not by its code.
std::string add_dimension(const storage::SqliteStorage& storage, const std::string& code) {
  analysis::DimensionPayload d;
  d.code = code;
  d.name = code;
  return analysis::add_dimension(storage, "default", d);
}

// The ids come back in creation order, so ids[i] belongs to code "V" + i and callers can pick a
// value by index or modulo.
std::vector<std::string> add_values(const storage::SqliteStorage& storage, const std::string& dimension_id, int n) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) {
    analysis::ValuePayload v;
    v.dimension_id = dimension_id;
    v.code = "V" + std::to_string(i);
    v.name = v.code;
    ids.push_back(analysis::add_value(storage, "default", v));
  }
  return ids;
}

// Dimensions and values go through the store's own calls, but bookings and tags are raw inserts.
// The ids in the returned Fixture are the only link between this data and the measurements in
// run().
Fixture seed(const storage::SqliteStorage& storage) {
  Fixture f;
  f.big_dimension = add_dimension(storage, "KP");
  f.big_values = add_values(storage, f.big_dimension, kValues);
  f.batch_dimension = add_dimension(storage, "PR");
  f.batch_values = add_values(storage, f.batch_dimension, 10);
  // One transaction spans the whole loop, so the 1,500,000 inserts share a single commit. Without
  // it each insert would commit by itself and seeding would take far longer.
  storage::DbTransaction db = storage.begin();
  for (int t = 1; t <= kBookings; ++t) {
    storage::execute(db.conn(),
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('default', ?1, 'MEMO', 'Boeking', 1, 2025, '2025-01-15')",
                     t);
    for (int line = 1; line <= 2; ++line) {
      // The index walks on by one per line: booking 1 takes values 3 and 4, booking 2 takes 5 and
      // 6, and booking 499 wraps round to 999 and 0. The two lines of a booking thus never share a
      // value, so a value's 1,000 lines lie in 1,000 different bookings.
      storage::execute(db.conn(),
                       "INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, "
                       "value_id) VALUES ('default', ?1, ?2, ?3, ?4)",
                       t, line, f.big_dimension, f.big_values[(t * 2 + line) % kValues]);
    }
  }
  db.commit();
  return f;
}

std::vector<analysis::TagBatchItem> batch_items(const Fixture& f) {
  std::vector<analysis::TagBatchItem> items;
  for (int i = 0; i < kBatch; ++i) {
    items.push_back({i / 2 + 1, i % 2 + 1, f.batch_dimension, f.batch_values[i % f.batch_values.size()]});
  }
  return items;
}

// Each inner list of key and value pairs becomes a JSON object. run() builds this text once,
// before the clock starts, so the client's encoding is not part of the HTTP time.
std::string batch_body(const std::vector<analysis::TagBatchItem>& items) {
  nlohmann::json tags = nlohmann::json::array();
  for (const auto& i : items) {
    tags.push_back({{"transaction_id", i.transaction_id},
                    {"line_nr", i.line_nr},
                    {"dimension_id", i.dimension_id},
                    {"value_id", i.value_id}});
  }
  return nlohmann::json{{"tags", tags}}.dump();
}

// The median in milliseconds of runs of work, each after an untimed prepare.
template <class Prepare, class Work>
double median_ms(int runs, Prepare&& prepare, Work&& work) {
  // At least one run is needed, since the result is read from the middle of the sorted times. With
  // 7 runs that is index 3, the fourth fastest; an even count gives the upper of the two middle
  // times.
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string post_or_throw(httplib::Client& client, const std::string& target, const std::string& body) {
  auto response = client.Post(target, kHeaders, body, "application/json");
  // A false response means that no HTTP answer arrived, so only error() can be reported then.
  // Otherwise the message holds the status and at most 200 characters of the body.
  if (!response || response->status != 200) {
    throw std::runtime_error("POST " + target + " failed: " +
                             (response ? std::to_string(response->status) + " " + response->body.substr(0, 200)
                                       : httplib::to_string(response.error())));
  }
  // The body is a member of a local object, which a plain return would copy; the explicit move
  // avoids that.
  return std::move(response->body);
}

std::string get_or_throw(httplib::Client& client, const std::string& target) {
  auto response = client.Get(target, kHeaders);
  if (!response || response->status != 200) throw std::runtime_error("GET " + target + " failed");
  return std::move(response->body);
}

void row(const std::string& work, const std::string& ours, const std::string& peer, const std::string& ratio) {
  std::printf("| %s | %s | %s | %s |\n", work.c_str(), ours.c_str(), peer.c_str(), ratio.c_str());
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

int run() {
  std::fprintf(stderr, "seeding 500,000 bookings with 1,000,000 tags...\n");
  // The seeding callback fills f through a reference, so f has to exist before the server, and
  // everything below relies on its ids being present once the server is constructed.
  Fixture f;
  bench::BenchServer server(api::api_route_groups(),
                            [&](const storage::SqliteStorage& storage) { f = seed(storage); });
  const storage::SqliteStorage& storage = server.storage();
  httplib::Client client("127.0.0.1", server.port());
  // Keep-alive lets consecutive requests reuse one connection, so connecting is not counted in
  // each run. The no-delay option stops TCP from holding back small writes, which would show up in
  // the short usage requests.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(300, 0);

  std::printf("| work | server | peer | server / peer |\n|---|---|---|---|\n");

  // The batch: every run starts from a dimension without tags.
  const std::vector<analysis::TagBatchItem> items = batch_items(f);
  const std::string body = batch_body(items);
  // This removes the batch dimension's tags only; the 1,000,000 others stay, so every run writes
  // into a table of the same large size. It runs as the untimed prepare step of all three batch
  // measurements.
  const auto untag_all = [&] {
    storage::execute(*storage.acquire(), "DELETE FROM transaction_line_analysis WHERE dimension_id = ?1",
                     f.batch_dimension);
  };
  const int runs = 7;
  const double http_ms = median_ms(runs, untag_all, [&] {
    if (post_or_throw(client, "/api/v1/analysis/lines/tag-batch", body).find("\"count\":10000") ==
        std::string::npos) {
      throw std::runtime_error("the batch did not count 10,000 items");
    }
  });
  const double store_ms = median_ms(runs, untag_all, [&] { analysis::tag_lines(storage, "default", items); });
  // This is the yardstick that the other two batch times are divided by. It writes the same items
  // in one transaction, so the difference is what the store's call and the HTTP layers add.
  const double plain_ms = median_ms(runs, untag_all, [&] {
    storage::DbTransaction db = storage.begin();
    for (const auto& i : items) {
      storage::execute(db.conn(),
                       "INSERT OR REPLACE INTO transaction_line_analysis (company_id, transaction_id, line_nr, "
                       "dimension_id, value_id) VALUES ('default', ?1, ?2, ?3, ?4)",
                       i.transaction_id, i.line_nr, i.dimension_id, i.value_id);
    }
    db.commit();
  });
  // A ratio above 1 means slower than the plain inserts: 150 ms against 100 ms prints as 1.50×.
  // The body size is in decimal megabytes.
  row("tag batch of 10,000 lines over HTTP (" + fixed(body.size() / 1e6, 2) + " MB body)", fixed(http_ms, 1) + " ms",
      fixed(plain_ms, 1) + " ms (plain inserts, one transaction, in-process)", fixed(http_ms / plain_ms, 2) + "×");
  row("the same batch through the store's call in-process", fixed(store_ms, 1) + " ms",
      fixed(plain_ms, 1) + " ms (plain inserts)", fixed(store_ms / plain_ms, 2) + "×");

  // The usage count of one value among the 1,000,000 tags.
  const std::string& value = f.big_values[kValues / 2];
  const std::string target = "/api/v1/analysis/usage?value_id=" + value;
  const analysis::ValueUsage usage = analysis::value_usage(storage, "default", value);
  // The comparison is on the exact text, so the route's field order and lack of spaces matter as
  // well as the two counts.
  if (get_or_throw(client, target) != "{\"transactions\":" + std::to_string(usage.transactions) +
                                          ",\"lines\":" + std::to_string(usage.lines) + "}") {
    throw std::runtime_error("the usage over HTTP differs from the store's");
  }
  const auto nothing = [] {};
  // Reading changes nothing, so no prepare step is needed, and these short calls can be repeated
  // 51 times for a steadier median.
  const double usage_http_ms = median_ms(51, nothing, [&] { get_or_throw(client, target); });
  const double usage_store_ms = median_ms(51, nothing, [&] { analysis::value_usage(storage, "default", value); });
  std::string plan;
  // SQLite answers with one row per plan step, and the detail texts are joined with "; ". The
  // statement is spelled out here and not taken from value_usage, so the printed plan belongs to
  // this text and has to be kept in step with the store's query.
  storage::query(*storage.acquire(),
                 "EXPLAIN QUERY PLAN SELECT COUNT(DISTINCT transaction_id), COUNT(*) FROM transaction_line_analysis "
                 "WHERE company_id = ?1 AND value_id = ?2",
                 [&](const storage::Row& r) { plan += (plan.empty() ? "" : "; ") + r.text("detail"); }, "default",
                 value);
  row("usage of one value (" + std::to_string(usage.lines) + " lines, " + std::to_string(usage.transactions) +
          " bookings) among 1,000,000 tags over HTTP",
      fixed(usage_http_ms, 2) + " ms", fixed(usage_store_ms, 2) + " ms (the store's call)",
      fixed(usage_http_ms / usage_store_ms, 2) + "×");
  std::printf("\nquery plan of the usage count: %s\n", plan.c_str());
  return 0;
}

}  // namespace

int main() { return brevanto::bench::main_of("analysis_bench", run); }
