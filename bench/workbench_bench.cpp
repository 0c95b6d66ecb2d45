// The accountant's bulk workflow status over every client company of an office of 30 and of 300
// companies, served through every layer of the API on loopback: once for an accountant (in the
// "Boekhouder" group of each client and linked to each), once for an administrator (in each
// client's "Admin" group). Each company has three users: these two and a client of its own. The time
// per company should not grow with the office.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that every company was
// changed.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "access/catalogue.h"
#include "api/routes/workbench/routes.h"
#include "bench_server.h"
#include "core/clock.h"
#include "core/digest.h"

namespace {

using namespace brevanto;

constexpr const char* kAccountantSession = "bench-accountant";

std::string client_id(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "c%03d", i);
  return id;
}

void seed(const storage::SqliteStorage& storage, int companies) {
  {
    storage::DbTransaction db = storage.begin();
    storage::Connection& conn = db.conn();
    bench::insert_client_companies(conn, companies);
    for (int i = 1; i <= companies; ++i) access::seed_company_groups(conn, client_id(i));
    storage::execute(conn,
                     "INSERT INTO users (id, username, password_hash, display_name, role) "
                     "VALUES ('acc', 'boekhouder', 'x', 'Boekhouder', 'Boekhouder')");
    storage::execute(conn,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                     "INSERT INTO users (id, username, password_hash, display_name, role) "
                     "SELECT printf('k%03d', i), printf('klant%03d', i), 'x', 'Klant', 'Boekhouder' FROM n",
                     companies);
    storage::execute(conn,
                     "INSERT INTO user_companies (user_id, company_id) SELECT 'acc', id FROM companies "
                     "WHERE id LIKE 'c%'");
    storage::execute(conn,
                     "INSERT INTO user_groups (company_id, user_id, group_id) "
                     "SELECT company_id, 'acc', id FROM groups WHERE name = 'Boekhouder' AND company_id LIKE 'c%'");
    // The administrator of the bench server runs every client company too.
    storage::execute(conn,
                     "INSERT INTO user_groups (company_id, user_id, group_id) "
                     "SELECT company_id, 'u1', id FROM groups WHERE name = 'Admin' AND company_id LIKE 'c%'");
    storage::execute(conn,
                     "INSERT INTO user_groups (company_id, user_id, group_id) "
                     "SELECT company_id, 'k' || substr(company_id, 2), id FROM groups "
                     "WHERE name = 'Klant' AND company_id LIKE 'c%'");
    storage::execute(conn, "INSERT INTO sessions (id, user_id, expires_at) VALUES (?1, 'acc', ?2)",
                     core::sha256_hex(kAccountantSession),
                     core::format_rfc3339_utc(core::now() + std::chrono::hours(24)));
    db.commit();
  }
  storage::execute(*storage.acquire(), "ANALYZE");
}

// Median ms of the bulk workflow over every client company, as the session's user.
double bulk_workflow_ms(httplib::Client& client, int companies, const char* session) {
  nlohmann::json ids = nlohmann::json::array();
  for (int i = 1; i <= companies; ++i) ids.push_back(client_id(i));
  int round = 0;
  const char* statuses[] = {"intake", "in_progress"};
  const auto post = [&] {
    const nlohmann::json body = {{"company_ids", ids}, {"status", statuses[++round % 2]}};
    // The first client as the request's company: the road that every caller could take.
    auto reply = client.Post("/api/v1/workbench/bulk-workflow?company_id=c001", {{"X-Session-Id", session}},
                             body.dump(), "application/json");
    if (!reply || reply->status != 200) {
      throw std::runtime_error("bulk workflow failed: " + (reply ? std::to_string(reply->status) + " " + reply->body
                                                                 : std::string("no reply")));
    }
    if (nlohmann::json::parse(reply->body)["updated"] != companies) {
      throw std::runtime_error("bulk workflow left companies unchanged: " + reply->body);
    }
  };
  post();  // warms the caches
  return bench::median_ms(11, post);
}

int run() {
  std::printf("| bulk workflow over every company | companies | ms (median of 11) | ms per company |\n"
              "|---|---|---|---|\n");
  for (const int companies : {30, 300}) {
    bench::BenchServer server({{"/api/v1/workbench", api::workbench_router()}},
                              [companies](const storage::SqliteStorage& s) { seed(s, companies); });
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // else a delayed ACK of the body's packet adds 40 ms
    client.set_read_timeout(300, 0);
    for (const auto& [who, session] : {std::pair{"accountant", kAccountantSession}, std::pair{"administrator", bench::kSession}}) {
      const double ms = bulk_workflow_ms(client, companies, session);
      std::printf("| POST /api/v1/workbench/bulk-workflow as %s | %d | %.1f | %.3f |\n", who, companies, ms,
                  ms / companies);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main() { return bench::main_of("workbench_bench", run); }
