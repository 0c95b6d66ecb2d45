// Reading a large booking body: our typed pull reader against a general JSON parser
// building its tree from the same text (which still leaves the conversion to the
// record undone). The body is one transaction of 5,000 lines, about 1 MiB.

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/shared_records.h"

namespace {

using namespace brevanto;

// Fills a typed transaction and serialises it with json::to_json, so the readers are measured on
// text from the same writer that BM_WriteTransaction times.
std::string make_body() {
  core::Transaction t;
  t.company_id = "default";
  t.id = 1;
  t.journal_id = "M";
  t.description = "Salarisjournaal maart 2024, alle medewerkers";
  t.period_number = 3;
  t.fiscal_year = 2024;
  t.date = core::Date::from_ymd(2024, 3, 31);
  for (int i = 0; i < 5000; ++i) {
    core::TransactionLine l;
    l.line_nr = i + 1;
    l.account_id = std::to_string(4000 + i % 97);
    l.doc_ref = "SAL-2024-03-" + std::to_string(i);
    l.effective_date = t.date;
    l.description = "Bruto loon medewerker " + std::to_string(i) + " inclusief toeslagen";
    // The first argument climbs by 7 a line, from 123456 to 158449, so no two lines repeat an
    // amount.
    l.amount = core::Decimal::from_parts(123456 + i * 7, 2);
    l.debit_credit = i % 2 ? core::DebitCredit::Credit : core::DebitCredit::Debit;
    // Two of every three lines leave relation_id unset; line index 51, for example, gets "REL1".
    if (i % 3 == 0) l.relation_id = "REL" + std::to_string(i % 50);
    t.lines.push_back(std::move(l));
  }
  return json::to_json(t);
}

const std::string& body() {
  // Built on the first call and kept until exit, so later calls cost no rebuild and the returned
  // reference stays valid.
  static const std::string text = make_body();
  return text;
}

void BM_ReadTransaction(benchmark::State& state) {
  for (auto _ : state) {
    auto t = json::read_body<core::Transaction>(body());
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_ReadTransaction)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = nlohmann::json::parse(body());
    // Keeps the compiler from discarding the otherwise unused tree; its destruction at the end of
    // each pass is timed too.
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_WriteTransaction(benchmark::State& state) {
  // Parsed before the loop, so the timing covers serialising only.
  const auto t = json::read_body<core::Transaction>(body());
  for (auto _ : state) {
    auto text = json::to_json(t);
    benchmark::DoNotOptimize(text);
  }
  // The written text is out of scope here, so the throughput is based on the length of body().
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_WriteTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
