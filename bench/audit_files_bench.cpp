// Audit files, both ways:
// - an audit file of about 100 MB as another program writes it (lead codes, customers and
//   suppliers, VAT lines), generated into a file and sent to POST /api/v1/xaf/import through
//   every layer on loopback, streamed from that file: the import's time, and how much the
//   process's peak resident memory grew meanwhile (the client holds one piece of the file at a
//   time, so the growth is the server's), with every balance checked against the file's;
// - the XAF 3.2 file of one year with 100,000 two-line bookings (200,000 lines): the download
//   through every layer, and the reading and import of that file in-process, next to raw
//   inserts of the same rows in one database transaction and one SQL read of them.
//
// Prints two Markdown tables. A benchmark, not a test: it asserts only that the files and the
// imports hold every booking and balance.

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "api/routes/xaf/routes.h"
#include "audit_files/import.h"
#include "audit_files/reader.h"
#include "bench_server.h"
#include "companies/fiscal_year.h"
#include "core/byte_source.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;

constexpr int kYear = 2024;
constexpr int kBookings = 100'000;
// The braces make the product 64-bit from the first factor. The value is 104,857,600 bytes, and it
// is the point where the last journal stops, not the exact final size.
constexpr std::uint64_t kGeneratedBytes = std::uint64_t{100} * 1024 * 1024;


