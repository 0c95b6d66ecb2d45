// Writes on big books beside the same writes on empty ones, through every layer of the API on
// loopback, one installation after the other on one server binary: company "default" with
// 500,000 posted two-line bookings (1,000,000 lines) over five years, 1,000 accounts and 2,000
// relations, one of which (the busy relation) has 3,000 open invoices of the last year; and an
// installation with the same master data and no bookings. On each, in this order:
//   - an import of 3,000 two-line entries in one request (POST /journals/import-entries);
//   - 300 bookings one after another (POST /journals/book): median and p90;
//   - a batch of 2,000 rows (POST /journals/book-batch);
//   - an audit file of a year (3,000 invoices and payments) imported into the company with its
//     history (POST /xaf/import?company_id=default);
//   - invoices for the busy relation and for relations without lines, in turns (31 of each);
//   - 2,000 bookings straight into the file in one transaction: what the database keeps beside
//     the rows (totals, counts, text indexes) without the server's own work;
//   - a bookings search for a rare word, right after those writes.
// Then an office: client companies made one after the other through the routes (a company and
// its chart), each given 2,000 bookings through one batch; the time of each company's batch, the
// first tenth of the companies against the last.
//
// The server's background work runs as the server runs it (the text index kept after the
// commits); the invoices skip the duplicate search ("force=true"), which does not look at the
// relation. The writes run once on a copy of the empty books before they are timed. Prints one
// Markdown table per part, and whether each aim holds: every write at a
// million lines within 1.5 times its figure on empty books, the busy relation within 1.5 times a
// new one, the office's last tenth within 1.5 times its first. A benchmark, not a test: it fails
// only when the server answers with an error or leaves a write undone.
//
//   writes_bench                        the sizes above, an office of 100 companies
//   writes_bench 50000                  a big company of 50,000 bookings (a quick look)
//   writes_bench 500000 --office 40     an office of 40 companies
//   writes_bench --books DIR            the two installations seeded once into DIR, copied from
//                                       there by every later run (the big one takes minutes)

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "api/api_router.h"
#include "app/loops.h"
#include "bench_server.h"
#include "big_company.h"
#include "storage/statistics.h"

namespace {

using namespace brevanto;
using Json = nlohmann::json;

const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};
constexpr int kImportEntries = 3'000;
constexpr int kSingleBookings = 300;
constexpr int kBatchRows = 2'000;
constexpr int kAuditInvoices = 1'500;  // each with its payment: 3,000 transactions
constexpr int kRelationRuns = 31;
constexpr int kRawBookings = 2'000;
constexpr int kBusyOpenItems = 3'000;
constexpr int kOfficeBatchRows = 2'000;
const char* const kBusyRelation = "RBUSY";

int big_bookings = 500'000;
int office_companies = 100;
std::string kept_books;  // the folder the installations are seeded into once, or none

// ---- the books ---------------------------------------------------------------------------

std::string new_relation(int n) { return "NEW" + std::to_string(n); }

std::string money(std::int64_t cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return text;
}

// What both installations hold besides the company of big_company.h: the sales VAT code on the
// VAT account, the busy relation and relations without lines.
void add_master_data(storage::Connection& conn) {
  storage::execute(conn,
                   "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
                   "VALUES ('default', 'H21', 'BTW hoog', '21', '1500')");
  storage::execute(conn, "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, 'Drukke klant BV')",
                   std::string(kBusyRelation));
  for (int i = 0; i < kRelationRuns; ++i) {
    storage::execute(conn, "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, ?2)",
                     new_relation(i), "Nieuwe klant " + std::to_string(i));
  }
}

