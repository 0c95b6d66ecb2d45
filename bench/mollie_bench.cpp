// A Mollie sync of paid payments from a local stand-in of the service against as many open
// invoices (a third matched by metadata, a third by the invoice number in the description, a
// third by amount and date), each run into an empty event table. Next to it the raw inserts
// of the same event rows in one transaction, and the ratio of the two.
//
// Usage: mollie_bench [payments] (default 10,000). Prints one Markdown table. A benchmark, not
// a test: it asserts only that every payment was stored as a draft.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_server.h"
#include "integrations/outbound.h"
#include "integrations/providers/mollie/provider.h"
#include "storage/sqlite.h"
#include "support/http_stub.h"

namespace {

using namespace brevanto;

constexpr int kRounds = 3;
constexpr std::size_t kPageSize = 250;
// Count of invoices and of payments alike. It is a global because seed is handed to the server as
// a plain function and reads it there, so main sets it before run starts.
int payments = 10'000;

// Gives each i its own amount, with cents padded to two digits: 5 becomes 100.05 and 1234 becomes
// 112.34. The payments matched by amount and date depend on this, since dates repeat every 28.
std::string amount_of(int i) { return std::to_string(100 + i / 100) + "." + (i % 100 < 10 ? "0" : "") + std::to_string(i % 100); }
// Days run from 01 to 28, so every date lies in March 2024, the period 3 that seed books in. The
// zero is added up to i % 28 = 8, which is day 09.
std::string date_of(int i) { return "2024-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28); }

// Writes one debtor line per invoice, all in a single transaction. Transaction ids start at 1
// while the references start at F2024-0, so invoice i has id i + 1.
void seed(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  for (int i = 0; i < payments; ++i) {
    storage::execute(conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('default', ?1, 'VERK', 'Factuur', 3, 2024, ?2)",
                     i + 1, date_of(i));
    storage::execute(conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit, relation_id, invoice_ref) "
                     "VALUES ('default', ?1, 1, '1300', ?2, 'Factuur', ?3, 'Debit', ?4, ?5)",
                     i + 1, date_of(i), amount_of(i), "rel" + std::to_string(i % 500), "F2024-" + std::to_string(i));
  }
  // The stand-in listens on loopback, as for a test installation.
  storage::set_setting(conn, "default", std::string(integrations::kAllowPrivateAddressesSetting), "true");
  db.commit();
}

// Builds the payment that belongs to invoice i, with the same amount and date. i % 3 decides the
// clue: 0 names the transaction id i + 1 in the metadata, 1 puts the reference in the description
// (4 gives "Factuur F2024-4"), and 2 keeps neither, leaving amount and date.
std::string payment(int i) {
  std::string description = "Bestelling " + std::to_string(i);
  std::string metadata = "null";
  if (i % 3 == 0) metadata = R"({"invoice_id":")" + std::to_string(i + 1) + "\"}";
  if (i % 3 == 1) description = "Factuur F2024-" + std::to_string(i);
  return R"({"resource":"payment","id":"tr_)" + std::to_string(i) + R"(","status":"paid","amount":{"value":")" +
         amount_of(i) + R"(","currency":"EUR"},"settlementAmount":{"value":"99.00","currency":"EUR"},)"
         R"("description":")" + description + R"(","metadata":)" + metadata + R"(,"paidAt":")" + date_of(i) +
         R"(T10:00:00+00:00"})";
}

