// The open-items lists on a busy ledger, through every layer of the API on loopback: a company
// with 100,000 posted lines on the debtor account that carry invoice references, over 2,000
// relations (60,000 invoices, 40,000 payments of which most settle their invoice in full), and
// two more relations: one with 10,000 invoices paid in full and 10 open, one with only 10 open.
//
//   - GET /api/v1/bank/open-items, the whole list;
//   - GET /api/v1/bank/open-items/summary, the totals per relation;
//   - next to them the single SQL aggregate that groups the same lines, and the ratios;
//   - GET /api/v1/bank/open-items?relation_id=… of the relation with the paid invoices against
//     that of the relation without them;
//   - the debtors report and the aging of the year, which add up every relation's lines.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the list has as many
// items as the aggregate finds open.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench_server.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;

constexpr int kRelations = 2'000;
constexpr int kInvoices = 60'000;
constexpr int kPayments = 40'000;
constexpr int kHeavyPaid = 10'000;  // the relation "paid" has these invoices paid and kFewOpen open
constexpr int kFewOpen = 10;        // as many as the relation "new" has, and no others
constexpr int kBookings = kInvoices + kPayments + 2 * kHeavyPaid + 2 * kFewOpen;
constexpr int kRounds = 5;

std::string relation_of(int invoice) { return "rel" + std::to_string(invoice % kRelations); }
std::string reference_of(int invoice) { return "F2024-" + std::to_string(invoice); }

// Invoice n (1 … 60,000) debits the debtor account; payment n pays invoice n − 60,000, in full
// but for every seventh, which pays a part.
// After them, the invoices of "paid" (the first kHeavyPaid paid by the bookings that follow),
// then those of "new".
bench::SeedBooking booking_of(int n) {
  bench::SeedBooking b;
  b.period = 1 + n % 12;
  b.date = bench::seed_date(2024, b.period, 1 + n % 28);
  const int heavy = n - kInvoices - kPayments;  // from 1 on: the bookings of the two relations
  if (heavy > 0) {
    const int invoices = kHeavyPaid + kFewOpen;
    const bool payment = heavy > invoices && heavy <= invoices + kHeavyPaid;
    const int invoice = payment ? heavy - invoices : heavy;
    const std::string relation = heavy > invoices + kHeavyPaid ? "new" : "paid";
    b.journal_id = payment ? "BANK" : "VERK";
    b.amount = bench::seed_amount(invoice);
    const bench::SeedLine item{"1300", relation, relation + "-" + std::to_string(invoice)};
    b.debit = payment ? bench::SeedLine{"1100", std::nullopt, std::nullopt} : item;
    b.credit = payment ? item : bench::SeedLine{"8000", std::nullopt, std::nullopt};
    return b;
  }
  if (n <= kInvoices) {
    b.journal_id = "VERK";
    b.amount = bench::seed_amount(n);
    b.debit = {"1300", relation_of(n), reference_of(n)};
    b.credit = {"8000", std::nullopt, std::nullopt};
  } else {
    const int invoice = n - kInvoices;
    b.journal_id = "BANK";
    b.amount = invoice % 7 == 0 ? "1.00" : bench::seed_amount(invoice);
    b.debit = {"1100", std::nullopt, std::nullopt};
    b.credit = {"1300", relation_of(invoice), reference_of(invoice)};
  }
  return b;
}

void seed(const storage::SqliteStorage& storage) {
  {
    storage::DbTransaction db = storage.begin();
    for (const char* journal : {"VERK", "BANK"}) {
      storage::execute(db.conn(),
                       "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', ?1, ?1, ?2)",
                       journal, std::string(journal) == "VERK" ? "Sales" : "Bank");
    }
    for (int i = 0; i < kRelations; ++i) {
      storage::execute(db.conn(), "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, ?2)",
                       "rel" + std::to_string(i), "Relatie " + std::to_string(i) + " BV");
    }
    for (const char* relation : {"paid", "new"}) {
      storage::execute(db.conn(), "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, ?1)",
                       relation);
    }
    db.commit();
  }
  static const char* const kAccounts[] = {"1100", "1300", "8000"};
  bench::seed_ledger(
      storage, 3, [](int a) { return bench::SeedAccount{kAccounts[a], a == 2 ? "ProfitLoss" : "Balance"}; },
      kBookings, booking_of);
}