// The busy relation's open invoices over the last year, straight into the tables after the
// company's other bookings: the debtor line with the invoice, revenue and 21% VAT.
void add_busy_relation_history(storage::Connection& conn, int first_id) {
  const core::Date today = core::today_local();
  for (int i = 0; i < kBusyOpenItems; ++i) {
    const std::int64_t id = first_id + i;
    const core::Date day = today.add_days(-1 - i * 360 / kBusyOpenItems);
    const std::string date = day.to_string();
    const int year = static_cast<int>(day.year());
    const int period = static_cast<int>(day.month());
    const std::int64_t net = 10'000 + (i * 7'919) % 90'000;  // cents
    const std::int64_t vat = net * 21 / 100;
    const std::string invoice = "B" + std::to_string(i);
    storage::execute(conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                     "fiscal_year, date) VALUES ('default', ?1, 'VERK', ?2, ?3, ?4, ?5)",
                     id, "Factuur " + invoice + " drukke klant", period, year, date);
    const struct {
      const char* account;
      const char* side;
      std::string amount;
      bool invoice;
    } lines[] = {{"1300", "Debit", money(net + vat), true},
                 {"40800", "Credit", money(net), false},
                 {"1500", "Credit", money(vat), false}};
    int nr = 0;
    for (const auto& line : lines) {
      storage::execute(conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, relation_id, invoice_ref, "
                       "tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) "
                       "VALUES ('default', ?1, ?2, ?3, ?4, 'Factuur', ?5, ?6, ?7, ?8, ?9, ?10, 1, ?4)",
                       id, ++nr, line.account, date, line.amount, line.side, std::string(kBusyRelation),
                       line.invoice ? std::optional<std::string>(invoice) : std::nullopt, year, period);
    }
  }
  storage::execute(conn,
                   "UPDATE sequences SET value = ?1 WHERE company_id = 'default' AND name = 'transaction_id'",
                   first_id + kBusyOpenItems - 1);
}

void seed_installation(const storage::SqliteStorage& storage, int bookings) {
  bench::seed_company(storage, "default", "Groot BV", bookings, bench::kBigOpenItems);
  storage::DbTransaction db = storage.begin();
  add_master_data(db.conn());
  if (bookings > 0) add_busy_relation_history(db.conn(), bookings + 1);
  db.commit();
  storage::analyze_tables(*storage.acquire());  // the statistics a start after an upgrade gathers
}

// ---- the server, as it runs ----------------------------------------------------------------

// The server's background work on the text index, for as long as it lives.
class TextIndexKeeper {
 public:
  explicit TextIndexKeeper(const storage::SqliteStorage& storage)
      : thread_([storage](std::stop_token stop) { app::text_index_loop(storage, stop); }) {}

 private:
  std::jthread thread_;
};

httplib::Client client_of(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(3600, 0);
  client.set_write_timeout(3600, 0);
  return client;
}

// The reply's body; throws unless it came with status 200 and, when given, the status member.
Json post(httplib::Client& client, const std::string& target, const std::string& body, const char* status,
          const std::string& content_type = "application/json") {
  auto response = client.Post(target, kHeaders, body, content_type);
  if (!response || response->status != 200) {
    throw std::runtime_error("POST " + target + " failed: " +
                             (response ? std::to_string(response->status) + " " + response->body.substr(0, 300)
                                       : httplib::to_string(response.error())));
  }
  Json reply = Json::parse(response->body);
  if (status != nullptr && reply.value("status", "") != status) {
    throw std::runtime_error("POST " + target + ": " + response->body.substr(0, 300));
  }
  return reply;
}

double seconds(const std::function<void()>& work) { return bench::millis(work) / 1000.0; }

double percentile(std::vector<double> values, int p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(p) / 100)];
}

// ---- the writes ----------------------------------------------------------------------------

// A day of this year up to today: the books' open year.
core::Date this_year_day(int n) {
  const core::Date today = core::today_local();
  const core::Date first = core::Date::from_ymd(static_cast<int>(today.year()), 1, 1);
  const std::int64_t span = today.days_since_epoch() - first.days_since_epoch() + 1;
  return first.add_days(n % span);
}

