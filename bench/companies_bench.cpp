// The accountant's dashboard of an office with 500 client companies and 200,000 bookings in
// all, served through every layer of the API on loopback to an administrator, who sees every
// company; next to it the dashboard's own grouped queries in-process, and the same figures
// read per company, two statements each (the review counts and this month's minutes).
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the reply holds
// every company with the bookings seeded.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/routes/companies/routes.h"
#include "bench_server.h"
#include "companies/reading.h"
#include "core/clock.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kCompanies = 500;
constexpr int kBookings = 200'000;  // spread evenly over the companies
constexpr int kEntriesPerCompany = 20;

void seed(const storage::SqliteStorage& storage) {
  std::string month = core::today_local().to_string();
  month.resize(month.size() - 3);
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  bench::insert_client_companies(conn, kCompanies);
  storage::execute(conn,
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1) "
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date, review_status) SELECT printf('c%03d', i % ?2 + 1), i, 'MEMO', 'boeking', 3, 2024, "
                   "'2024-03-15', CASE i % 7 WHEN 0 THEN 'question' WHEN 1 THEN 'approved' WHEN 2 THEN 'approved' "
                   "ELSE 'open' END FROM n",
                   kBookings, kCompanies);
  storage::execute(conn,
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1) "
                   "INSERT INTO time_entries (company_id, action, minutes, entry_date) "
                   "SELECT printf('c%03d', i % ?2 + 1), 'boeken', 15, ?3 || '-01' FROM n",
                   kCompanies * kEntriesPerCompany, kCompanies, month);
  db.commit();
  storage::execute(*storage.acquire(), "ANALYZE");
}

using bench::median_ms;
using bench::millis;

// The figures of the dashboard read company by company: what the grouped queries replace.
void read_per_company(const storage::SqliteStorage& storage, const std::string& month) {
  auto conn = storage.acquire();
  std::vector<std::string> ids;
  storage::query(*conn, "SELECT id FROM companies WHERE COALESCE(is_scenario, 0) = 0 AND id <> 'system' ORDER BY name",
                 [&](const storage::Row& row) { ids.push_back(row.text("id")); });
  std::int64_t total = 0;
  for (const std::string& id : ids) {
    storage::query(
        *conn,
        "SELECT SUM(review_status = 'open'), SUM(review_status = 'question'), SUM(review_status = 'approved'), "
        "COUNT(*) FROM transactions WHERE company_id = ?1",
        [&](const storage::Row& row) { total += row.integer_at(3); }, id);
    total += storage::query_int(*conn,
                                "SELECT COALESCE(SUM(minutes), 0) FROM time_entries WHERE company_id = ?1 "
                                "AND substr(entry_date, 1, 7) = ?2",
                                id, month);
  }
  if (total == 0) throw std::runtime_error("nothing read per company");
}

int run() {
  bench::BenchServer server({{"/api/v1/companies", api::companies_routes()}}, seed);
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_read_timeout(300, 0);
  std::string body;
  const auto dashboard = [&] {
    auto response = client.Get("/api/v1/companies/dashboard", {{"X-Session-Id", bench::kSession}});
    if (!response || response->status != 200) throw std::runtime_error("the dashboard failed");
    body = std::move(response->body);
  };
  dashboard();  // warms the caches
  const double http_ms = median_ms(21, dashboard);

  const auto reply = nlohmann::json::parse(body);
  std::int64_t bookings = 0;
  for (const auto& item : reply["items"]) bookings += item["review"]["total"].get<std::int64_t>();
  if (reply["items"].size() != kCompanies + 1 || bookings != kBookings) {
    throw std::runtime_error("the dashboard does not hold what was seeded");
  }
  std::string month = core::today_local().to_string();
  month.resize(month.size() - 3);
  const double grouped_ms = median_ms(21, [&] {
    companies::company_dashboard(server.storage(), companies::Visibility::every());
  });
  const double per_company_ms = median_ms(21, [&] { read_per_company(server.storage(), month); });

  std::printf("| dashboard, %d companies, %d bookings | ms (median of 21) |\n|---|---|\n", kCompanies, kBookings);
  std::printf("| GET /api/v1/companies/dashboard as administrator (%.0f KiB reply) | %.1f |\n", body.size() / 1024.0,
              http_ms);
  std::printf("| its grouped queries in-process | %.1f |\n", grouped_ms);
  std::printf("| the same figures read per company in-process, two statements each | %.1f |\n", per_company_ms);
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "companies_bench: %s\n", e.what());
    return 1;
  }
}