int run() {
  ::setenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS", "1", 1);
  bench::BenchServer server({}, seed);
  const storage::SqliteStorage& storage = server.storage();

  testing::HttpStub stub;
  testing::NewestFirst list;
  // Added in rising order, so the highest i counts as the newest.
  for (int i = 0; i < payments; ++i) list.add_newest("tr_" + std::to_string(i), payment(i));
  // Answers one page per request. The next link carries the cursor of the following page, and null
  // ends the listing; 10,000 payments take 40 pages.
  stub.serve("/v2/payments", [&](const testing::StubRequest& request) {
    const testing::NewestFirst::Page page = list.page(request.param("from"), kPageSize);
    std::string body = R"({"_embedded":{"payments":[)";
    for (std::size_t i = 0; i < page.items.size(); ++i) body += (i ? "," : "") + page.items[i];
    body += R"(]},"_links":{"next":)";
    body += page.next ? R"({"href":")" + stub.url("/v2/payments?from=") + *page.next + R"("})" : "null";
    // Closes _links and the outer object.
    return testing::StubAnswer{200, body + "}}"};
  });
  // An empty settlement list, so that only payments can yield events.
  stub.answer("/v2/settlements", {200, R"({"_embedded":{"settlements":[]},"_links":{"next":null}})"});

  const nlohmann::ordered_json config = {{"mock_base_url", stub.url("/v2")},
                                         {"bank_mollie_account_id", "1105"},
                                         {"default_revenue_account_id", "8000"}};
  const nlohmann::ordered_json credentials = {{"api_key", "live_benchbenchbenchbenchbenchbench"}};
  const std::string id = "m1";
  const std::string company = "default";
  // Stays empty in every round, so no run resumes where an earlier one stopped.
  const std::optional<std::string> cursor;
  const integrations::providers::MollieProvider provider;

  const double sync_ms = bench::median_ms(kRounds, [&] {
    // Clears the previous round's events, so that each sync stores all its payments anew. The raw
    // inserts below start with the same delete, which keeps the two figures comparable.
    storage::execute(*storage.acquire(), "DELETE FROM integration_events");
    provider.sync({storage, id, company, config, credentials, cursor, false, nullptr,
                   integrations::outbound_address_check(storage)});
    if (storage::query_int(*storage.acquire(), "SELECT COUNT(*) FROM integration_events WHERE match_status = "
                                               "'pending_review'") != payments) {
      throw std::runtime_error("not every payment became a draft");
    }
  });

  // Must equal the number of names in kColumnList and of placeholders in the insert.
  constexpr int kColumns = 14;
  constexpr std::string_view kColumnList =
      "id, integration_id, company_id, provider, external_id, event_type, payload_json, processed_at, "
      "match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id, matched_relation_id, "
      "match_status";
  // Holds the events of the last sync round, copied out before the first delete of the insert
  // rounds removes them. Optional text leaves room for NULL columns.
  std::vector<std::vector<std::optional<std::string>>> rows;
  storage::query(*storage.acquire(), "SELECT " + std::string(kColumnList) + " FROM integration_events",
                 [&](const storage::Row& row) {
                   std::vector<std::optional<std::string>> copy;
                   for (int i = 0; i < kColumns; ++i) copy.push_back(row.text_at(i));
                   rows.push_back(std::move(copy));
                 });
  const std::string insert = "INSERT INTO integration_events (" + std::string(kColumnList) +
                             ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
  const double insert_ms = bench::median_ms(kRounds, [&] {
    storage::execute(*storage.acquire(), "DELETE FROM integration_events");
    storage::DbTransaction db = storage.begin();
    for (const auto& row : rows) {
      storage::Statement st = db.conn().prepare(insert);
      // Parameters count from 1, the copied columns from 0.
      for (int i = 0; i < kColumns; ++i) st.bind(i + 1, row[i]);
      st.run();
    }
    // The commit is part of the measured work.
    db.commit();
  });

  std::printf("| Mollie sync: %d paid payments, %d open invoices | median ms (%d runs) |\n|---|---|\n", payments,
              payments, kRounds);
  std::printf("| sync from the stand-in (pages of %zu, match, propose, store) | %.1f |\n", kPageSize, sync_ms);
  std::printf("| raw inserts of the same event rows | %.1f |\n", insert_ms);
  std::printf("| ratio | %.1f |\n", sync_ms / insert_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) payments = std::atoi(argv[1]);
  // atoi gives 0 for text that is no number, so "abc" ends here with exit code 2, as do zero and
  // negative counts.
  if (payments <= 0) return 2;
  return brevanto::bench::main_of("mollie_bench", run);
}
