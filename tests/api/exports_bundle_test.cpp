// GET /api/v1/exports/accountant: acme's year 2025 for the accountant, read back with libzip:
// the XAF entry is the XAF download, the trial balance has hand-worked Dutch figures, and no
// document is dropped in silence.

#include "core/clock.h"
#include "exports/accountant_bundle.h"
#include "exports_stack.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

class AccountantBundle : public ExportsStack {
 protected:
  // Noon UTC on 14 March 2025. The README prints its moment of creation, so the test needs a known
  // one to compare the whole text.
  const core::Timestamp at{std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 12h};
};

TEST_F(AccountantBundle, HoldsTheXafTheTrialBalanceTheReadmeAndTheDocuments) {
  seed_year();
  set_setting("acme", "company_name", "Acme & Zn");
  set_setting("acme", "company_vat", "NL001234567B01");
  const std::int64_t sale = sale_id();
  // The query selects an id, not a tally. It relies on the seeded year holding an unposted
  // booking, whose document must stay out of the bundle.
  const std::int64_t held_back =
      count("SELECT id FROM transactions WHERE company_id = 'acme' AND is_posted = 0");
  const std::int64_t of_2024 = count("SELECT id FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2024");
  // The fourth argument is content kept in the database, the fifth a path to a stored file. d3 is
  // read from disk, d4 points to a file that does not exist, and d5 has neither content nor path.
  document("d1", sale, "scan/2024\\a.pdf", "scan", std::nullopt, "2025-02-01 10:00:00");
  document("d2", sale, "bon.pdf", "first bon", std::nullopt, "2025-02-02 10:00:00");
  document("d3", sale, "bon.pdf", "", stored_file("second-bon", "second bon"), "2025-02-03 10:00:00");
  document("d4", sale, "weg.pdf", "", db.dir.file("gone").string(), "2025-02-04 10:00:00");
  document("d5", sale, "leeg.pdf", "", std::nullopt, "2025-02-05 10:00:00");
  // Path parts in a file name must not survive into the archive. Each slash or backslash becomes
  // an underscore and each pair of dots becomes "._", so ../..\evil.pdf ends as .__.__evil.pdf.
  document("d8", sale, "../..\\evil.pdf", "evil", std::nullopt, "2025-02-06 10:00:00");
  // Two documents that must not appear: one belongs to the unposted booking, the other to a
  // booking of 2024.
  document("d6", held_back, "concept.pdf", "no");
  document("d7", of_2024, "vorig-jaar.pdf", "no");
  // Has to exist before the request, since the README takes its time from it, and stays in force
  // until the test ends.
  core::FixedClock clock{at};

  const HttpResponse reply = get("/api/v1/exports/accountant?company_id=acme&year=2025");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/zip");
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"accountant-bundle-acme-2025.zip\"");
  const std::vector<ZipEntry> entries = read_zip(reply.body);
  expect_archive_form(reply.body, entries);
  // The booking id in front keeps equal file names of different bookings apart. Within one booking
  // the second bon.pdf also gets its document id, d3.
  const std::string tx = "documents/" + std::to_string(sale) + "__";
  // The order is part of the check, and the assertion stops the test here because the lines below
  // pick entries by position.
  ASSERT_EQ(names_of(entries), (std::vector<std::string>{"xaf-2025.xml", "proefbalans-2025.csv", "README.txt",
                                                         tx + "scan_2024_a.pdf", tx + "bon.pdf", tx + "d3__bon.pdf",
                                                         tx + "leeg.pdf", tx + ".__.__evil.pdf"}));

  const HttpResponse xaf = get("/api/v1/xaf/export?company_id=acme&year=2025");
  ASSERT_EQ(xaf.status, 200);
  EXPECT_EQ(entries[0].content, xaf.body);

  // Posted lines of 2025 only, the USD booking at its euro amounts: 1250.50 + 3 + 92.5.
  EXPECT_EQ(entries[1].content,
            "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n"
            "1000;\"Kas & Bank\";Balans;1346,00;0,00;1346,00\n"
            "8000;\"Omzet <hoog>\";W&V;0,00;1346,00;-1346,00\n"
            "TOTAAL;;;1346,00;1346,00;0,00\n");

  // d4 is listed at the end because its file cannot be read. The empty d5 is not listed: it is in
  // the archive as a file of zero bytes.
  EXPECT_EQ(entries[2].content,
            "Accountants-export 2025\n"
            "==================================================\n"
            "\n"
            "Gegenereerd op: " + core::format_local_minute(at) + "\n"
            "Bedrijf:        Acme & Zn\n"
            "BTW-nummer:     NL001234567B01\n"
            "Boekjaar:       2025\n"
            "Boekingen:      4\n"  // the held-back booking counts here, not in the files
            "\n"
            "Inhoud\n"
            "------\n"
            "- xaf-2025.xml       XAF 3.2 audit file (primaire bron)\n"
            "- proefbalans-2025.csv  Proefbalans (semicolon-separated, NL decimaal)\n"
            "- README.txt           Dit bestand\n"
            "\n"
            "De XAF is de authoritatieve bron voor de accountant.\n"
            "De CSV is bedoeld voor snelle controle in Excel.\n"
            "\n"
            "Niet opgenomen documenten (bestand niet leesbaar):\n"
            "- d4  weg.pdf\n");

  EXPECT_EQ(entries[3].content, "scan");
  EXPECT_EQ(entries[4].content, "first bon");
  EXPECT_EQ(entries[5].content, "second bon");
  EXPECT_EQ(entries[6].content, "");
}

