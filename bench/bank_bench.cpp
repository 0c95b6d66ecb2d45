// The statement upload on a busy company, through every layer of the API on loopback: a CSV
// statement of 10,000 lines (POST /api/v1/bank/parse) for a company with 10,000 relations, 200
// match rules and 5,000 open invoices, each run into an empty staging inbox. Next to it the raw
// inserts of the same 10,000 staging rows in one transaction, and the ratio of the two.
//
// Then a year's statement of a busy account, 50,000 entries in 366 daily statements, as
// CAMT.053 and as MT940, uploaded to the same company served by a process of its own: the time
// of each upload and that process's peak memory (VmHWM), before the first upload and after the
// last.
//
// Prints two Markdown tables. A benchmark, not a test: it asserts only that every line was staged.

#include <httplib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/date.h"

#include "bench_server.h"

namespace {

using namespace brevanto;

// These sizes depend on each other. kOpenItems is half of kRelations because seed gives invoice i
// to relation 2 * i, so the last one, 4999, lands on rel9998, and the statements quote invoice
// relation / 2, at most 9999 / 2 = 4999. Fewer items would leave quoted invoices that do not
// exist; more would name relations that do not exist.
constexpr int kRelations = 10'000;
constexpr int kRules = 200;
constexpr int kOpenItems = 5'000;
constexpr int kLines = 10'000;
constexpr int kRounds = 5;

// Builds a fixed-length account number that differs for each n, since the last ten digits hold n
// in full: 123 gives NL23BANK0000000123. Seed and the statement builders both call it, so a line
// for relation n carries exactly the number stored for that relation. It expects n to be zero or
// more.
std::string iban(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "NL%02dBANK%010d", n % 100, n);
  return text;
}

// Fills a new database in one transaction, so the tens of thousands of inserts share a single
// commit. The ids follow from the loop counters, and the statement builders count on that:
// relation n is "reln" and invoice n is "F2024-n".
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
    // Every fourth rule is a regular expression, which makes 50 of those and 150 LIKE patterns.
    // Both kinds end the number explicitly, with \b or with a space, so that rule 5 does not also
    // catch "abonnement 50 maand". The priority is the rule's own number.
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
    // Item i belongs to relation 2 * i, so even relations have one open invoice and odd ones have
    // none. Amounts run from 100.00 to 499.00 and repeat after 400 items, so one amount fits 12 or
    // 13 invoices and does not single one out. The transaction id is one above the invoice number:
    // transaction 11 holds F2024-10.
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
    // 7 shares no factor with 10,000, so the 10,000 lines name each relation exactly once and no
    // two lines are equal. That matters because the staging rows carry a dedup_hash and run
    // insists on a full count. The result is odd exactly when i is odd, which ties it to by_iban
    // below.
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

// Counts the whole table, whatever the company, so it equals the lines of one upload only if the
// table was emptied just before.
std::int64_t staged(const storage::SqliteStorage& storage) {
  return storage::query_int(*storage.acquire(), "SELECT COUNT(*) FROM bank_staging_lines");
}

// ---- a year's statement -----------------------------------------------------------------

constexpr int kYearEntries = 50'000;
constexpr int kDays = 366;
constexpr int kYearRounds = 3;
const char* const kOwnIban = "NL99BENC0123456789";

// Entry i of the year: its day, amount text (2 decimals, "." or "," as the format writes it),
// direction and counterparty.
struct YearEntry {
  core::Date date;
  std::string amount;  // "1234.56"
  bool credit;
  int relation;
  std::string description;
};

