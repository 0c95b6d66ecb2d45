// The text searches of an office of many companies: the search box (GET /search) and the bookings
// search (GET /transactions?search=) in a small company of an office of 1,000 companies beside the
// same in an office of 100, in a company of 1M lines for a word in a quarter of its bookings, and
// a booking's time while the text index takes in those 1M lines against the same with the index
// full.
//
// Each office company holds 300 two-line bookings: 100 invoices ("Factuur 2026-0042 Jansen BV"),
// 100 rents ("Huur kantoor januari") and 100 payments; company "c002" has no invoice (its
// bookings there are orders). The big company "groot" holds 500,000 bookings of two lines, a
// quarter of them "Huur kantoor ...". Rows go in straight; the office is in the text index before
// the server starts, the big company is written after it, so the index takes its rows in while
// the bookings are timed (the text index loop, as the server runs it).
//
// The machine may be busy: only the ratios mean much. A benchmark, not a test: it asserts only
// that every route answered as it should.

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/catalogue.h"
#include "api/api_router.h"
#include "app/loops.h"
#include "bench_server.h"
#include "big_company.h"

namespace {

using namespace brevanto;
using Json = nlohmann::json;

const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};
constexpr int kOfficeBookings = 300;
constexpr int kBigBookings = 500'000;
constexpr int kTimedBookings = 300;
constexpr double kAimMs = 100;

// The companies `insert` adds, in a transaction of their own, with the bench user a member of
// their "Admin" groups; the transaction the seed goes on in.
template <class Insert>
storage::DbTransaction companies_with_bench_user(const storage::SqliteStorage& storage, const Insert& insert) {
  {
    storage::DbTransaction db = storage.begin();
    insert(db.conn());
    db.commit();
  }
  access::seed_permissions(storage);
  storage::DbTransaction db = storage.begin();
  db.conn().exec(
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
      "SELECT company_id, 'u1', id FROM groups WHERE name = 'Admin'");
  return db;
}

// Companies c001 … c<count> of 300 bookings each, and the bench user a member of every one; the
// booking company "c001" also with the accounts, journal and periods a booking through the route
// needs.
void seed_office(const storage::SqliteStorage& storage, int count) {
  storage::DbTransaction db =
      companies_with_bench_user(storage, [&](storage::Connection& c) { bench::insert_client_companies(c, count); });
  storage::Connection& conn = db.conn();
  const int year = bench::last_book_year();
  storage::execute(
      conn,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "SELECT c.id, n.i, 'MEMO', CASE n.i % 3 "
      "  WHEN 0 THEN CASE c.id WHEN 'c002' THEN 'Bestelling ' ELSE 'Factuur ' END || ?2 || printf('-%04d', n.i) "
      "    || ' Jansen BV' "
      "  WHEN 1 THEN 'Huur kantoor ' || "
      "    (SELECT m FROM (SELECT 1 k, 'januari' m UNION ALL SELECT 2, 'februari' UNION ALL SELECT 0, 'maart') "
      "     WHERE k = n.i / 3 % 3) "
      "  ELSE 'Betaling ' || n.i || ' Pietersen' END, "
      "n.i % 12 + 1, ?2, printf('%d-%02d-%02d', ?2, n.i % 12 + 1, n.i % 28 + 1) FROM companies c, n "
      "WHERE c.id GLOB 'c[0-9]*'",
      kOfficeBookings, year);
  conn.exec(
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
      "doc_ref, amount, debit_credit, tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) "
      "SELECT t.company_id, t.id, s.nr, s.account, t.date, CASE s.nr WHEN 1 THEN t.description ELSE 'regel' END, "
      "CASE s.nr WHEN 1 THEN 'D' || t.id END, '12.50', s.side, t.fiscal_year, t.period_number, t.is_posted, t.date "
      "FROM transactions t, (SELECT 1 AS nr, '4000' AS account, 'Debit' AS side "
      "UNION ALL SELECT 2, '1100', 'Credit') s WHERE t.company_id GLOB 'c[0-9]*'");
  storage::execute(conn,
                   "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                   "('c001', '4000', 'Kosten', 'ProfitLoss'), ('c001', '1100', 'Bank', 'Balance')");
  conn.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('c001', 'MEMO', 'Memoriaal', "
            "'Memorial')");
  storage::execute(conn, "INSERT INTO sequences (company_id, name, value) VALUES ('c001', 'transaction_id', ?1)",
                   kOfficeBookings);
  for (int p = 1; p <= 12; ++p) {
    storage::execute(conn,
                     "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                     "end_date) VALUES ('c001', ?1, ?2, ?3, ?4, ?5)",
                     year, p, "Periode " + std::to_string(p), bench::seed_date(year, p, 1),
                     bench::seed_date(year, p, static_cast<int>(core::days_in_month(year, static_cast<unsigned>(p)))));
  }
  db.commit();
}