// The same lines grouped by account, relation and invoice in one statement.
constexpr const char* kAggregate =
    "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, MIN(tl.effective_date), MAX(tl.effective_date), "
    "SUM(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) ELSE 0 END) - "
    "SUM(CASE WHEN tl.debit_credit = 'Credit' THEN COALESCE(tl.base_amount, tl.amount) ELSE 0 END) AS open "
    "FROM transaction_lines tl "
    "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "LEFT JOIN journals j ON j.company_id = tl.company_id AND j.id = t.journal_id "
    "WHERE tl.company_id = 'default' AND la.id LIKE '13%' AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' "
    "AND t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> 'Opening') "
    "GROUP BY tl.account_id, tl.relation_id, tl.invoice_ref";

int run() {
  bench::BenchServer server(api::api_route_groups(), seed);
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(600, 0);
  const httplib::Headers headers = {{"X-Session-Id", bench::kSession}};

  std::size_t listed = 0;
  const auto get = [&](const std::string& path) {
    auto response = client.Get(path, headers);
    if (!response || response->status != 200) throw std::runtime_error(path + " failed");
    return nlohmann::json::parse(response->body);
  };
  const double list_ms = bench::median_ms(kRounds, [&] { listed = get("/api/v1/bank/open-items")["items"].size(); });
  std::size_t relations = 0;
  const double summary_ms =
      bench::median_ms(kRounds, [&] { relations = get("/api/v1/bank/open-items/summary")["items"].size(); });

  std::size_t open = 0;
  const double aggregate_ms = bench::median_ms(kRounds, [&] {
    open = 0;
    storage::query(*server.storage().acquire(), kAggregate, [&](const storage::Row& row) {
      const double amount = row.real("open");
      if (amount >= 0.005 || amount <= -0.005) ++open;
    });
  });
  std::size_t paid_open = 0, new_open = 0;
  const double paid_ms = bench::median_ms(
      kRounds, [&] { paid_open = get("/api/v1/bank/open-items?relation_id=paid")["items"].size(); });
  const double new_ms =
      bench::median_ms(kRounds, [&] { new_open = get("/api/v1/bank/open-items?relation_id=new")["items"].size(); });
  if (paid_open != kFewOpen || new_open != kFewOpen) throw std::runtime_error("the relations' lists are wrong");
  std::size_t debtors = 0, aged = 0;
  const double debtors_ms = bench::median_ms(
      kRounds, [&] { debtors = get("/api/v1/reports/debtors?fiscal_year=2024")["items"].size(); });
  const double aging_ms =
      bench::median_ms(kRounds, [&] { aged = get("/api/v1/reports/aging?fiscal_year=2024")["items"].size(); });
  if (open != listed) {
    throw std::runtime_error("the list has " + std::to_string(listed) + " items, the aggregate " +
                             std::to_string(open));
  }

  std::printf("| %d lines with invoice references over %d relations; %zu open items | median ms (%d runs) |\n"
              "|---|---|\n",
              kBookings, kRelations + 2, listed, kRounds);
  std::printf("| GET /api/v1/bank/open-items | %.1f |\n", list_ms);
  std::printf("| GET /api/v1/bank/open-items/summary (%zu relations) | %.1f |\n", relations, summary_ms);
  std::printf("| single SQL aggregate of the same groups | %.1f |\n", aggregate_ms);
  std::printf("| ratio list / aggregate | %.1f |\n", list_ms / aggregate_ms);
  std::printf("| ratio summary / aggregate | %.1f |\n", summary_ms / aggregate_ms);
  std::printf("| GET /api/v1/bank/open-items of a relation with %d paid invoices and %d open | %.2f |\n", kHeavyPaid,
              kFewOpen, paid_ms);
  std::printf("| GET /api/v1/bank/open-items of a relation with only %d open | %.2f |\n", kFewOpen, new_ms);
  std::printf("| ratio paid / new | %.1f |\n", paid_ms / new_ms);
  std::printf("| GET /api/v1/reports/debtors (%zu relations) | %.1f |\n", debtors, debtors_ms);
  std::printf("| GET /api/v1/reports/aging (%zu relations) | %.1f |\n", aged, aging_ms);
  return 0;
}

}  // namespace

int main() { return brevanto::bench::main_of("open_items_bench", run); }