// Depends on i alone, so both formats describe the same entries and the builders can call it twice
// for one entry. Dates never go backwards as i grows, which those builders need. Integer division
// spreads the entries over the year: 0 to 136 fall on 1 January, 137 starts 2 January, and 49,999
// falls on 31 December.
YearEntry year_entry(int i) {
  YearEntry e;
  e.date = core::Date::from_ymd(2024, 1, 1).add_days(static_cast<std::int64_t>(i) * kDays / kYearEntries);
  // Gives 1.00 up to 2500.99. The product stays below 400 million for the last entry, well inside
  // an int; a much larger kYearEntries would overflow it.
  const int cents = 100 + (i * 7919) % 250'000;
  // The extra "0" keeps two decimals: entry 16 has 126804 cents and becomes 1268.04, where plain
  // joining would give 1268.4.
  e.amount = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
  e.credit = i % 3 != 0;
  e.relation = (i * 7) % kRelations;
  e.description = i % 3 == 0 ? "Betaling F2024-" + std::to_string(e.relation / 2)
                             : "Factuur " + std::to_string(20'000 + i) + " levering week " + std::to_string(1 + i % 52);
  return e;
}

// Cuts fixed positions out of the ISO text, so 2024-03-05 becomes 240305. It relies on to_string
// giving a four-digit year and zero-padded month and day.
std::string yymmdd(const core::Date& d) {
  const std::string t = d.to_string();  // 2024-03-05
  return t.substr(2, 2) + t.substr(5, 2) + t.substr(8, 2);
}

// One statement per day, each entry with both parties, accounts, agents and remittance text.
std::string year_camt() {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n<BkToCstmrStmt><GrpHdr><MsgId>JAAR2024</MsgId>"
      "<CreDtTm>2025-01-01T06:00:00</CreDtTm></GrpHdr>\n";
  // One cursor for the whole year, declared outside the day loop: each day takes up where the
  // previous one stopped. An entry dated earlier than its predecessor would stop the cursor for
  // good, and it and all later entries would be missing from the file.
  int i = 0;
  for (int day = 0; day < kDays; ++day) {
    const core::Date date = core::Date::from_ymd(2024, 1, 1).add_days(day);
    x += "<Stmt><Id>2024-" + std::to_string(day + 1) + "</Id><Acct><Id><IBAN>" + kOwnIban +
         "</IBAN></Id><Ccy>EUR</Ccy><Ownr><Nm>Bench BV</Nm></Ownr></Acct>\n"
         "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">1000.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>"
         "<Dt><Dt>" + date.to_string() + "</Dt></Dt></Bal>\n";
    for (; i < kYearEntries && year_entry(i).date == date; ++i) {
      const YearEntry e = year_entry(i);
      const std::string party = "<Nm>Relatie " + std::to_string(e.relation) + " BV</Nm>";
      const std::string account = "<Id><IBAN>" + iban(e.relation) + "</IBAN></Id>";
      const std::string own = "<Id><IBAN>" + std::string(kOwnIban) + "</IBAN></Id>";
      // The counterparty changes sides with the direction: it is the debtor when money comes in
      // and the creditor when it goes out, and the own account takes the other side. The agent tag
      // follows the same choice, in its opening and closing form alike. The reference, 900000000 +
      // i, is different for each entry and equal to the one in the MT940 file.
      x += "<Ntry><Amt Ccy=\"EUR\">" + e.amount + "</Amt><CdtDbtInd>" + (e.credit ? "CRDT" : "DBIT") +
           "</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>" + date.to_string() + "</Dt></BookgDt><ValDt><Dt>" +
           date.to_string() + "</Dt></ValDt><AcctSvcrRef>" + std::to_string(900'000'000 + i) +
           "</AcctSvcrRef><BkTxCd><Domn><Cd>PMNT</Cd><Fmly><Cd>RCDT</Cd><SubFmlyCd>ESCT</SubFmlyCd></Fmly></Domn>"
           "</BkTxCd>\n<NtryDtls><TxDtls><RltdPties>" +
           (e.credit ? "<Dbtr>" + party + "</Dbtr><DbtrAcct>" + account + "</DbtrAcct><CdtrAcct>" + own + "</CdtrAcct>"
                     : "<DbtrAcct>" + own + "</DbtrAcct><Cdtr>" + party + "</Cdtr><CdtrAcct>" + account + "</CdtrAcct>") +
           "</RltdPties><RltdAgts><" + (e.credit ? "DbtrAgt" : "CdtrAgt") + "><FinInstnId><BIC>BANKNL2A</BIC>"
           "</FinInstnId></" + (e.credit ? "DbtrAgt" : "CdtrAgt") + "></RltdAgts><RmtInf><Ustrd>" + e.description +
           "</Ustrd></RmtInf></TxDtls></NtryDtls><AddtlNtryInf>SEPA Overboeking</AddtlNtryInf></Ntry>\n";
    }
    x += "</Stmt>\n";
  }
  return x + "</BkToCstmrStmt></Document>\n";
}

// A ":86:" text as the bank wraps it: the tag line and each further line at most 65 characters.
std::string wrapped_86(const std::string& text) {
  // The tag takes 4 of the 65 characters, which leaves 61 for the first line. A text of 150
  // characters gives pieces of 61, 65 and 24; one of 61 or fewer stays on one line, with no empty
  // line after it. Words may be cut in the middle.
  std::string out = ":86:" + text.substr(0, 61);
  for (std::size_t at = 61; at < text.size(); at += 65) out += "\r\n" + text.substr(at, 65);
  return out + "\r\n";
}

// One message per day, in SWIFT blocks, with structured ":86:" texts.
std::string year_mt940() {
  std::string m;
  int i = 0;
  for (int day = 0; day < kDays; ++day) {
    const core::Date date = core::Date::from_ymd(2024, 1, 1).add_days(day);
    m += "{1:F01BENCNL2AXXXX0000000000}{2:I940BENCNL2AXXXXN}{4:\r\n:20:P" + yymmdd(date) + "\r\n:25:" + kOwnIban +
         "EUR\r\n:28C:" + std::to_string(day + 1) + "\r\n:60F:C" + yymmdd(date) + "EUR1000,00\r\n";
    for (; i < kYearEntries && year_entry(i).date == date; ++i) {
      const YearEntry e = year_entry(i);
      std::string amount = e.amount;
      amount[amount.find('.')] = ',';
      // The full date is followed by the month and day again, then direction, amount and
      // reference. Entry 1 reads ":61:2401010101C80,19NTRFEREF//900000001". The comma was put in
      // just above, at the point that year_entry always writes.
      m += ":61:" + yymmdd(date) + yymmdd(date).substr(2) + (e.credit ? "C" : "D") + amount + "NTRFEREF//" +
           std::to_string(900'000'000 + i) + "\r\n/TRCD/00100/\r\n" +
           wrapped_86("/EREF/NOTPROVIDED//CNTP/" + iban(e.relation) + "/BANKNL2A/Relatie " +
                      std::to_string(e.relation) + " BV/Utrecht//REMI/USTD//" + e.description + "/");
    }
    m += ":62F:C" + yymmdd(date) + "EUR1000,00\r\n-}\r\n";
  }
  return m;
}

// Reads the calling process's own figure, so the child has to call it for the server's memory. The
// colon is part of the match, so a longer field name with the same start is not taken. stoll skips
// the padding before the number and stops at the unit. Gives -1 if the field is absent.
std::int64_t status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// The API of the busy company served by a child process, so that the peak memory measured is
// the server's alone. Forked before the benchmark starts any thread; the child answers one
// line per command: "peak" (its VmHWM in kB), "clear" (empties the staging inbox), "quit".
class ServerProcess {
 public:
  ServerProcess() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      // _exit ends the child here, so it never returns into the parent's run and does not run the
      // exit handlers or flush the output buffers it inherited.
      _exit(serve(to_child[0], from_child[1]));
    }
    close(to_child[0]);
    // The parent must drop its copy of the child's writing end. Otherwise a child that dies would
    // not produce an end of file, and receive would wait forever.
    close(from_child[1]);
    to_ = to_child[1];
    from_ = from_child[0];
    // Blocks until the child has seeded its database and started serving, since the port is the
    // first line it sends. If that fails, the pipe closes and receive throws.
    port_ = std::stoi(receive());
  }
  ~ServerProcess() {
    // The explicit command is needed, as closing the pipe may not be enough: a server process
    // forked later inherits a copy of this writing end and keeps it open. The wait afterwards lets
    // the child shut down and leaves no zombie.
    send_line("quit");
    close(to_);
    close(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  // Only for commands that are answered, "peak" and "clear". An unknown command gets no reply and
  // would block here.
  std::string ask(const std::string& command) {
    send_line(command);
    return receive();
  }

 private:
  // The child's whole life, returning its exit code. It reads byte by byte until "quit" or the end
  // of the pipe, and leaving the block destroys the server before the process ends.
  static int serve(int in, int out) {
    try {
      bench::BenchServer server(api::api_route_groups(), seed);
      auto answer = [&](const std::string& text) {
        const std::string line = text + "\n";
        return write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      };
      answer(std::to_string(server.port()));
      std::string command;
      for (char c; read(in, &c, 1) == 1;) {
        if (c != '\n') {
          command += c;
          continue;
        }
        if (command == "quit") break;
        if (command == "peak") answer(std::to_string(status_kb("VmHWM")));
        if (command == "clear") {
          storage::execute(*server.storage().acquire(), "DELETE FROM bank_staging_lines");
          // Replies with the count after the delete, so "0" tells the parent both that the command
          // is finished and that the inbox is empty.
          answer(std::to_string(staged(server.storage())));
        }
        command.clear();
      }
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bank_bench server: %s\n", e.what());
      return 1;
    }
  }
  // Reports a failed write without throwing, because the destructor calls this too and an
  // exception leaving a destructor ends the program. In ask, the failure shows up in the receive
  // that follows.
  void send_line(const std::string& text) {
    const std::string line = text + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::fprintf(stderr, "bank_bench: the server process is gone\n");
    }
  }
  std::string receive() {
    std::string line;
    for (char c; read(from_, &c, 1) == 1 && c != '\n';) line += c;
    if (line.empty()) throw std::runtime_error("the server process did not answer");
    return line;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int port_ = 0;
};

struct YearFigures {
  double megabytes;
  double median_ms;
  double peak_before_mb;
  double peak_after_mb;
};

YearFigures upload_year(ServerProcess& server, const std::string& filename, const std::string& content) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(600, 0);
  client.set_write_timeout(600, 0);
  const httplib::MultipartFormDataItems form = {{"file", content, filename, "application/octet-stream"}};
  // The peak so far includes seeding, so it is the level the uploads start from. The file itself
  // is built and held in the parent and does not count here.
  YearFigures figures{content.size() / 1048576.0, 0, std::stoll(server.ask("peak")) / 1024.0, 0};
  figures.median_ms = bench::median_ms(kYearRounds, [&] {
    server.ask("clear");
    auto response = client.Post("/api/v1/bank/parse", {{"X-Session-Id", bench::kSession}}, form);
    if (!response || response->status != 200) {
      throw std::runtime_error("the upload of " + filename + " failed" +
                               (response ? ": " + std::to_string(response->status) + " " + response->body.substr(0, 200)
                                         : std::string()));
    }
  });
  if (server.ask("clear") != "0") throw std::runtime_error("the staging inbox was not emptied");
  // VmHWM does not fall when memory is freed, so one reading at the end covers the highest point
  // of all the uploads.
  figures.peak_after_mb = std::stoll(server.ask("peak")) / 1024.0;
  return figures;
}

