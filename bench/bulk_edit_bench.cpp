// A bulk move of every line of a company (1,000,000 lines by default) through the apply, which
// checks closed periods, rewrites the lines and records itself in one transaction, next to the
// bare set-based UPDATE it runs, in a transaction of its own; and the search box over 100,000
// relations and the same lines, for a text that matches nothing (every kind scanned to the end)
// and for one that fills every kind at once.
//
// Usage: bulk_edit_bench [lines [relations]] (smaller numbers for a quick check). Prints one
// Markdown table. A benchmark, not a test: it checks only that each move moved every line.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <stdlib.h>

#include "bulk_edit/apply.h"
#include "companies/store.h"
#include "search/search.h"
#include "storage/sqlite_storage.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

// The statement the apply runs for a move with an empty filter.
constexpr const char* kDirectMove =
    "UPDATE transaction_lines SET account_id = ?1 WHERE company_id = ?2 AND transaction_id IN "
    "(SELECT t.id FROM transactions t WHERE t.company_id = ?2)";

void seed(const storage::SqliteStorage& storage, int lines, int relations) {
  storage::DbTransaction db = storage.begin();
  for (const char* id : {"8000", "8001", "8002"}) {
    storage::execute(db.conn(),
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('bench', ?1, 'Omzet', 'ProfitLoss')",
                     std::string(id));
  }
  for (int r = 0; r < relations; ++r) {
    storage::execute(db.conn(), "INSERT INTO relations (company_id, id, name) VALUES ('bench', ?1, ?2)",
                     "R" + std::to_string(r), "Relatie " + std::to_string(r) + " bv");
  }
  for (int t = 1; t <= lines / 2; ++t) {
    char date[16];
    std::snprintf(date, sizeof date, "2024-%02d-%02d", t % 12 + 1, t % 28 + 1);
    storage::execute(db.conn(),
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, is_posted) VALUES ('bench', ?1, 'MEMO', ?2, ?3, 2024, ?4, 1)",
                     t, "Boeking " + std::to_string(t), t % 12 + 1, std::string(date));
    for (int line = 1; line <= 2; ++line) {
      storage::execute(db.conn(),
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, relation_id) "
                       "VALUES ('bench', ?1, ?2, '8000', ?3, ?4, '10.00', ?5, ?6)",
                       t, line, std::string(date), "regel " + std::to_string(t), line == 1 ? "Debit" : "Credit",
                       "R" + std::to_string(t % std::max(relations, 1)));
    }
  }
  db.commit();
}

template <class F>
double best_ms(F&& run) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

int positive_arg(int argc, char** argv, int index, int fallback) {
  if (argc <= index) return fallback;
  const int value = std::atoi(argv[index]);
  if (value <= 0) throw std::invalid_argument("expected a positive number: " + std::string(argv[index]));
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = positive_arg(argc, argv, 1, 1'000'000) / 2 * 2;
  const int relations = positive_arg(argc, argv, 2, 100'000);
  std::string folder = (std::filesystem::temp_directory_path() / "brevanto-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
  int status = 0;
  {
    std::optional<storage::SqliteStorage> storage(
        storage::SqliteStorage::connect("sqlite:" + (std::filesystem::path(folder) / "bench.db").string()));
    storage->migrate();
    companies::ensure_company(*storage, "bench", "Bench");
    seed(*storage, lines, relations);

    // Each run moves every line to the other account, so each one really rewrites them.
    int turn = 0;
    const auto next_account = [&] { return std::string(++turn % 2 == 1 ? "8001" : "8002"); };
    const auto check = [&](std::int64_t moved, const char* what) {
      if (moved != lines) {
        std::fprintf(stderr, "%s moved %lld of %d lines\n", what, static_cast<long long>(moved), lines);
        status = 1;
      }
    };
    const double apply_ms = best_ms([&] {
      bulk_edit::BulkRequest request{std::nullopt, std::nullopt, bulk_edit::MoveAccount{next_account()}};
      check(bulk_edit::apply_bulk_edit(*storage, "bench", std::nullopt, request).affected_lines, "the apply");
    });
    const double direct_ms = best_ms([&] {
      storage::DbTransaction db = storage->begin();
      storage::execute(db.conn(), kDirectMove, next_account(), std::string("bench"));
      check(db.conn().changes(), "the UPDATE");
      db.commit();
    });

    std::size_t hits = 0;
    const double miss_ms = best_ms([&] { hits = search::global_search(*storage, "bench", "zzz-nergens").size(); });
    if (hits != 0) status = 1;
    const double full_ms = best_ms([&] { hits = search::global_search(*storage, "bench", "e").size(); });

    std::printf("| what | best of %d (ms) |\n|---|---|\n", kRuns);
    std::printf("| bulk move through the apply, %d lines | %.1f |\n", lines, apply_ms);
    std::printf("| the same UPDATE run directly | %.1f |\n", direct_ms);
    std::printf("| ratio | %.2f |\n", apply_ms / direct_ms);
    std::printf("| search, no match, %d relations and %d lines | %.1f |\n", relations, lines, miss_ms);
    std::printf("| search, every kind full (%zu hits) | %.1f |\n", hits, full_ms);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