// Amounts above anything the books hold, each its own, so that no write is taken for a duplicate.
std::string own_amount(int series, int n) { return std::to_string(100'000 * series + n) + ".25"; }

std::string import_body() {
  Json entries = Json::array();
  for (int i = 0; i < kImportEntries; ++i) {
    const std::string amount = own_amount(1, i);
    const std::string word = bench::description_word(i);
    entries.push_back({{"date", this_year_day(i).to_string()},
                       {"journal_id", "MEMO"},
                       {"description", "Import " + word + " " + std::to_string(i)},
                       {"lines",
                        {{{"account_id", bench::expense_account(i)}, {"debit", amount}},
                         {{"account_id", "1100"}, {"credit", amount}}}}});
  }
  return Json{{"company_id", "default"}, {"entries", entries}}.dump();
}

std::string single_booking(int i) {
  const core::Date day = this_year_day(i * 7);
  Json body = {{"company_id", "default"}, {"id", 0},          {"journal_id", "MEMO"},
               {"description", "Boeking " + bench::description_word(i) + " " + std::to_string(i)},
               {"date", day.to_string()},  {"lines", Json::array()}};
  for (int nr = 1; nr <= 2; ++nr) {
    body["lines"].push_back({{"line_nr", nr},
                             {"account_id", nr == 1 ? bench::expense_account(i) : std::string("1100")},
                             {"effective_date", day.to_string()},
                             {"description", "regel"},
                             {"amount", own_amount(2, i)},
                             {"debit_credit", nr == 1 ? "Debit" : "Credit"}});
  }
  return body.dump();
}

std::string batch_body(const std::string& company, int series, int rows, const std::string& expense,
                       const std::string& counter) {
  Json items = Json::array();
  for (int i = 0; i < rows; ++i) {
    items.push_back({{"date", this_year_day(i).to_string()},
                     {"journal_id", "MEMO"},
                     {"description", "Batch " + bench::description_word(i) + " " + std::to_string(i)},
                     {"expense_account_id", expense},
                     {"counter_account_id", counter},
                     {"amount", own_amount(series, i)}});
  }
  return Json{{"company_id", company}, {"items", items}}.dump();
}

// An invoice of the amount for the relation: the debtor line with its reference, revenue and
// 21% VAT, each line naming the relation.
std::string invoice_body(const std::string& relation, const std::string& ref, std::int64_t net_cents) {
  const core::Date today = core::today_local();
  const std::int64_t vat = net_cents * 21 / 100;
  Json lines = Json::array();
  const struct {
    const char* account;
    const char* side;
    std::int64_t cents;
    bool ref;
  } parts[] = {{"1300", "Debit", net_cents + vat, true}, {"40800", "Credit", net_cents, false},
               {"1500", "Credit", vat, false}};
  int nr = 0;
  for (const auto& part : parts) {
    Json line = {{"line_nr", ++nr},          {"account_id", part.account}, {"effective_date", today.to_string()},
                 {"description", "Factuur"}, {"amount", money(part.cents)}, {"debit_credit", part.side},
                 {"relation_id", relation}};
    if (part.ref) line["invoice_ref"] = ref;
    lines.push_back(line);
  }
  return Json{{"company_id", "default"}, {"id", 0},          {"journal_id", "VERK"},
              {"description", "Factuur " + ref}, {"date", today.to_string()}, {"lines", lines}}
      .dump();
}

// An audit file of this year as another program writes it: sales invoices of the company's
// relations, each followed by its payment, on the company's own accounts and journals.
std::string audit_file() {
  const int year = bench::last_book_year();
  const std::string y = std::to_string(year);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<auditfile xmlns=\"http://www.auditfiles.nl/XAF/3.2\">\n"
                    "<header><fiscalYear>" + y + "</fiscalYear><startDate>" + y + "-01-01</startDate><endDate>" + y +
                    "-12-31</endDate><curCode>EUR</curCode><dateCreated>" + y +
                    "-12-31</dateCreated><softwareDesc>Ander Pakket</softwareDesc></header>\n"
                    "<company><companyName>Groot BV</companyName><taxRegistrationCountry>NL"
                    "</taxRegistrationCountry>\n<customersSuppliers>\n";
  for (int r = 0; r < bench::kCompanyRelations; ++r) {
    xml += "<customerSupplier><custSupID>" + bench::company_relation_id(r) + "</custSupID><custSupName>Relatie " +
           std::to_string(r) + "</custSupName><custSupTp>C</custSupTp></customerSupplier>\n";
  }
  xml += "</customersSuppliers>\n<generalLedger>\n";
  const auto account = [&](const std::string& id, const char* type) {
    xml += "<ledgerAccount><accID>" + id + "</accID><accDesc>Rekening " + id + "</accDesc><accTp>" + type +
           "</accTp></ledgerAccount>\n";
  };
  account("1100", "B");
  account("1300", "B");
  for (int a = 0; a < 200; ++a) account(bench::revenue_account(a), "P");
  xml += "</generalLedger>\n<transactions><linesCount>0</linesCount><totalDebit>0.00</totalDebit>"
                    "<totalCredit>0.00</totalCredit>\n";
  const auto line = [&](int nr, const std::string& account, const std::string& date, const std::string& amount,
                        bool debit, const std::string& relation, const std::string& invoice) {
    xml += "<trLine><nr>" + std::to_string(nr) + "</nr><accID>" + account + "</accID><docRef>" + invoice +
           "</docRef><effDate>" + date + "</effDate><desc>Factuur " + invoice + "</desc><amnt>" + amount +
           "</amnt><amntTp>" + (debit ? "D" : "C") + "</amntTp>" +
           (relation.empty() ? "" : "<custSupID>" + relation + "</custSupID><invRef>" + invoice + "</invRef>") +
           "</trLine>\n";
  };
  int nr = 0;
  for (const char* journal : {"VERK", "BANK"}) {
    xml += std::string("<journal><jrnID>") + journal + "</jrnID><desc>" + journal + "</desc><jrnTp>" +
           (journal[0] == 'V' ? "S" : "B") + "</jrnTp>\n";
    for (int i = 0; i < kAuditInvoices; ++i) {
      const std::string date = this_year_day(i).to_string();
      const std::string amount = own_amount(3, i);
      const std::string relation = bench::company_relation_id(i * 17);
      const std::string invoice = "X" + std::to_string(i);
      xml += "<transaction><nr>" + std::to_string(++nr) + "</nr><desc>" +
             (journal[0] == 'V' ? "Factuur " : "Betaling ") + invoice + " " + bench::description_word(i) +
             "</desc><periodNumber>" + date.substr(5, 2) + "</periodNumber><trDt>" + date + "</trDt>\n";
      if (journal[0] == 'V') {
        line(1, "1300", date, amount, true, relation, invoice);
        line(2, bench::revenue_account(i), date, amount, false, "", invoice);
      } else {
        line(1, "1100", date, amount, true, "", invoice);
        line(2, "1300", date, amount, false, relation, invoice);
      }
      xml += "</transaction>\n";
    }
    xml += "</journal>\n";
  }
  return xml + "</transactions>\n</company>\n</auditfile>\n";
}

// Milliseconds a booking of kRawBookings two-line bookings inserted straight into the tables in
// one transaction: what the database keeps beside the rows, without the server's own work.
double straight_into_the_file(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  const std::int64_t first =
      storage::query_int(conn, "SELECT IFNULL(MAX(id), 0) + 1 FROM transactions WHERE company_id = 'default'");
  const double ms = bench::millis([&] {
    for (std::int64_t id = first; id < first + kRawBookings; ++id) {
      const core::Date day = this_year_day(static_cast<int>(id));
      const std::string date = day.to_string();
      const std::string text = "Rechtstreeks " + bench::description_word(id) + " " + std::to_string(id);
      const int year = static_cast<int>(day.year());
      const int period = static_cast<int>(day.month());
      bench::detail::insert_booking(conn, "default", id, "MEMO", text, year, period, date, "EUR", std::nullopt);
      for (int nr = 1; nr <= 2; ++nr) {
        bench::detail::insert_line(conn, "default", id, nr, nr == 1 ? bench::expense_account(id) : "1100", text,
                                   own_amount(6, static_cast<int>(id - first)), std::nullopt, std::nullopt,
                                   std::nullopt, year, period, date);
      }
    }
    storage::execute(conn, "UPDATE sequences SET value = ?1 WHERE company_id = 'default' AND name = 'transaction_id'",
                     first + kRawBookings - 1);
    db.commit();
  });
  return ms / kRawBookings;
}

struct Figures {
  double import_s = 0;
  double book_p50_ms = 0, book_p90_ms = 0;
  double batch_s = 0;
  double audit_s = 0;
  double busy_ms = 0, new_ms = 0;
  double raw_ms = 0;  // a booking
  double search_ms = 0;
};

Figures measure(const bench::BenchFolder& folder) {
  bench::BenchServer server(folder.path(), api::api_route_groups(), {});
  const TextIndexKeeper keeper(server.storage());
  httplib::Client client = client_of(server.port());
  // The statements the writes take, prepared once before any is timed.
  post(client, "/api/v1/journals/book?force=true", single_booking(kSingleBookings), "created");

  Figures f;
  const std::string imported = import_body();
  f.import_s = seconds([&] {
    const Json reply = post(client, "/api/v1/journals/import-entries", imported, "created");
    if (reply.value("failed", 0) != 0) throw std::runtime_error("import-entries: entries failed");
  });
  std::fprintf(stderr, "  import %.2f s\n", f.import_s);

  std::vector<double> single;
  for (int i = 0; i < kSingleBookings; ++i) {
    const std::string body = single_booking(i);
    single.push_back(bench::millis([&] { post(client, "/api/v1/journals/book", body, "created"); }));
  }
  f.book_p50_ms = percentile(single, 50);
  f.book_p90_ms = percentile(single, 90);
  std::fprintf(stderr, "  single p50 %.2f ms p90 %.2f ms\n", f.book_p50_ms, f.book_p90_ms);

  const std::string batch = batch_body("default", 4, kBatchRows, bench::expense_account(100), "1100");
  f.batch_s = seconds([&] {
    const Json reply = post(client, "/api/v1/journals/book-batch?company_id=default", batch, "done");
    if (reply.value("failed", 0) != 0) throw std::runtime_error("book-batch: rows failed");
  });
  std::fprintf(stderr, "  batch %.2f s\n", f.batch_s);

  const std::string boundary = "writes-bench-boundary";
  const std::string form = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"jaar.xaf\"\r\n"
                           "Content-Type: application/xml\r\n\r\n" + audit_file() + "\r\n--" + boundary + "--\r\n";
  f.audit_s = seconds([&] {
    const Json reply = post(client, "/api/v1/xaf/import?company_id=default", form, "imported",
                            "multipart/form-data; boundary=" + boundary);
    if (reply.value("transactions", 0) != 2 * kAuditInvoices) throw std::runtime_error("xaf import: " + reply.dump());
  });
  std::fprintf(stderr, "  audit file %.2f s\n", f.audit_s);

  std::vector<double> busy, fresh;
  for (int i = 0; i < kRelationRuns; ++i) {
    const std::int64_t net = 20'000 + i * 1'013;  // cents, of the size the history holds
    const std::string to_busy = invoice_body(kBusyRelation, "Q-busy-" + std::to_string(i), net);
    const std::string to_new = invoice_body(new_relation(i), "Q-new-" + std::to_string(i), net + 1);
    busy.push_back(bench::millis([&] { post(client, "/api/v1/journals/book?force=true", to_busy, "created"); }));
    fresh.push_back(bench::millis([&] { post(client, "/api/v1/journals/book?force=true", to_new, "created"); }));
  }
  f.busy_ms = percentile(busy, 50);
  f.new_ms = percentile(fresh, 50);
  std::fprintf(stderr, "  busy %.2f ms new %.2f ms\n", f.busy_ms, f.new_ms);

  f.raw_ms = straight_into_the_file(server.storage());
  std::fprintf(stderr, "  straight into the file %.3f ms a booking\n", f.raw_ms);

  const auto search = [&] {
    auto response = client.Get("/api/v1/transactions?search=Zonnepaneel&page=1&per_page=50", kHeaders);
    if (!response || response->status != 200) throw std::runtime_error("the bookings search failed");
  };
  f.search_ms = bench::median_ms(5, search);
  return f;
}

// ---- the office ----------------------------------------------------------------------------

struct Office {
  std::vector<double> batch_s;  // per company, in the order they were made
};

Office office() {
  bench::BenchServer server(api::api_route_groups(), nullptr);
  const TextIndexKeeper keeper(server.storage());
  httplib::Client client = client_of(server.port());
  Office o;
  for (int c = 1; c <= office_companies; ++c) {
    char id[16];
    std::snprintf(id, sizeof id, "k%03d", c);
    const std::string company = id;
    post(client, "/api/v1/companies", Json{{"id", company}, {"name", "Klant " + company + " BV"}}.dump(), "created");
    post(client, "/api/v1/coa-templates/apply?company_id=" + company,
         Json{{"company_id", company}, {"template_id", "algemeen"}}.dump(), "applied");
    const std::string batch = batch_body(company, 5, kOfficeBatchRows, "45000", "11000");
    o.batch_s.push_back(seconds([&] {
      const Json reply = post(client, "/api/v1/journals/book-batch?company_id=" + company, batch, "done");
      if (reply.value("failed", 0) != 0) throw std::runtime_error("book-batch of " + company + ": rows failed");
    }));
    if (c % 10 == 0) std::fprintf(stderr, "  office: %d companies, the last batch %.2f s\n", c, o.batch_s.back());
  }
  return o;
}

// ---- the tables ----------------------------------------------------------------------------

const char* holds(bool aim) { return aim ? "holds" : "**misses**"; }

void row(const char* write, const std::string& empty, const std::string& big, double ratio, double aim) {
  std::printf("| %s | %s | %s | %.2fx | %s |\n", write, empty.c_str(), big.c_str(), ratio, holds(ratio <= aim));
}

std::string fixed(double value, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %s", value, unit);
  return text;
}

double mean(const std::vector<double>& values, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += values[i];
  return sum / static_cast<double>(to - from);
}

int run() {
  constexpr double kAim = 1.5;
  std::fprintf(stderr, "seeding the empty installation and one of %d bookings...\n", big_bookings);
  const auto books = [](int bookings) {
    const auto seed = [bookings](const storage::SqliteStorage& storage) { seed_installation(storage, bookings); };
    if (kept_books.empty()) return std::make_unique<bench::BenchFolder>(seed);
    return std::make_unique<bench::BenchFolder>(
        bench::BenchFolder::KeptIn{std::filesystem::path(kept_books) / std::to_string(bookings)}, seed);
  };
  const std::unique_ptr<bench::BenchFolder> empty = books(0);
  const std::unique_ptr<bench::BenchFolder> big = books(big_bookings);
  const bench::BenchFolder& empty_books = *empty;
  const bench::BenchFolder& big_books = *big;
  std::fprintf(stderr, "seeded in %.0f s\n", big_books.seed_ms() / 1000);
  // Once on a copy of the empty books first, so that neither side pays for the process's first
  // run of every road.
  std::fprintf(stderr, "warming up:\n");
  measure(bench::BenchFolder(bench::BenchFolder::CopyOf{empty_books}));
  std::fprintf(stderr, "empty books:\n");
  const Figures e = measure(empty_books);
  std::fprintf(stderr, "%d bookings:\n", big_bookings);
  const Figures b = measure(big_books);

  std::printf("| write | empty books | %d lines | ratio | aim %.1fx |\n|---|---|---|---|---|\n", 2 * big_bookings, kAim);
  row("import of 3,000 two-line entries (POST /journals/import-entries)", fixed(e.import_s, "s"), fixed(b.import_s, "s"),
      b.import_s / e.import_s, kAim);
  row("300 bookings one after another (POST /journals/book), median", fixed(e.book_p50_ms, "ms"),
      fixed(b.book_p50_ms, "ms"), b.book_p50_ms / e.book_p50_ms, kAim);
  row("the same, p90", fixed(e.book_p90_ms, "ms"), fixed(b.book_p90_ms, "ms"), b.book_p90_ms / e.book_p90_ms, kAim);
  row("batch of 2,000 rows (POST /journals/book-batch)", fixed(e.batch_s, "s"), fixed(b.batch_s, "s"),
      b.batch_s / e.batch_s, kAim);
  row("audit file of a year, 3,000 transactions, into the company (POST /xaf/import)", fixed(e.audit_s, "s"),
      fixed(b.audit_s, "s"), b.audit_s / e.audit_s, kAim);
  row("invoice for a relation without lines (POST /journals/book), median", fixed(e.new_ms, "ms"),
      fixed(b.new_ms, "ms"), b.new_ms / e.new_ms, kAim);
  row("invoice for the busy relation (3,000 open items on big books), median", fixed(e.busy_ms, "ms"),
      fixed(b.busy_ms, "ms"), b.busy_ms / e.busy_ms, kAim);
  row("the busy relation against a new one on the same books", fixed(e.busy_ms / e.new_ms, "x"),
      fixed(b.busy_ms / b.new_ms, "x"), b.busy_ms / b.new_ms, kAim);
  row("2,000 bookings straight into the file in one transaction, a booking", fixed(e.raw_ms, "ms"),
      fixed(b.raw_ms, "ms"), b.raw_ms / e.raw_ms, kAim);
  std::printf("| (read) bookings search for a rare word right after the writes | %s | %s | %.2fx | under 100 ms: %s |\n",
              fixed(e.search_ms, "ms").c_str(), fixed(b.search_ms, "ms").c_str(), b.search_ms / e.search_ms,
              holds(b.search_ms < 100));
  std::fflush(stdout);

  std::fprintf(stderr, "the office of %d companies:\n", office_companies);
  const Office o = office();
  const std::size_t tenth = std::max<std::size_t>(1, o.batch_s.size() / 10);
  const double first = mean(o.batch_s, 0, tenth);
  const double last = mean(o.batch_s, o.batch_s.size() - tenth, o.batch_s.size());
  std::printf("\n| office of %d companies, 2,000 bookings each (one batch) | first tenth | last tenth | ratio | aim %.1fx |\n"
              "|---|---|---|---|---|\n",
              office_companies, kAim);
  std::printf("| seconds per company | %.2f | %.2f | %.2fx | %s |\n", first, last, last / first, holds(last / first <= kAim));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--office" && i + 1 < argc) {
      office_companies = std::atoi(argv[++i]);
    } else if (arg == "--books" && i + 1 < argc) {
      kept_books = argv[++i];
    } else {
      big_bookings = std::atoi(argv[i]);
    }
  }
  return bench::main_of("writes_bench", run);
}