int run() {
  // The child processes first, while this one has no threads to lose in a fork.
  ServerProcess camt_server;
  // Each format has its own process because a peak, once reached, stays: in a shared server the
  // second format would start from the first one's peak.
  ServerProcess mt940_server;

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
  // Each round empties the inbox at its start, not its end, so the rows of the last upload are
  // still there. They must be read before the insert rounds below delete them. The optionals keep
  // NULL apart from an empty text.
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
      // Columns count from 0 and parameters from 1. The SELECT above and this INSERT must list the
      // same 12 columns in the same order, or values end up in the wrong column.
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

  struct Year {
    const char* format;
    YearFigures figures;
  };
  // A braced list is evaluated from left to right, so the CAMT.053 uploads are finished before the
  // MT940 ones begin and the two do not compete.
  const Year years[] = {{"CAMT.053", upload_year(camt_server, "jaar2024.xml", year_camt())},
                        {"MT940", upload_year(mt940_server, "jaar2024.sta", year_mt940())}};
  std::printf("\n| %d entries in %d daily statements | file MB | median ms (%d runs) | server peak MB before | "
              "server peak MB after |\n|---|---|---|---|---|\n",
              kYearEntries, kDays, kYearRounds);
  for (const Year& y : years) {
    std::printf("| %s upload over HTTP (read, match, stage) | %.1f | %.1f | %.1f | %.1f |\n", y.format,
                y.figures.megabytes, y.figures.median_ms, y.figures.peak_before_mb, y.figures.peak_after_mb);
  }
  return 0;
}

}  // namespace

int main() { return brevanto::bench::main_of("bank_bench", run); }