// The trial balance quotes its own way; a booking stored with more decimals than the books keep
// (by an older release) gives no bundle, whose audit file would fail its schema, but is named.
TEST_F(AccountantBundle, TheTrialBalanceQuotesItsOwnWayAndAnAmountBeyondCentsIsNamed) {
  // In this list a double quote becomes two apostrophes and a semicolon becomes a comma, unlike
  // the master-data lists, which double the quotes and keep the semicolon.
  account("acme", "0100", "Huur \"kantoor\"; januari", core::AccountType::Balance);
  // Gets no bookings and so no line. Account 0300 ends at zero as well but has movements, 5 debit
  // and 5 credit, and does keep its line.
  account("acme", "0200", "Stil", core::AccountType::Balance);
  account("acme", "0300", "Gelijk", core::AccountType::ProfitLoss);
  account("acme", "0900", "Tussen", core::AccountType::Balance);
  ledger::create_journal(db.storage, {"acme", "M", "Memoriaal", core::JournalType::Memorial});
  // Both bookings balance: 10.00 against 5 + 5.00, then 5 + 5.01 against 10.01. Account 0100 ends
  // at 10.00 - 10.01 = -0.01 and 0900 at 5.01 - 5.00 = 0.01, which shows the sign, the single
  // cents and totals of 20.01 on both sides.
  book("acme", 2026, 1, {{"0100", 'D', "10.00"}, {"0300", 'C', "5"}, {"0900", 'C', "5.00"}});
  book("acme", 2026, 2, {{"0300", 'D', "5"}, {"0100", 'C', "10.01"}, {"0900", 'D', "5.01"}});

  const std::string target = "/api/v1/exports/accountant?company_id=acme&year=2026&include_attachments=false";
  const HttpResponse reply = get(target);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::vector<ZipEntry> entries = read_zip(reply.body);
  ASSERT_EQ(names_of(entries), (std::vector<std::string>{"xaf-2026.xml", "proefbalans-2026.csv", "README.txt"}));
  EXPECT_EQ(entries[1].content,
            "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n"
            "0100;\"Huur ''kantoor'', januari\";Balans;10,00;10,01;-0,01\n"
            "0300;\"Gelijk\";W&V;5,00;5,00;0,00\n"
            "0900;\"Tussen\";Balans;5,01;5,00;0,01\n"
            "TOTAAL;;;20,01;20,01;0,00\n");

  // The highest id is the booking made last, the one with 10.01 on the credit side of account
  // 0100.
  const std::int64_t second = count("SELECT MAX(id) FROM transactions WHERE company_id = 'acme'");
  // Written straight into the table, past the ledger calls used above, to get an amount of three
  // decimals into an existing line.
  db.storage.acquire()->exec("UPDATE transaction_lines SET amount = '10.008' WHERE company_id = 'acme' AND "
                             "transaction_id = " + std::to_string(second) + " AND account_id = '0100'");
  const HttpResponse refused = get(target);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(body_of(refused).value("error", ""),
            "XAF: booking " + std::to_string(second) + " has an amount with more than 2 decimals: 10.008");
}

