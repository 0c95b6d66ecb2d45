// The statement upload on a busy company, through every layer of the API on loopback: a CSV
// statement of 10,000 lines (POST /api/v1/bank/parse) for a company with 10,000 relations, 200
// match rules and 5,000 open invoices, each run into an empty staging inbox. Next to it the raw
// inserts of the same 10,000 staging rows in one transaction, and the ratio of the two.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that every line was staged.

#include <httplib.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_server.h"

namespace {

using namespace brevanto;

constexpr int kRelations = 10'000;
constexpr int kRules = 200;
constexpr int kOpenItems = 5'000;
constexpr int kLines = 10'000;
constexpr int kRounds = 5;

std::string iban(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "NL%02dBANK%010d", n % 100, n);
  return text;
}

void seed(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  storage::execute(conn, "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                         "VALUES ('default', '1300', 'Debiteuren', 'Balance')");
  storage::execute(conn, "INSERT INTO journals (company_id, id, description, journal_type) "
                         "VALUES ('default', 'VERK', 'Verkoop', 'Sales')");
  for (int i = 0; i < kRelations; ++i) {
    const std::string id = "rel" + std::to_string(i);
    storage::execute(conn, "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, ?2)", id,
                     "Relatie " + std::to_string(i) + " BV");
    storage::execute(conn,
                     "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('default', ?1, ?2)",
                     id, iban(i));
  }
  for (int i = 0; i < kRules; ++i) {
    const bool regex = i % 4 == 0;
    storage::execute(conn,
                     "INSERT INTO bank_match_rules (id, company_id, name, priority, description_pattern, direction, "
                     "target_account_id, match_mode) VALUES (?1, 'default', ?2, ?3, ?4, 'any', '4000', ?5)",
                     "brule_" + std::to_string(i), "Regel " + std::to_string(i), i,
                     regex ? "^abonnement " + std::to_string(i) + "\\b" : "%abonnement " + std::to_string(i) + " %",
                     regex ? "regex" : "like");
  }
  for (int i = 0; i < kOpenItems; ++i) {
    storage::execute(conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('default', ?1, 'VERK', 'Factuur', 3, 2024, '2024-03-01')",
                     i + 1);
    storage::execute(conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit, relation_id, invoice_ref) "
                     "VALUES ('default', ?1, 1, '1300', '2024-03-01', 'Factuur', ?2, 'Debit', ?3, ?4)",
                     i + 1, std::to_string(100 + i % 400) + ".00", "rel" + std::to_string(i * 2),
                     "F2024-" + std::to_string(i));
  }
  db.commit();
}

// Lines from relations known by IBAN, by name only, and unknown; some paying an invoice by
// reference, some by amount, some caught by a rule.
std::string statement() {
  std::string csv = "date,amount,description,name,iban\n";
  for (int i = 0; i < kLines; ++i) {
    const int relation = (i * 7) % kRelations;
    std::string description = "Betaling " + std::to_string(i);
    if (i % 3 == 0) description = "Betaling F2024-" + std::to_string(relation / 2);
    if (i % 11 == 0) description = "abonnement " + std::to_string(i % kRules) + " maand";
    const bool by_iban = i % 2 == 0;
    csv += "2024-04-" + std::to_string(1 + i % 28) + "," + std::to_string(100 + i % 400) + ".00," + description +
           ",Relatie " + std::to_string(relation) + " BV," + (by_iban ? iban(relation) : "") + "\n";
  }
  return csv;
}

std::int64_t staged(const storage::SqliteStorage& storage) {
  return storage::query_int(*storage.acquire(), "SELECT COUNT(*) FROM bank_staging_lines");
}

int run() {
  bench::BenchServer server(api::api_route_groups(), seed);
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(600, 0);
  const std::string csv = statement();
  const httplib::MultipartFormDataItems form = {{"file", csv, "afschrift.csv", "text/csv"}};

  const double upload_ms = bench::median_ms(kRounds, [&] {
    storage::execute(*server.storage().acquire(), "DELETE FROM bank_staging_lines");
    auto response = client.Post("/api/v1/bank/parse", {{"X-Session-Id", bench::kSession}}, form);
    if (!response || response->status != 200) throw std::runtime_error("the upload failed");
    if (staged(server.storage()) != kLines) throw std::runtime_error("not every line was staged");
  });

  // The rows the upload staged, written again as they stand.
  struct Row {
    std::vector<std::optional<std::string>> values;
  };
  std::vector<Row> rows;
  storage::query(*server.storage().acquire(),
                 "SELECT company_id, statement_date, amount, debit_credit, description, counterparty_name, "
                 "counterparty_iban, bank_account_iban, suggested_account_id, suggested_relation_id, "
                 "suggested_invoice_ref, dedup_hash FROM bank_staging_lines",
                 [&](const storage::Row& row) {
                   Row copy;
                   for (int i = 0; i < 12; ++i) copy.values.push_back(row.text_at(i));
                   rows.push_back(std::move(copy));
                 });
  const double insert_ms = bench::median_ms(kRounds, [&] {
    storage::execute(*server.storage().acquire(), "DELETE FROM bank_staging_lines");
    storage::DbTransaction db = server.storage().begin();
    for (const Row& row : rows) {
      storage::Statement st = db.conn().prepare(
          "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
          "counterparty_name, counterparty_iban, bank_account_iban, suggested_account_id, suggested_relation_id, "
          "suggested_invoice_ref, dedup_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
      for (int i = 0; i < 12; ++i) st.bind(i + 1, row.values[i]);
      st.run();
    }
    db.commit();
  });

  std::printf("| %d lines; %d relations, %d rules, %d open items | median ms (%d runs) |\n|---|---|\n", kLines,
              kRelations, kRules, kOpenItems, kRounds);
  std::printf("| upload over HTTP (read, match, stage) | %.1f |\n", upload_ms);
  std::printf("| raw inserts of the same staging rows | %.1f |\n", insert_ms);
  std::printf("| ratio | %.1f |\n", upload_ms / insert_ms);
  return 0;
}

}  // namespace

int main() { return brevanto::bench::main_of("bank_bench", run); }