// An audit file of another program: 120 accounts under lead codes, 400 customers and 400
// suppliers, and journals of sales and purchase invoices with VAT lines and of bank payments,
// written until the file holds kGeneratedBytes. Knows each account's balance in cents.
class GeneratedFile {
 public:
  // The whole file is written during construction, so a finished object has a complete, closed
  // file and final balances. The order of the parts follows the document: relations, accounts and
  // VAT codes come before the transactions that refer to them.
  explicit GeneratedFile(const std::filesystem::path& path) : path_(path), out_(path, std::ios::binary) {
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<auditfile xmlns=\"http://www.auditfiles.nl/XAF/3.2\">\n"
        "<header><fiscalYear>2024</fiscalYear><startDate>2024-01-01</startDate><endDate>2024-12-31</endDate>"
        "<curCode>EUR</curCode><dateCreated>2025-01-15</dateCreated><softwareDesc>Ander Pakket</softwareDesc>"
        "</header>\n<company><companyName>Groothandel Verhuisd BV</companyName>"
        "<taxRegistrationCountry>NL</taxRegistrationCountry><taxRegIdent>NL009876543B01</taxRegIdent>\n"
        "<customersSuppliers>\n");
    // Numbers 1 to 400 become customers and 401 to 800 suppliers. transaction() picks its
    // relations from the same two ranges, so the three places must change together.
    for (int r = 1; r <= 800; ++r) {
      put("<customerSupplier><custSupID>" + relation(r) + "</custSupID><custSupName>Relatie " + std::to_string(r) +
          " BV</custSupName><custSupTp>" + (r <= 400 ? "C" : "S") + "</custSupTp></customerSupplier>\n");
    }
    put("</customersSuppliers>\n<generalLedger>\n");
    account("1100", "Debiteuren", "B", "1B", "Totaal Debiteuren");
    account("1010", "Bank", "B", "1D", "Totaal Liquide middelen");
    account("1510", "BTW af te dragen", "B", "2D", "Totaal BTW");
    account("1530", "Voorbelasting", "B", "2D", "Totaal BTW");
    account("1600", "Crediteuren", "B", "2C", "Totaal Crediteuren");
    // The 50 revenue and 65 cost accounts match the n % 50 and n % 65 in transaction(). A larger
    // modulus there would book on accounts that the ledger part does not declare.
    for (int a = 0; a < 50; ++a) account(revenue(a), "Omzet groep " + std::to_string(a), "P", "3A", "Totaal omzet");
    for (int a = 0; a < 65; ++a) account(cost(a), "Kosten groep " + std::to_string(a), "P", "4A", "Totaal kosten");
    put("</generalLedger>\n<vatCodes><vatCode><vatID>1</vatID><vatDesc>Hoog verkoop</vatDesc>"
        "<vatToPayAccID>1510</vatToPayAccID></vatCode><vatCode><vatID>3</vatID><vatDesc>Hoog inkoop</vatDesc>"
        "<vatToClaimAccID>1530</vatToClaimAccID></vatCode></vatCodes>\n"
        "<transactions><linesCount>0</linesCount><totalDebit>0.00</totalDebit><totalCredit>0.00</totalCredit>\n");
    for (const char* journal : {"VK", "IK", "BNK"}) {
      put(std::string("<journal><jrnID>") + journal + "</jrnID><desc>Dagboek " + journal + "</desc><jrnTp>" +
          (journal[0] == 'V' ? "S" : journal[0] == 'I' ? "P" : "B") + "</jrnTp>\n");
      // The limits are cumulative, because written_ counts the file from its start: sales run
      // until 41,943,040 bytes, purchases until 83,886,080 and bank payments until 104,857,600. A
      // journal stops after the transaction that crosses its limit, so the file ends slightly
      // above the target.
      const std::uint64_t until = (journal[0] == 'V' ? 2 : journal[0] == 'I' ? 4 : 5) * kGeneratedBytes / 5;
      while (written_ < until) transaction(journal);
      put("</journal>\n");
    }
    put("</transactions>\n</company>\n</auditfile>\n");
    // Closing flushes the buffered tail to disk; a reader opening the path before that could find
    // fewer bytes than size() reports.
    out_.close();
  }

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return written_; }
  std::int64_t transactions() const { return transactions_; }
  const std::map<std::string, std::int64_t>& balances() const { return balances_; }

 private:
  // The letter follows the same split at 400: relation(1) is D10001 and relation(401) is C10401.
  static std::string relation(int r) { return (r <= 400 ? "D" : "C") + std::to_string(10000 + r); }
  static std::string revenue(int a) { return std::to_string(8000 + a); }
  static std::string cost(int a) { return std::to_string(4000 + a); }
  // Takes whole cents of zero or more: 1872 becomes "18.72" and 1005 becomes "10.05", with %02
  // keeping the zero. A negative amount would put a second minus sign in the decimals, so the
  // direction travels separately as D or C.
  static std::string money(std::int64_t cents) {
    char text[32];
    const auto whole = static_cast<long long>(cents / 100);
    std::snprintf(text, sizeof text, "%lld.%02lld", whole, static_cast<long long>(cents % 100));
    return text;
  }

  // All output has to pass through here, because written_ steers the length of the journals and
  // later serves as the file size in the request's length. The stream is binary, so a newline
  // stays one byte on disk and the count stays exact.
  void put(const std::string& text) {
    out_ << text;
    written_ += text.size();
  }
  void account(const std::string& id, const std::string& name, const char* type, const char* lead,
               const char* lead_name) {
    put("<ledgerAccount><accID>" + id + "</accID><accDesc>" + name + "</accDesc><accTp>" + type +
        "</accTp><leadCode>" + lead + "</leadCode><leadDescription>" + lead_name +
        "</leadDescription></ledgerAccount>\n");
  }
  // Writes the line and books it in balances_ in the same call, debit as plus and credit as minus,
  // so the expected balances cannot drift from the file. An empty relation_id leaves out both
  // custSupID and invRef. The vat text is inserted as it is and must be a complete element or
  // empty.
  void line(int nr, const std::string& account, std::int64_t cents, bool debit, const std::string& relation_id,
            const std::string& invoice, const std::string& vat) {
    balances_[account] += debit ? cents : -cents;
    put("<trLine><nr>" + std::to_string(nr) + "</nr><accID>" + account + "</accID><docRef>" + invoice +
        "</docRef><effDate>" + date_ + "</effDate><desc>Factuur " + invoice + " regel " + std::to_string(nr) +
        "</desc><amnt>" + money(cents) + "</amnt><amntTp>" + (debit ? "D" : "C") + "</amntTp>" +
        (relation_id.empty() ? "" : "<custSupID>" + relation_id + "</custSupID><invRef>" + invoice + "</invRef>") +
        vat + "</trLine>\n");
  }
  void transaction(const char* journal) {
    // The counter runs on across the journals, so a booking number is unique in the whole file and
    // not just within its journal.
    const std::int64_t n = ++transactions_;
    const int month = static_cast<int>(n % 12) + 1;
    date_ = "2024-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-15";
    const std::string invoice = std::string(journal) + "-" + std::to_string(n);
    put("<transaction><nr>" + std::to_string(n) + "</nr><desc>Boeking " + invoice + "</desc><periodNumber>" +
        std::to_string(month) + "</periodNumber><trDt>" + date_ + "</trDt>\n");
    // Net amounts vary from 1,000 to 250,999 cents. For n = 1 the net is 8,919 cents and the VAT
    // 187,299 / 100, cut to 1,872. The total is computed as net + vat, 10,791 cents, so the cut
    // never unbalances a booking.
    const std::int64_t net = 1000 + (n * 7919) % 250000;
    const std::int64_t vat = net * 21 / 100;
    const auto vat_element = [&](const char* code, bool debit) {
      return std::string("<vat><vatID>") + code + "</vatID><vatPerc>21.00</vatPerc><vatAmnt>" + money(vat) +
             "</vatAmnt><vatAmntTp>" + (debit ? "D" : "C") + "</vatAmntTp></vat>";
    };
    // A sale debits 1100 for the total and credits revenue and 1510. Only the revenue line carries
    // the VAT element, whose amount equals the separate 1510 line.
    if (journal[0] == 'V') {
      const std::string customer = relation(static_cast<int>(n % 400) + 1);
      line(1, "1100", net + vat, true, customer, invoice, "");
      line(2, revenue(static_cast<int>(n % 50)), net, false, "", invoice, vat_element("1", false));
      line(3, "1510", vat, false, "", invoice, "");
    } else if (journal[0] == 'I') {
      // A purchase mirrors the sale: cost and 1530 are debited and 1600 is credited for the total.
      // Adding 401 moves the relation into the supplier range, 401 to 800.
      const std::string supplier = relation(static_cast<int>(n % 400) + 401);
      line(1, cost(static_cast<int>(n % 65)), net, true, "", invoice, vat_element("3", true));
      line(2, "1530", vat, true, "", invoice, "");
      line(3, "1600", net + vat, false, supplier, invoice, "");
    } else {
      // A bank payment moves the net amount from 1100 to 1010 and has no VAT line; its relation
      // comes from the customer range.
      const std::string customer = relation(static_cast<int>(n % 400) + 1);
      line(1, "1010", net, true, "", invoice, "");
      line(2, "1100", net, false, customer, invoice, "");
    }
    put("</transaction>\n");
  }

  std::filesystem::path path_;
  std::ofstream out_;
  std::uint64_t written_ = 0;
  std::int64_t transactions_ = 0;
  // Set by transaction() and read by line(), so a line must be written after its transaction has
  // set the date.
  std::string date_;
  std::map<std::string, std::int64_t> balances_;
};