// The big company: 500,000 two-line bookings, a quarter of them rents.
void seed_big(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = companies_with_bench_user(
      storage, [](storage::Connection& c) { c.exec("INSERT INTO companies (id, name) VALUES ('groot', 'Groot BV')"); });
  storage::Connection& conn = db.conn();
  storage::execute(
      conn,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "SELECT 'groot', i, 'MEMO', CASE i % 4 WHEN 0 THEN 'Huur kantoor ' || (i % 12 + 1) || ' ' || i "
      "WHEN 1 THEN 'Factuur 2026-' || printf('%05d', i) || ' Jansen BV' WHEN 2 THEN 'Betaling ' || i || ' Pietersen' "
      "ELSE 'Advies onderhoud ' || i END, i % 12 + 1, ?2, printf('%d-%02d-%02d', ?2, i % 12 + 1, i % 28 + 1) FROM n",
      kBigBookings, bench::last_book_year());
  conn.exec(
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
      "doc_ref, amount, debit_credit, tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) "
      "SELECT t.company_id, t.id, s.nr, s.account, t.date, CASE s.nr WHEN 1 THEN t.description ELSE 'regel' END, "
      "NULL, '12.50', s.side, t.fiscal_year, t.period_number, t.is_posted, t.date "
      "FROM transactions t, (SELECT 1 AS nr, '4000' AS account, 'Debit' AS side "
      "UNION ALL SELECT 2, '1100', 'Credit') s WHERE t.company_id = 'groot'");
  db.commit();
}

httplib::Client client_of(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(600, 0);
  return client;
}

Json get(httplib::Client& client, const std::string& target) {
  auto response = client.Get(target, kHeaders);
  if (!response || response->status != 200) {
    throw std::runtime_error("GET " + target + " failed: " +
                             (response ? std::to_string(response->status) + " " + response->body.substr(0, 200)
                                       : httplib::to_string(response.error())));
  }
  return Json::parse(response->body);
}

// The median of 5 after one warm-up.
double read_ms(httplib::Client& client, const std::string& target) {
  get(client, target);
  return bench::median_ms(5, [&] { get(client, target); });
}

double percentile(std::vector<double> values, int p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(p) / 100)];
}

std::string booking(int i) {
  const int year = bench::last_book_year();
  const std::string day = bench::seed_date(year, i % 12 + 1, i % 28 + 1);
  Json body = {{"company_id", "c001"}, {"id", 0},   {"journal_id", "MEMO"},
               {"description", "Huur kantoor " + std::to_string(i)}, {"date", day}, {"lines", Json::array()}};
  for (int nr = 1; nr <= 2; ++nr) {
    body["lines"].push_back({{"line_nr", nr},
                             {"account_id", nr == 1 ? "4000" : "1100"},
                             {"effective_date", day},
                             {"description", "regel"},
                             {"amount", std::to_string(10 + i % 90) + ".00"},
                             {"debit_credit", nr == 1 ? "Debit" : "Credit"}});
  }
  return body.dump();
}

struct Bookings {
  double p50 = 0, p99 = 0;
};

