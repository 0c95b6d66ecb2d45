// The reads that summarise a year (the custom reports of a year, a month and an account, the
// annual accounts and others) and the companies dashboard, on the big company (1,190,106 lines
// over five years) and the small one (476 lines) side by side on one server, with the trial
// balance beside them: the median of three calls of each after one call to warm up, how many
// times the small company's figure the big one's is, and whether the big one's holds the aim of
// a summary (100 ms).

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api_router.h"
#include "big_company.h"
#include "bench_server.h"

namespace brevanto {
namespace {

constexpr int kRuns = 3;
constexpr double kAimMs = 100;

struct Read {
  std::string name;
  std::string method;  // "GET" or "POST"
  std::string target;  // with "{company}" for the company's id
  std::string body;    // the same, for a POST
};

std::string for_company(std::string text, const std::string& company) {
  for (std::size_t at = text.find("{company}"); at != std::string::npos; at = text.find("{company}")) {
    text.replace(at, 9, company);
  }
  return text;
}

double median_of(httplib::Client& client, const Read& read, const std::string& company) {
  const httplib::Headers headers{{"X-Session-Id", bench::kSession}};
  const std::string target = for_company(read.target, company);
  const std::string body = for_company(read.body, company);
  const auto call = [&] {
    auto reply = read.method == "GET" ? client.Get(target, headers)
                                      : client.Post(target, headers, body, "application/json");
    if (!reply || reply->status != 200) {
      throw std::runtime_error(read.name + " of " + company + " failed: " + (reply ? reply->body : "no reply"));
    }
  };
  call();
  return bench::median_ms(kRuns, call);
}

std::vector<Read> reads() {
  const std::string year = std::to_string(bench::last_book_year() - 1);
  const std::string report = R"({"company_id":"{company}","config":{"rows":{"type":"account"},)"
                             R"("columns":{"type":"period","granularity":"month"},"filter":{"date_range":)";
  const std::string of_year = report + R"({"from":")" + year + R"(-01-01","to":")" + year + R"(-12-31"})";
  const std::string of_month = report + R"({"from":")" + year + R"(-03-01","to":")" + year + R"(-03-31"})";
  const std::string preview = "/api/v1/custom-reports/preview?company_id={company}";
  return {
      {"trial balance", "GET", "/api/v1/reports/trial-balance?company_id={company}&fiscal_year=" + year, ""},
      {"liquidity forecast", "GET", "/api/v1/reports/liquidity-forecast?company_id={company}", ""},
      {"capital mutations", "GET", "/api/v1/annual-report/capital-mutations?company_id={company}&fiscal_year=" + year,
       ""},
      {"custom report by months of a year", "POST", preview, of_year + "}}}"},
      {"custom report of one month", "POST", preview, of_month + "}}}"},
      {"custom report by month, account_ids (one account)", "POST", preview,
       of_year + R"(,"account_ids":["1100"]}}})"},
      {"custom report by month, relation_ids", "POST", preview, of_year + R"(,"relation_ids":["R0007"]}}})"},
      {"annual accounts", "GET", "/api/v1/reports/annual-accounts?company_id={company}&fiscal_year=" + year, ""},
      {"companies dashboard (both companies)", "GET", "/api/v1/companies/dashboard?company_id={company}", ""},
      {"anomalies", "GET", "/api/v1/anomalies?company_id={company}", ""},
      {"revaluation preview", "GET",
       "/api/v1/currency/revalue/preview?company_id={company}&year=" + year + "&period=12", ""},
      {"missing bookings", "GET", "/api/v1/reports/missing-bookings?company_id={company}&fiscal_year=" + year, ""},
      {"year-end checklist", "GET", "/api/v1/yearend/" + year + "/checklist?company_id={company}", ""},
  };
}

int run() {
  bench::BenchServer server(api::api_route_groups(), bench::seed_big_and_small);
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(300, 0);
  std::printf("| read | 1,190,106 lines, ms | 476 lines, ms | ratio | under %.0f ms |\n|---|---|---|---|---|\n",
              kAimMs);
  for (const Read& read : reads()) {
    const double big = median_of(client, read, "default");
    const double small = median_of(client, read, bench::kSmallCompany);
    std::printf("| %s | %.1f | %.1f | %.0f | %s |\n", read.name.c_str(), big, small, big / small,
                big < kAimMs ? "yes" : "NO");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace brevanto

int main() { return brevanto::bench::main_of("reads_bench", brevanto::run); }