// The generated file through the API, streamed from disk as one part of a form.
void import_generated() {
  bench::BenchServer server({{"/api/v1/xaf", api::xaf_router()}}, nullptr);
  const std::filesystem::path folder = server.storage().path();
  const GeneratedFile file(std::filesystem::path(folder).parent_path() / "generated.xaf");
  const std::string boundary = "bench-xaf-boundary";
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"2024.xaf\"\r\n"
                           "Content-Type: application/xml\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  // The request declares its full length up front, so the provider below has to deliver exactly
  // the head, the file and the tail, byte for byte.
  const std::uint64_t length = head.size() + file.size() + tail.size();

  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(3600, 0);
  client.set_write_timeout(3600, 0);
  std::ifstream in(file.path(), std::ios::binary);
  // Maps an offset in the request body to one of three stretches. With a head of 150 bytes,
  // offsets below 150 come from head, offset 150 is the file's first byte, and the tail starts at
  // 150 + file.size().
  const httplib::ContentProvider provider = [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    if (offset < head.size()) return sink.write(head.data() + offset, std::min(length, head.size() - offset));
    if (offset >= head.size() + file.size()) {
      const std::size_t at = offset - head.size() - file.size();
      return sink.write(tail.data() + at, std::min(length, tail.size() - at));
    }
    char piece[64 * 1024];
    const std::uint64_t left = head.size() + file.size() - offset;
    // The read continues where the previous one ended and does not seek to offset, so it depends
    // on being called for consecutive stretches. Capping the piece at the bytes left keeps file
    // and tail apart; the 64 KiB buffer is all the client holds of the file.
    in.read(piece, static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof piece, left)));
    return sink.write(piece, static_cast<std::size_t>(in.gcount()));
  };

  struct Sent {
    double ms = 0;
    double grown_mib = 0;
    double before_mib = 0;
  };
  // Both requests share the stream in, so every call first clears its end or failure state and
  // goes back to the start. Without this the second request would find the file already used up.
  const auto send = [&](const std::string& target) {
    in.clear();
    in.seekg(0);
    Sent sent;
    // The current size is taken first and the peak reset after it, so that VmHWM afterwards shows
    // the highest point of this request alone. Without the reset, the peak of the peek would count
    // towards the import. Dividing the KiB figures by 1024 gives MiB.
    const std::int64_t resident_before = bench::status_kib("VmRSS");
    bench::reset_peak();
    // If no response arrives, status stays 0 and answer keeps its text, so the one check below
    // covers lost connections as well as refusals.
    int status = 0;
    std::string answer = "no answer";
    sent.ms = bench::millis([&] {
      const httplib::Result response = client.Post(target, {{"X-Session-Id", bench::kSession}}, length, provider,
                                                   "multipart/form-data; boundary=" + boundary);
      if (response) status = response->status, answer = response->body;
    });
    sent.grown_mib = (bench::status_kib("VmHWM") - resident_before) / 1024.0;
    sent.before_mib = resident_before / 1024.0;
    if (status != 200) throw std::runtime_error(target + " failed: " + answer);
    return sent;
  };
  const Sent peek = send("/api/v1/xaf/peek");
  const Sent imported = send("/api/v1/xaf/import?company_id=verhuisd");

  std::map<std::string, std::int64_t> booked;
  // Each amount is rounded to whole cents before it is summed, so the totals are exact integers
  // that can be compared for equality. Casting without ROUND would turn a product such as
  // 1871.9999 into 1871.
  storage::query(
      *server.storage().acquire(),
      "SELECT account_id, SUM(CASE debit_credit WHEN 'Debit' THEN CAST(ROUND(amount * 100) AS INTEGER) "
      "ELSE -CAST(ROUND(amount * 100) AS INTEGER) END) FROM transaction_lines WHERE company_id = 'verhuisd' "
      "GROUP BY account_id",
      [&](const storage::Row& r) { booked[r.text_at(0).value_or("")] = r.integer_at(1); });
  // Accounts that end at zero are dropped on both sides, so it makes no difference whether an
  // account without a balance is listed. The map comparison then requires the same accounts with
  // the same cents.
  std::erase_if(booked, [](const auto& entry) { return entry.second == 0; });
  std::map<std::string, std::int64_t> expected = file.balances();
  std::erase_if(expected, [](const auto& entry) { return entry.second == 0; });
  if (booked != expected) throw std::runtime_error("the imported balances differ from the file's");
  // The two texts differ in length, but std::pair deduces const char* for both, which gives the
  // elements one type to loop over.
  for (const auto& [road, sent] : {std::pair{"POST /api/v1/xaf/peek (one reading)", peek},
                                   std::pair{"POST /api/v1/xaf/import (two readings, one transaction)", imported}}) {
    std::printf("| another program's XAF year, %.1f MiB, %lld transactions | %s, streamed from a file | %.1f s | "
                "peak resident memory grew %.1f MiB (from %.1f MiB) |\n",
                file.size() / (1024.0 * 1024.0), static_cast<long long>(file.transactions()), road, sent.ms / 1000.0,
                sent.grown_mib, sent.before_mib);
  }
}