// One after another, a booking every 50 ms, so that they meet the index's work over some
// seconds of it rather than its first.
Bookings time_bookings(httplib::Client& client, int first) {
  std::vector<double> times;
  for (int i = 0; i < kTimedBookings; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string body = booking(first + i);
    times.push_back(bench::millis([&] {
      auto response = client.Post("/api/v1/journals/book?force=true", kHeaders, body, "application/json");
      if (!response || response->status != 200) {
        throw std::runtime_error("a booking failed: " + (response ? std::to_string(response->status) + " " +
                                                                        response->body.substr(0, 200)
                                                                  : httplib::to_string(response.error())));
      }
    }));
  }
  return {percentile(times, 50), percentile(times, 99)};
}

std::int64_t rows_behind(const storage::SqliteStorage& storage) {
  return storage::query_int(*storage.acquire(),
                            "SELECT (SELECT IFNULL(MAX(rowid), 0) FROM transactions) + "
                            "(SELECT IFNULL(MAX(rowid), 0) FROM transaction_lines) - "
                            "(SELECT IFNULL(MAX(id), 0) FROM transaction_search_docsize) - "
                            "(SELECT IFNULL(MAX(id), 0) FROM transaction_line_search_docsize)");
}

struct SmallFigures {
  double box_invoices = 0, box_none = 0, list_invoices = 0, list_none = 0;
};

SmallFigures small_searches(httplib::Client& client) {
  SmallFigures f;
  f.box_invoices = read_ms(client, "/api/v1/search?q=Factuur&company_id=c001");
  f.box_none = read_ms(client, "/api/v1/search?q=Factuur&company_id=c002");
  f.list_invoices = read_ms(client, "/api/v1/transactions?search=Factuur&page=1&per_page=50&company_id=c001");
  f.list_none = read_ms(client, "/api/v1/transactions?search=Factuur&page=1&per_page=50&company_id=c002");
  return f;
}

void expect_total(httplib::Client& client, const std::string& target, std::int64_t total) {
  const Json reply = get(client, target);
  if (reply.at("total").get<std::int64_t>() != total) {
    throw std::runtime_error(target + " answered a total of " + reply.at("total").dump());
  }
}

const char* holds(bool yes) { return yes ? "yes" : "NO"; }

