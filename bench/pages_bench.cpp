// The reads that answer a page, a search or a few sums, on the big company (595,053 bookings,
// 1,190,106 lines) beside the small one (238 bookings) on one server: the ledger card of the
// bank account (its first and last page), the bookings list (its first and last page, and a
// search), the client portal's bookings (a page), the search box, the budget variance, the
// liquidity trend, the start screen's recap and, for scale, the trial balance; each the median
// of 3 requests after one warm-up, with the big company's figure set against the small one's and
// whether it holds its aim (20 ms for a page, 100 ms for the others). Then the SQL dump of the
// whole database, on the big books and on books an eighth of their size: the size of the script
// and how far this process's resident memory rose above where it stood while the server wrote it
// and the client counted it away.
//
//   pages_bench            the sizes above
//   pages_bench 60000      a big company of 60,000 bookings (a quick look)
//
// The machine may be busy: only the ratios mean much. A benchmark, not a test: it asserts only
// that every route answered 200.

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api_router.h"
#include "bench_server.h"
#include "big_company.h"

namespace {

using namespace brevanto;

const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};

void get_or_throw(httplib::Client& client, const std::string& target) {
  auto response = client.Get(target, kHeaders);
  if (!response || response->status != 200) {
    throw std::runtime_error("GET " + target + " failed: " +
                             (response ? std::to_string(response->status) + " " + response->body.substr(0, 200)
                                       : httplib::to_string(response.error())));
  }
}

// The lines of the bank account in the year, for the last page of its card.
std::int64_t card_lines(const storage::SqliteStorage& storage, const std::string& company, int year) {
  return storage::query_int(*storage.acquire(),
                            "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1 AND account_id = '1100' "
                            "AND tx_fiscal_year = ?2 AND tx_is_posted = 1",
                            company, year);
}

constexpr double kPageAimMs = 20;
constexpr double kSummaryAimMs = 100;

struct Read {
  std::string name;
  std::string target;  // without the company
  double aim_ms;
};

// The last of the pages of 50 that count rows hold.
std::string last_page(std::int64_t rows) { return std::to_string((rows + 49) / 50); }

std::vector<Read> reads(std::int64_t card_lines, std::int64_t company_bookings) {
  const std::string year = std::to_string(bench::last_book_year());
  return {
      {"trial balance", "/api/v1/reports/trial-balance?fiscal_year=" + year, kSummaryAimMs},
      {"ledger card, page 1", "/api/v1/ledger/entries?id=1100&per_page=50&page=1&fiscal_year=" + year, kPageAimMs},
      {"ledger card, last page",
       "/api/v1/ledger/entries?id=1100&per_page=50&page=" + last_page(card_lines) + "&fiscal_year=" + year, kPageAimMs},
      {"bookings, page 1", "/api/v1/transactions?page=1&per_page=50", kPageAimMs},
      {"bookings, last page", "/api/v1/transactions?per_page=50&page=" + last_page(company_bookings), kPageAimMs},
      {"bookings, search", "/api/v1/transactions?search=Zonnepaneel&page=1&per_page=50", kSummaryAimMs},
      {"client portal bookings, page 1", "/api/v1/client/transactions?page=1", kPageAimMs},
      {"search box", "/api/v1/search?q=Zonnepaneel", kSummaryAimMs},
      {"budget variance", "/api/v1/budgets/variance?year=" + year, kSummaryAimMs},
      {"liquidity trend", "/api/v1/reports/liquidity-trend?fiscal_year=" + year, kSummaryAimMs},
      {"recap", "/api/v1/recap", kSummaryAimMs},
  };
}

double read_ms(httplib::Client& client, const std::string& company, const std::string& target) {
  const std::string url = target + (target.find('?') == std::string::npos ? "?" : "&") + "company_id=" + company;
  get_or_throw(client, url);  // warm the cache and the statements
  return bench::median_ms(3, [&] { get_or_throw(client, url); });
}