void seed(const storage::SqliteStorage& storage) {
  storage::execute(*storage.acquire(),
                   "INSERT INTO journals (company_id, id, description, journal_type) "
                   "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  companies::create_fiscal_periods(storage, "default", kYear);
  // Passing kYear twice keeps all bookings in one year, which the later checks count on: the
  // export of that year must hold all 100,000.
  bench::seed_ledger(storage, bench::kOfficeAccounts, bench::office_account, kBookings,
                     [](int t) { return bench::office_booking(t, kYear, kYear); });
}

// Every line of the year with its booking, read to the last row.
std::int64_t read_year(const storage::SqliteStorage& storage) {
  // The join yields one row per line and the callback runs for each of them, so the query is read
  // to its end; run() expects two rows per booking.
  std::int64_t rows = 0;
  storage::query(
      *storage.acquire(),
      "SELECT t.id, t.description, t.period_number, t.date, l.line_nr, l.account_id, l.effective_date, "
      "l.description, l.amount, l.debit_credit FROM transactions t JOIN transaction_lines l ON "
      "l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = 'default' AND "
      "t.fiscal_year = ?1 ORDER BY t.journal_id, t.id DESC, l.line_nr",
      [&](const storage::Row&) { ++rows; }, kYear);
  return rows;
}

int run() {
  // First, while the process is still small: what the server's memory grows by is measured alone.
  std::printf("| file | road | time | memory |\n|---|---|---|---|\n");
  import_generated();
  std::printf("\n");

  // Filled once by the seeding callback while the server is constructed. It times all of seed(),
  // with the journal, the periods and the accounts included, and it is the divisor of every ratio
  // in the second table.
  double raw_ms = 0;
  bench::BenchServer server({{"/api/v1/xaf", api::xaf_router()}},
                            [&](const storage::SqliteStorage& s) { raw_ms = bench::millis([&] { seed(s); }); });
  const storage::SqliteStorage& storage = server.storage();
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(600, 0);

  constexpr int kRuns = 3;
  std::string file;
  // Every run replaces file, and the last download is what the parsing and import below read, so
  // those steps depend on the export having succeeded.
  const double export_ms = bench::median_ms(kRuns, [&] {
    auto response = client.Get("/api/v1/xaf/export?year=" + std::to_string(kYear), {{"X-Session-Id", bench::kSession}});
    if (!response || response->status != 200) throw std::runtime_error("the export failed");
    file = std::move(response->body);
  });
  std::int64_t rows = 0;
  const double read_ms = bench::median_ms(kRuns, [&] { rows = read_year(storage); });
  if (rows != 2 * kBookings) throw std::runtime_error("the read missed rows");

  const core::TextSource source(file);
  std::int64_t transactions = 0;
  const double parse_ms = bench::median_ms(kRuns, [&] {
    // Reset in each run; otherwise three readings would add up to 300,000 and the check after them
    // would fail.
    transactions = 0;
    audit_files::read_audit_file(source, [&](const audit_files::AuditTransaction&) { ++transactions; });
  });
  if (transactions != kBookings) throw std::runtime_error("the file misses bookings");
  // Each run imports into a new company, copy1 to copy3, so no run meets the bookings of an
  // earlier one and all do the same work.
  int copy = 0;
  const double import_ms = bench::median_ms(kRuns, [&] {
    const auto outcome =
        audit_files::import_audit_file(storage, "copy" + std::to_string(++copy), source, "merge", std::nullopt);
    if (outcome.transactions != kBookings) throw std::runtime_error("the import missed bookings");
  });

  std::printf("| XAF year, %d bookings, %d lines, %.1f MiB file | ms (median of %d) | ratio to raw inserts |\n"
              "|---|---|---|\n",
              kBookings, 2 * kBookings, file.size() / (1024.0 * 1024.0), kRuns);
  // Ratios are relative to the raw inserts: an export of 500 ms against 1,000 ms of inserting
  // prints as 0.50.
  std::printf("| GET /api/v1/xaf/export (gather, write, send) | %.1f | %.2f |\n", export_ms, export_ms / raw_ms);
  std::printf("| reading the file (read_audit_file), in-process | %.1f | %.2f |\n", parse_ms, parse_ms / raw_ms);
  std::printf("| importing the file into a new company (two readings), in-process | %.1f | %.2f |\n", import_ms,
              import_ms / raw_ms);
  std::printf("| raw INSERTs of the same rows in one transaction (once) | %.1f | 1.00 |\n", raw_ms);
  std::printf("| one SQL read of the year's lines | %.1f | %.2f |\n", read_ms, read_ms / raw_ms);
  return 0;
}

}  // namespace

int main() { return bench::main_of("audit_files_bench", run); }