int run() {
  std::fprintf(stderr, "seeding an office of 100 companies...\n");
  const bench::BenchFolder hundred(
      [&](const storage::SqliteStorage& s) { bench::with_text_indexes_rebuilt(s, [&] { seed_office(s, 100); }); });
  SmallFigures at_100;
  {
    bench::BenchServer server(hundred.path(), api::api_route_groups(), {});
    httplib::Client client = client_of(server.port());
    expect_total(client, "/api/v1/transactions?search=Factuur&company_id=c001", 100);
    expect_total(client, "/api/v1/transactions?search=Factuur&company_id=c002", 0);
    at_100 = small_searches(client);
  }

  std::fprintf(stderr, "seeding an office of 1,000 companies and a company of %d bookings...\n", kBigBookings);
  const bench::BenchFolder thousand([&](const storage::SqliteStorage& s) {
    double rows_ms = 0;
    const double all_ms = bench::millis([&] {
      bench::with_text_indexes_rebuilt(s, [&] { rows_ms = bench::millis([&] { seed_office(s, 1000); }); });
    });
    std::fprintf(stderr, "  office rows %.0f s, with the text index %.0f s\n", rows_ms / 1000, all_ms / 1000);
  });
  // After the folder is made, so that the index has yet to take these rows in when the server starts.
  const double big_ms = bench::millis([&] { seed_big(storage::SqliteStorage::connect(thousand.url())); });
  std::fprintf(stderr, "seeded in %.0f s\n", (thousand.seed_ms() + big_ms) / 1000);

  Bookings catching_up, full;
  SmallFigures at_1000;
  double big_page = 0, big_box = 0, big_rare = 0;
  double small_behind_ms = 0;
  std::int64_t behind_at_start = 0, behind_at_end = 0;
  double catch_up_s = 0;
  {
    bench::BenchServer server(thousand.path(), api::api_route_groups(), {});
    httplib::Client client = client_of(server.port());
    // The statements of a booking prepared once before any is timed.
    client.Post("/api/v1/journals/book?force=true", kHeaders, booking(0), "application/json");
    behind_at_start = rows_behind(server.storage());
    const auto start = std::chrono::steady_clock::now();
    {
      std::jthread keeper([&](std::stop_token stop) { app::text_index_loop(server.storage(), stop); });
      std::this_thread::sleep_for(std::chrono::seconds(2));  // the loop's first wait, and its first steps
      catching_up = time_bookings(client, 1);
      small_behind_ms = read_ms(client, "/api/v1/transactions?search=Factuur&page=1&per_page=50&company_id=c001");
      behind_at_end = rows_behind(server.storage());
      std::fprintf(stderr, "  while %lld rows are behind: booking p50 %.1f ms p99 %.1f ms\n",
                   static_cast<long long>(behind_at_end), catching_up.p50, catching_up.p99);
      while (rows_behind(server.storage()) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      catch_up_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    full = time_bookings(client, 1 + kTimedBookings);
    expect_total(client, "/api/v1/transactions?search=Factuur&company_id=c001", 100);
    expect_total(client, "/api/v1/transactions?search=Huur%20kantoor&company_id=groot", kBigBookings / 4);
    at_1000 = small_searches(client);
    big_page = read_ms(client, "/api/v1/transactions?search=Huur%20kantoor&page=1&per_page=50&company_id=groot");
    big_box = read_ms(client, "/api/v1/search?q=Huur%20kantoor&company_id=groot");
    big_rare = read_ms(client, "/api/v1/transactions?search=Pietersen%20x&page=1&per_page=50&company_id=groot");
  }

  std::printf("| search, a company of %d bookings | office of 100 ms | office of 1,000 ms | 1,000 / 100 | holds |\n",
              kOfficeBookings);
  std::printf("|---|---|---|---|---|\n");
  const auto small_row = [](const char* name, double a, double b) {
    std::printf("| %s | %.1f | %.1f | %.2fx | %s |\n", name, a, b, b / a, holds(b < kAimMs && b <= 1.5 * a + 1));
  };
  small_row("GET /search?q=Factuur (100 invoices)", at_100.box_invoices, at_1000.box_invoices);
  small_row("the same, a company without an invoice", at_100.box_none, at_1000.box_none);
  small_row("GET /transactions?search=Factuur (page of 50 and its total)", at_100.list_invoices,
            at_1000.list_invoices);
  small_row("the same, a company without an invoice", at_100.list_none, at_1000.list_none);

  std::printf("\n| a company of %d bookings (%d lines) | ms | holds |\n|---|---|---|\n", kBigBookings,
              2 * kBigBookings);
  std::printf("| bookings search \"Huur kantoor\" (a quarter), page of 50 and its total | %.1f | %s |\n", big_page,
              holds(big_page < kAimMs));
  std::printf("| search box \"Huur kantoor\", its first 10 of each kind | %.1f | %s |\n", big_box,
              holds(big_box < kAimMs));
  std::printf("| bookings search for a word in no booking | %.1f | |\n", big_rare);

  std::printf("\n| a booking (POST /journals/book), %d one every 50 ms | p50 ms | p99 ms |\n|---|---|---|\n",
              kTimedBookings);
  std::printf("| while the text index takes in %lld rows (%lld still behind after) | %.1f | %.1f |\n",
              static_cast<long long>(behind_at_start), static_cast<long long>(behind_at_end), catching_up.p50,
              catching_up.p99);
  std::printf("| with the index full | %.1f | %.1f |\n", full.p50, full.p99);
  std::printf("| p99 while catching up / full: %.2fx (aim 2x or less: %s); the catch-up took %.0f s |\n",
              catching_up.p99 / full.p99, holds(catching_up.p99 <= 2 * full.p99), catch_up_s);
  std::printf("| bookings search in company c001 while the rows are behind | %.1f ms | |\n", small_behind_ms);
  return 0;
}

}  // namespace

int main() { return bench::main_of("search_bench", run); }