struct DumpFigures {
  double megabytes = 0;
  double rise_mib = 0;
};

// The dump counted away as it arrives, so that only the server's own memory shows.
DumpFigures dump(httplib::Client& client) {
  const std::int64_t before = bench::status_kib("VmRSS");
  bench::reset_peak();
  std::size_t bytes = 0;
  auto response = client.Get("/api/v1/companies/backup-sql", kHeaders, [&](const char*, std::size_t size) {
    bytes += size;
    return true;
  });
  if (!response || response->status != 200) throw std::runtime_error("the SQL dump failed");
  return {static_cast<double>(bytes) / 1e6, static_cast<double>(bench::status_kib("VmHWM") - before) / 1024.0};
}

DumpFigures dump_of(const bench::BenchFolder& folder) {
  bench::BenchServer server(folder.path(), api::api_route_groups(), {});
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(600, 0);
  return dump(client);
}

int bookings = bench::kBigBookings;

int run() {
  std::fprintf(stderr, "seeding %d bookings beside %d...\n", bookings, bench::kSmallBookings);
  const bench::BenchFolder folder([&](const storage::SqliteStorage& storage) {
    bench::with_text_indexes_rebuilt(storage, [&] {
      bench::seed_company(storage, "default", "Groot BV", bookings, bench::kBigOpenItems);
      bench::seed_company(storage, bench::kSmallCompany, "Klein BV", bench::kSmallBookings, bench::kBigOpenItems);
    });
    // The statistics a start after an upgrade gathers, in the writers' turn.
    storage::DbTransaction db = storage.begin();
    db.conn().exec("PRAGMA analysis_limit=1000; ANALYZE");
    db.commit();
  });
  std::fprintf(stderr, "seeded in %.0f s\n", folder.seed_ms() / 1000);
  {
    bench::BenchServer server(folder.path(), api::api_route_groups(), {});
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_read_timeout(300, 0);
    const int year = bench::last_book_year();
    const std::int64_t big_lines = card_lines(server.storage(), "default", year);
    const std::int64_t small_lines = card_lines(server.storage(), bench::kSmallCompany, year);
    const std::vector<Read> big = reads(big_lines, bookings);
    const std::vector<Read> small = reads(small_lines, bench::kSmallBookings);
    std::printf("| read (%d and %d bookings) | big ms | small ms | big / small | aim ms | holds |\n", bookings,
                bench::kSmallBookings);
    std::printf("|---|---|---|---|---|---|\n");
    for (std::size_t i = 0; i < big.size(); ++i) {
      const double big_ms = read_ms(client, "default", big[i].target);
      const double small_ms = read_ms(client, bench::kSmallCompany, small[i].target);
      std::printf("| %s | %.1f | %.2f | %.0f | %.0f | %s |\n", big[i].name.c_str(), big_ms, small_ms,
                  big_ms / small_ms, big[i].aim_ms, big_ms < big[i].aim_ms ? "yes" : "NO");
      std::fflush(stdout);
    }
  }
  const DumpFigures large = dump_of(folder);
  const bench::BenchFolder eighth([&](const storage::SqliteStorage& storage) {
    bench::with_text_indexes_rebuilt(
        storage, [&] { bench::seed_company(storage, "default", "Groot BV", bookings / 8, bench::kBigOpenItems); });
  });
  const DumpFigures smaller = dump_of(eighth);
  std::printf("\n| SQL dump | script MB | memory rise MiB |\n|---|---|---|\n");
  std::printf("| %d bookings | %.0f | %.0f |\n", bookings / 8, smaller.megabytes, smaller.rise_mib);
  std::printf("| %d bookings | %.0f | %.0f |\n", bookings + bench::kSmallBookings, large.megabytes, large.rise_mib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) bookings = std::atoi(argv[1]);
  return bench::main_of("pages_bench", run);
}