TEST_F(AccountantBundle, AnEmptyYearOfTheDefaultCompanyAndTheRefusedQueries) {
  // Without company_id the bundle is made for the company "default", as the file name shows.
  const HttpResponse reply = get("/api/v1/exports/accountant?year=2024");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"accountant-bundle-default-2024.zip\"");
  const std::vector<ZipEntry> entries = read_zip(reply.body);
  ASSERT_EQ(entries.size(), 3u);
  // A year without bookings still gives the header and a total line of zeros, so the file keeps
  // its shape.
  EXPECT_EQ(entries[1].content, "Rekening;Omschrijving;Type;Debet;Credit;Saldo\nTOTAAL;;;0,00;0,00;0,00\n");
  EXPECT_NE(entries[2].content.find("Bedrijf:        "), std::string::npos);
  EXPECT_NE(entries[2].content.find("\nBoekingen:      0\n"), std::string::npos);
  EXPECT_EQ(entries[2].content.find("KvK-nummer"), std::string::npos);

  // A key given twice is refused instead of one value winning. 3000000000 is above 2147483647, the
  // largest 32-bit signed number; its reason is left empty, so only the common start of the text
  // is checked there.
  const struct {
    const char* query;
    const char* reason;
  } refused[] = {
      {"company_id=acme", "missing field `year`"},
      {"year=2024&include_attachments=yes", "provided string was not `true` or `false`"},
      {"year=2024&year=2025", "duplicate field `year`"},
      {"year=3000000000", ""},
  };
  for (const auto& c : refused) {
    const HttpResponse r = get(std::string("/api/v1/exports/accountant?") + c.query);
    EXPECT_EQ(r.status, 400) << c.query;
    EXPECT_NE(r.body.find(std::string("Failed to deserialize query string: ") + c.reason), std::string::npos)
        << c.query << ": " << r.body;
  }
}

// Calls the CSV builder directly instead of unpacking a bundle. The recursive query makes accounts
// A000001 to A100001.
TEST_F(AccountantBundle, TheTrialBalanceReadsEveryAccount) {
  // More accounts than one page of the ledger list: the last one still has its line.
  storage::execute(*db.storage.acquire(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100001) "
                   "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "SELECT 'acme', printf('A%06d', i), 'Rekening ' || i, 'Balance' FROM n");
  ledger::create_journal(db.storage, {"acme", "M", "Memoriaal", core::JournalType::Memorial});
  // Only the first and the last account are booked. If reading stopped early, the A100001 line
  // would be missing from the comparison below.
  book("acme", 2025, 1, {{"A000001", 'D', "1"}, {"A100001", 'C', "1"}});
  const std::string csv = exports::build_trial_balance_csv(db.storage, "acme", 2025);
  EXPECT_EQ(csv,
            "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n"
            "A000001;\"Rekening 1\";Balans;1,00;0,00;1,00\n"
            "A100001;\"Rekening 100001\";Balans;0,00;1,00;-1,00\n"
            "TOTAAL;;;1,00;1,00;0,00\n");
}

}  // namespace
}  // namespace brevanto::testing
