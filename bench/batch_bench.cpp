// Many bookings in one request, side by side in one run, through every layer of the API on
// loopback:
//   - a batch of 10,000 rows (POST /api/v1/journals/book-batch), next to posting the same
//     10,000 bookings in-process with JournalService, one database transaction each;
//   - an import of 10,000 two-line entries (POST /api/v1/journals/import-entries).
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that every booking was
// made.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench_server.h"
#include "core/date.h"
#include "journal/service.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

// The table heading and the comparison assume this number; the heading spells out 10,000 as text
// and has to be changed along with it.
constexpr int kRows = 10'000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Month and day cycle separately, and stopping at day 28 keeps every combination valid, February
// included. Row 30 gives 2024-07-03. All dates stay in 2024, the fiscal year that
// in_process_booking sets.
std::string row_date(int i) {
  return core::Date::from_ymd(2024, static_cast<unsigned>(i % 12) + 1, static_cast<unsigned>(i % 28) + 1).to_string();
}

std::string batch_body() {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < kRows; ++i) {
    items.push_back({{"date", row_date(i)},
                     {"journal_id", "MEMO"},
                     {"description", "rij"},
                     {"expense_account_id", "4000"},
                     {"counter_account_id", "1000"},
                     {"amount", std::to_string(i + 1) + ".50"}});
  }
  // The double braces make an object with one member, "items". A single pair would give an array
  // of the name and the list.
  return nlohmann::json{{"items", items}}.dump();
}

// Unlike a batch row, which names two accounts and one amount, an entry spells out both of its
// lines. The same amount goes to debit and credit, so each entry balances. Amounts are sent as
// text, from "1.50" to "10000.50", and do not pass through floating point.
std::string import_body() {
  nlohmann::json entries = nlohmann::json::array();
  for (int i = 0; i < kRows; ++i) {
    const std::string amount = std::to_string(i + 1) + ".50";
    entries.push_back({{"date", row_date(i)},
                       {"description", "e"},
                       {"lines", {{{"account_id", "4000"}, {"debit", amount}}, {{"account_id", "1000"}, {"credit", amount}}}}});
  }
  return nlohmann::json{{"entries", entries}}.dump();
}

// The same booking as row i of batch_body, and it has to stay so for the comparison to be fair.
// Row 13 is dated 2024-02-14, falls in period 2, and has 14.50 debit on 4000 and credit on 1000.
core::Transaction in_process_booking(int i) {
  core::Transaction tx;
  tx.company_id = "default";
  tx.journal_id = "MEMO";
  tx.description = "rij";
  tx.date = core::Date::from_ymd(2024, static_cast<unsigned>(i % 12) + 1, static_cast<unsigned>(i % 28) + 1);
  tx.fiscal_year = 2024;
  tx.period_number = static_cast<std::uint8_t>(tx.date.month());
  const core::Decimal amount = core::Decimal::parse(std::to_string(i + 1) + ".50");
  for (const auto& [nr, account, side] : {std::tuple{1, "4000", core::DebitCredit::Debit},
                                          std::tuple{2, "1000", core::DebitCredit::Credit}}) {
    core::TransactionLine line;
    line.line_nr = nr;
    line.account_id = account;
    line.effective_date = tx.date;
    line.description = "rij";
    line.amount = amount;
    line.debit_credit = side;
    tx.lines.push_back(std::move(line));
  }
  return tx;
}

// Seconds for one POST of the body; throws unless the reply's status member is as expected.
double post_seconds(int port, const std::string& target, const std::string& body, const std::string& expect) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600, 0);
  client.set_write_timeout(600, 0);
  const Clock::time_point start = Clock::now();
  auto response = client.Post(target, {{"X-Session-Id", bench::kSession}}, body, "application/json");
  // Taken before the reply is checked and parsed, so only the request is timed. Opening the
  // connection is part of it, as the client connects on its first request.
  const double elapsed = seconds_since(start);
  if (!response || response->status != 200) throw std::runtime_error(target + " failed");
  const auto reply = nlohmann::json::parse(response->body);
  // A 200 alone is not enough, since the body carries its own outcome. The count of failed rows is
  // checked too if the reply has one: rows that were refused would make the run look faster than
  // it was.
  if (reply.value("status", "") != expect) throw std::runtime_error(target + ": " + response->body.substr(0, 300));
  if (reply.contains("failed") && reply["failed"] != 0) throw std::runtime_error(target + ": rows failed");
  return elapsed;
}

int run() {
  bench::BenchServer server(api::api_route_groups(), [](const storage::SqliteStorage& storage) {
    storage::execute(*storage.acquire(),
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                     "('default', '4000', 'Kosten', 'ProfitLoss'), ('default', '1000', 'Kas', 'Balance')");
    storage::execute(*storage.acquire(),
                     "INSERT INTO journals (company_id, id, description, journal_type) "
                     "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  });
  const std::string batch = batch_body();
  const std::string import = import_body();

  // Each twice, in turns, keeping the faster run: the first runs also grow the database file.
  const journal::JournalService journal(server.storage());
  // Starting values far above any real run, so the first round always replaces them.
  double direct_s = 1e9, batch_s = 1e9, import_s = 1e9;
  // Nothing is deleted between runs: each round adds 30,000 bookings, 60,000 in all. Taking turns
  // lets the three ways share that growth instead of giving one of them the emptiest database.
  for (int round = 0; round < 2; ++round) {
    const Clock::time_point start = Clock::now();
    // Building each transaction is inside the timing here, while the two request bodies were made
    // beforehand.
    for (int i = 0; i < kRows; ++i) journal.post_transaction(in_process_booking(i));
    direct_s = std::min(direct_s, seconds_since(start));
    batch_s = std::min(batch_s, post_seconds(server.port(), "/api/v1/journals/book-batch", batch, "done"));
    import_s = std::min(import_s, post_seconds(server.port(), "/api/v1/journals/import-entries", import, "created"));
  }

  std::printf("| 10,000 bookings | seconds | bookings/s | vs in-process |\n|---|---|---|---|\n");
  std::printf("| in-process JournalService, one transaction each | %.2f | %.0f | 1.00 |\n", direct_s, kRows / direct_s);
  // The last column divides times, so below 1 is faster than in-process. With 4 s direct and 2 s
  // for the batch it shows 5000 bookings/s and 0.50.
  std::printf("| batch over HTTP (%.1f MiB body) | %.2f | %.0f | %.2f |\n", batch.size() / 1048576.0, batch_s,
              kRows / batch_s, batch_s / direct_s);
  std::printf("| import of two-line entries over HTTP (%.1f MiB body) | %.2f | %.0f | %.2f |\n",
              import.size() / 1048576.0, import_s, kRows / import_s, import_s / direct_s);
  return 0;
}

}  // namespace

int main() { return brevanto::bench::main_of("batch_bench", run); }
