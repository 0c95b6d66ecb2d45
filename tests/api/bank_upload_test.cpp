// The statement upload over HTTP: each format answered with its proposals and staged once,
// repeats within a file, the choice of reader and profile, and the refusals.

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include "app/log_capture.h"
#include "bank/camt053.h"
#include "bank/upload.h"
#include "bank_stack.h"
#include "core/log.h"
#include "support/raw_connection.h"

namespace brevanto::testing {
namespace {

// The tests post bank statements as multipart forms and check two results: the reply, which lists
// the entries read with their proposed matches, and the rows left in the staging table. The sample
// files in three formats carry the same payment of 100.10, and the fixture sets up the relation
// and the open invoice it matches. Each staged line has a fingerprint of its company, account,
// date, amount, direction, description and place among equal lines, which keeps a repeated upload
// from adding rows. The reply lists the entries whether or not they were new, so the tests count
// rows separately.
const std::string kCsv =
    "date,amount,description,name,iban\n"
    "2024-03-02,100.10,Betaling F-1,Bakker BV,NL01BANK0000000001\n"
    "2024-03-04,-7,Koffie,,\n";

// The balances agree with the one entry, 1000.00 + 100.10 = 1100.10, and both come back in the
// reply. Name, IBAN and description all have to be taken from the single :86: line.
const std::string kMt940 =
    ":20:STMT1\r\n"
    ":25:NL99ACME0000000001\r\n"
    ":28C:1\r\n"
    ":60F:C240301EUR1000,00\r\n"
    ":61:2403020302C100,10NTRFNONREF\r\n"
    ":86:/NAME/Bakker BV/IBAN/NL01BANK0000000001/REMI/Betaling F-1\r\n"
    ":62F:C240302EUR1100,10\r\n"
    "-\r\n";

// The statement holds no balance elements, which is why its reply shows "0" for both balances. The
// money comes in, so the counterparty is the debtor, Dbtr.
const std::string kCamt =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
    "<GrpHdr><MsgId>M</MsgId></GrpHdr><Stmt><Acct><Id><IBAN>NL99ACME0000000001</IBAN></Id><Ccy>EUR</Ccy></Acct>"
    "<Ntry><Amt Ccy=\"EUR\">100.10</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2024-03-02</Dt></BookgDt>"
    "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Bakker BV</Nm></Dbtr>"
    "<DbtrAcct><Id><IBAN>NL01BANK0000000001</IBAN></Id></DbtrAcct></RltdPties>"
    "<RmtInf><Ustrd>Betaling F-1</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry></Stmt></BkToCstmrStmt></Document>";

// The one line all three files share, matched to relation R1 by its IBAN and to invoice F-1 (the
// booking 9000 on debtors 1300) by the description; the members before "matched_relation_id"
// differ per format.
const std::string kMatched =
    R"("matched_relation_id":"R1","matched_account_id":"1300","match_confidence":0.949999988079071,)"
    R"("booked":false,"matched_invoice_ref":"F-1","match_open_item_reason":"Factuur F-1 in omschrijving",)"
    R"("matched_transaction_id":9000})";

class BankUpload : public BankStack {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts with this relation and
  // invoice. The IBAN and the amount are those of the sample payment; without them the expected
  // matches would not appear.
  BankUpload() {
    add_accounts({"1300"});
    add_relation("R1", "Bakker BV", {"NL01BANK0000000001"});
    add_invoice_line("R1", "F-1", "1300", "Debit", "100.10");
  }
};

TEST_F(BankUpload, EachFormatAnswersWithItsProposalsAndStagesOnce) {
  struct Case {
    std::string name, filename, content, query, expected;
    // The rows this file adds to the inbox, which can be fewer than the entries it holds.
    std::int64_t lines;
  };
  // The bodies are compared as whole strings, so member order and number format count too. The
  // long confidences are 0.95 and 0.1 held in single precision and printed as doubles. An entry
  // without a match leaves out the invoice members instead of giving them as null.
  const std::vector<Case> cases = {
      {"csv", "afschrift.csv", kCsv, "account_iban=NL99ACME0000000001",
       R"({"statements":[{"account_iban":"NL99ACME0000000001","account_name":null,"currency":"EUR",)"
       R"("opening_balance":"0","closing_balance":"0","from_date":"2024-03-02","to_date":"2024-03-04","entries":[)"
       R"({"entry_id":null,"date":"2024-03-02","value_date":null,"amount":"100.10","credit_debit":"Credit",)"
       R"("counterparty_name":"Bakker BV","counterparty_iban":"NL01BANK0000000001","counterparty_bic":null,)"
       R"("description":"Betaling F-1","reference":null,"transaction_type":null,)" + kMatched + ","
       R"({"entry_id":null,"date":"2024-03-04","value_date":null,"amount":"7.00","credit_debit":"Debit",)"
       R"("counterparty_name":null,"counterparty_iban":null,"counterparty_bic":null,"description":"Koffie",)"
       R"("reference":null,"transaction_type":null,"matched_relation_id":null,"matched_account_id":null,)"
       R"("match_confidence":0.10000000149011612,"booked":false}]}],"source_format":"Csv"})",
       2},
      {"mt940", "afschrift.sta", kMt940, "",
       R"({"statements":[{"account_iban":"NL99ACME0000000001","account_name":null,"currency":"EUR",)"
       R"("opening_balance":"1000.00","closing_balance":"1100.10","from_date":"2024-03-02","to_date":"2024-03-02",)"
       R"("entries":[{"entry_id":null,"date":"2024-03-02","value_date":null,"amount":"100.10",)"
       R"("credit_debit":"Credit","counterparty_name":"Bakker BV","counterparty_iban":"NL01BANK0000000001",)"
       R"("counterparty_bic":null,"description":"/NAME/Bakker BV/IBAN/NL01BANK0000000001/REMI/Betaling F-1",)"
       R"("reference":null,"transaction_type":null,)" + kMatched + R"(]}],"source_format":"Mt940"})",
       1},
      {"camt053", "afschrift.xml", kCamt, "",
       R"({"statements":[{"account_iban":"NL99ACME0000000001","account_name":null,"currency":"EUR",)"
       R"("opening_balance":"0","closing_balance":"0","from_date":"2024-03-02","to_date":"2024-03-02","entries":[)"
       R"({"entry_id":null,"date":"2024-03-02","value_date":null,"amount":"100.10","credit_debit":"Credit",)"
       R"("counterparty_name":"Bakker BV","counterparty_iban":"NL01BANK0000000001","counterparty_bic":null,)"
       R"("description":"Betaling F-1","reference":null,"transaction_type":null,)" + kMatched +
           R"(]}],"source_format":"Camt053"})",
       0},  // the CSV file's line of the same account: one movement of money, staged once
  };
  // The formats share one inbox, so the total runs 2, 3, 3 and depends on the order of the cases.
  // MT940 adds a row for the same payment because its description is the whole :86: text, which
  // gives another fingerprint; CAMT.053 has the CSV's description and adds none.
  std::int64_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse first = upload({{c.filename, c.content}}, c.query);
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.body, c.expected);
    total += c.lines;
    EXPECT_EQ(staged(), total);
    // The same file again: the same answer, nothing new in the inbox.
    const HttpResponse again = upload({{c.filename, c.content}}, c.query);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(staged(), total);
  }
  // The staged line keeps the proposals and the statement's account.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE suggested_relation_id = 'R1' AND "
                  "suggested_invoice_ref = 'F-1' AND suggested_account_id = '1300' AND "
                  "bank_account_iban = 'NL99ACME0000000001' AND status = 'unbooked'"),
            2);
}

TEST_F(BankUpload, RepeatedLinesOfOneFileAreStagedApart) {
  const std::string twice = "2024-05-01,-3.50,Parkeren,,\n";
  const HttpResponse reply = upload_csv({twice, twice, twice}, "account_iban=NL99ACME0000000001");
  EXPECT_EQ(entries_of(reply).size(), 3u);
  EXPECT_EQ(staged(), 3);
  // The first keeps the plain fingerprint, the k-th repeat the one of its text with "|k".
  const core::Date day = core::Date::from_ymd(2024, 5, 1);
  // The fingerprint takes the amount without its sign; the direction goes in separately as Debit.
  const core::Decimal amount = core::Decimal::parse("3.50");
  for (int k = 1; k <= 3; ++k) {
    // The last argument is the line's place among equal lines of the file. Finding one row for
    // each of 1, 2 and 3 shows that the three rows have different fingerprints.
    const std::string hash = bank::bank_line_fingerprint("acme", "NL99ACME0000000001", day, amount,
                                                         bank::CreditDebit::Debit, "Parkeren", k);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE dedup_hash = '" + hash + "'"), 1) << k;
  }
  upload_csv({twice, twice, twice}, "account_iban=NL99ACME0000000001");
  EXPECT_EQ(staged(), 3);
  // One more in a later file is a fourth payment only when that file has four.
  upload_csv({twice, twice, twice, twice}, "account_iban=NL99ACME0000000001");
  // Places 1 to 3 are recognised from the earlier uploads and only place 4 is new, so 3 + 1 = 4.
  EXPECT_EQ(staged(), 4);
  // The same line on the statement of another account is another movement of money.
  upload_csv({twice}, "account_iban=NL88OTHR0000000002");
  EXPECT_EQ(staged(), 5);
  // A line whose own text ends like a repeat does not take a repeat's place.
  upload_csv({"2024-05-02,-1,Iets,,\n", "2024-05-02,-1,Iets,,\n", "2024-05-02,-1,Iets|2,,\n"},
             "account_iban=NL99ACME0000000001");
  // All three are new, 5 + 3 = 8. If the repeat mark were simply joined to the description, the
  // second "Iets" and the line "Iets|2" would share a fingerprint and the total would be 7.
  EXPECT_EQ(staged(), 8);
}

TEST_F(BankUpload, TheReaderAndProfileFollowTheFormatOrTheFile) {
  struct Case {
    std::string name, filename, content, query, expected;  // source format or error text
  };
  // Semicolons, dates without dashes, a decimal comma and a separate Af/Bij column: the first case
  // reads it as Debit 12.50 with the matching profile, and a later one shows it refused under
  // another bank's.
  const std::string ing =
      "Datum;Naam;Rekening;Tegenrekening;Code;Af Bij;Bedrag;Mutatiesoort;Mededelingen\n"
      "20240301;Bakker BV;NL99;NL01BANK0000000001;GT;Af;12,50;Online;Brood\n";
  // A format in the query outranks the file name, and its case matters: "camt053" picks the XML
  // reader, while "CAMT053" is taken as an unknown profile id and falls back to generic CSV even
  // for x.xml. Without a format, the name or the content decides; a .sta file is tried as MT940
  // alone, a .txt file as all three. In the undecodable file, ":20:X" with its newline takes
  // offsets 0 to 5 and ":25:NL" 6 to 11, which puts the bytes E9 and 81 at 12 and 13.
  const std::vector<Case> cases = {
      {"stored profile by csv_<id>", "x.txt", ing, "format=csv_ing", "Csv Debit 12.50 Brood"},
      {"unknown profile: the generic one", "x.txt", kCsv, "format=csv_nosuch", "Csv Credit 100.10 Betaling F-1"},
      {"format text as profile id", "x.xml", kCsv, "format=CAMT053", "Csv Credit 100.10 Betaling F-1"},
      {"mt940 by name", "a.mt940", kMt940, "", "Mt940 Credit 100.10 /NAME/Bakker BV/IBAN/NL01BANK0000000001/REMI/Betaling F-1"},
      {"mt940 by content", "a.txt", kMt940, "", "Mt940 Credit 100.10 /NAME/Bakker BV/IBAN/NL01BANK0000000001/REMI/Betaling F-1"},
      {"camt by content", "a.txt", kCamt, "", "Camt053 Credit 100.10 Betaling F-1"},
      {"camt by format", "a.csv", kCamt, "format=camt053", "Camt053 Credit 100.10 Betaling F-1"},
      {"upper-case ending is no xml", "A.XML", "\xEF\xBB\xBF" + kCsv, "", "Csv Credit 100.10 Betaling F-1"},
      // Text that is not UTF-8 is read as Windows-1252; bytes that are neither are refused.
      {"csv in Windows-1252", "a.csv", "date,amount,description\n2024-03-01,1,caf\xE9 \x80\n", "", "Csv Credit 1.00 café €"},
      {"mt940 in neither", "a.sta", ":20:X\n:25:NL\xE9\x81\n", "",
       "Invalid UTF-8: invalid byte sequence at offset 12, nor Windows-1252: byte 0x81 at offset 13 stands for no "
       "character"},
      // A file that is no statement says so, and what it was read as.
      {"a letter", "brief.txt", "Beste klant,\nHierbij onze nieuwsbrief van maart.\n", "",
       "No statement found in the file: tried CAMT.053, MT940 and CSV. The header line \"Beste klant,\" does not fit "
       "the generic CSV layout, which reads 3 columns separated by \",\" or \";\""},
      {"one line of text", "notitie.txt", "Hierbij onze nieuwsbrief van maart.", "",
       "No statement found in the file: tried CAMT.053, MT940 and CSV. The header line \"Hierbij onze nieuwsbrief "
       "van maart.\" does not fit the generic CSV layout, which reads 3 columns separated by \",\" or \";\""},
      {"mt940 without a statement", "a.sta", "Hierbij onze nieuwsbrief van maart.\n", "",
       "No statement found in the file: tried MT940."},
      {"a profile that is not the file's", "x.csv", ing, "format=csv_knab",
       "The header line \"Datum;Naam;Rekening;Tegenrekening;Code;Af Bij;Bedrag;Mutatiesoort;Mededelingen\" does not fit "
       "the bank profile \"knab\", which reads 10 columns separated by \";\" or \",\""},
      {"reader error", "a.csv", "date,amount,description\n2024-13-01,1,x\n", "",
       "Line 2: invalid date '2024-13-01': input is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows from earlier cases stay in the inbox, so a refusal is measured against the count just
    // before it and not against zero.
    const std::int64_t before = staged();
    const HttpResponse reply = upload({{c.filename, c.content}}, c.query);
    const Json answer = body_of(reply);
    // The reply picks the branch, not the case. A wrong outcome still fails, because an error text
    // and an entry summary are both compared with the same expected string.
    if (reply.status != 200) {
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(answer.value("error_key", ""), "error.import");
      EXPECT_EQ(answer.value("error", ""), c.expected);
      EXPECT_EQ(staged(), before);
      continue;
    }
    // Only the first entry is compared; the CSV sample has a second one that plays no part here.
    const Json& entry = answer["statements"][0]["entries"][0];
    EXPECT_EQ(answer["source_format"].get<std::string>() + " " + entry["credit_debit"].get<std::string>() + " " +
                  entry["amount"].get<std::string>() + " " + entry["description"].get<std::string>(),
              c.expected);
  }
}

// Only the first part has a header line, so the rows of the later parts can be read only once the
// contents are joined. The empty part between them adds nothing and does not break the sequence.
TEST_F(BankUpload, ThePartsOfTheFormAreOneFileInOrder) {
  // The second part's name decides: CSV, though the first is called .xml.
  const HttpResponse reply = upload({{"deel1.xml", "date,amount,description\n2024-03-01,1,een\n"},
                                     {"deel2.csv", "2024-03-02,2,twee\n"},
                                     {"", ""},
                                     {"deel3.csv", "2024-03-03,3,drie\n"}});
  const Json entries = entries_of(reply);
  ASSERT_EQ(entries.size(), 3u) << reply.body;
  EXPECT_EQ(entries[0]["description"], "een");
  EXPECT_EQ(entries[1]["description"], "twee");
  EXPECT_EQ(entries[2]["description"], "drie");
}

TEST_F(BankUpload, RefusedUploadsStageNothing) {
  struct Case {
    std::string name;
    HttpResponse reply;
    int status;
    std::string error;
  };
  HeaderList form_type = as("boss");
  // The header is written by hand because some cases send a form body that upload() would not
  // produce, such as one that ends before its closing delimiter.
  form_type.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
  std::string crowded = kCamt;
  std::string attributes;
  // The names are numbered because an XML element may not repeat an attribute; this way the number
  // of attributes is what gets the file refused.
  for (int i = 0; i < 120000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  // Adding 4 lands right after "<Amt", before the space that precedes Ccy. Each added attribute
  // brings its own leading space, so the tag stays well formed.
  crowded.insert(crowded.find("<Amt ") + 4, attributes);
  // The requests are sent as the table is built, and the loop compares the replies. The position
  // in the attribute error counts from the start of the text without its default namespace, so the
  // expected number is looked up in that stripped text; the raw file would give a larger one.
  const std::vector<Case> cases = {
      {"no parts", client().send("POST", "/api/v1/bank/parse?company_id=acme", form_type,
                                 std::string("--") + kBankBoundary + "--\r\n"),
       400, "error.import / No file uploaded"},
      {"only empty parts", upload({{"a.csv", ""}, {"b.csv", ""}}), 400, "error.import / No file uploaded"},
      {"no form", send("POST", "/api/v1/bank/parse?company_id=acme", Json::object()), 400,
       "error.import / Upload error: expected a multipart/form-data body"},
      {"a form without its closing delimiter",
       client().send("POST", "/api/v1/bank/parse?company_id=acme", form_type,
                     std::string("--") + kBankBoundary +
                         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.csv\"\r\n\r\n" + kCsv),
       400, "error.import / Upload error: the multipart form is incomplete or not well formed"},
      {"without bank.import", upload({{"a.csv", kCsv}}, "", as("ada")), 400,
       "error.permission_denied / error.permission_denied"},
      {"an element of 120000 attributes", upload({{"a.xml", crowded}}), 400,
       "error.import / CAMT.053 parse error: at " +
           std::to_string(bank::strip_default_namespace(crowded).find("<Amt ")) +
           ": element with more than 64 attributes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    EXPECT_EQ(error_of(c.reply), c.error);
  }
  // A read-only user gets 403, unlike the caller without bank.import above, who gets 400.
  EXPECT_EQ(upload({{"a.csv", kCsv}}, "", as("rita")).status, 403);
  EXPECT_EQ(staged(), 0);
}

TEST_F(BankUpload, AStatementOverTenMebibytesIsReadAndALargerBodyRefusedAsJson) {
  // Padded past ten MiB by elements the reader passes over.
  std::string padding;
  // Each element is 1024 + 21 = 1045 bytes, and 11264 of them make 11,770,880 bytes, above the
  // 10,485,760 of ten MiB. They go inside the group header, so the statement itself stays as it
  // was.
  for (int i = 0; i < 11 * 1024; ++i) padding += "<AddtlInf>" + std::string(1024, 'x') + "</AddtlInf>";
  std::string camt = kCamt;
  camt.insert(camt.find("</GrpHdr>"), padding);
  const Json entries = entries_of(upload({{"jaar.xml", camt}}));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["counterparty_name"], "Bakker BV");
  EXPECT_EQ(staged(), 1);

  // Declared above 64 MiB: refused from the head, before the body is sent.
  RawConnection connection(server->port());
  // The raw connection sends the head and nothing more. The declared 70,000,000 bytes exceed 64
  // MiB, which is 67,108,864, so a server that waited for the body would leave the read below
  // without a reply.
  ASSERT_TRUE(connection.send(std::string("POST /api/v1/bank/parse?company_id=acme HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                          "X-Session-Id: s-boss\r\nContent-Type: multipart/form-data; boundary=") +
                              kBankBoundary + "\r\nContent-Length: 70000000\r\n\r\n"));
  const auto refused = connection.read_reply();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->header("content-type"), "application/json");
  EXPECT_EQ(refused->body, R"({"error":"error.upload.too_large|max_mb=64","error_key":"error.upload.too_large",)"
                           R"("error_params":{"max_mb":"64"}})");
  // The one row is from the padded statement; the refused request added none.
  EXPECT_EQ(staged(), 1);
}

TEST_F(BankUpload, ALineThatCannotBeStagedIsLoggedWithItsFingerprint) {
  // The trigger makes SQLite abort the insert of the Koffie line alone, so the other line of the
  // same file shows whether the upload carries on after a failed row.
  storage::execute(*db.storage.acquire(),
                   "CREATE TRIGGER refuse_koffie BEFORE INSERT ON bank_staging_lines WHEN NEW.description = 'Koffie' "
                   "BEGIN SELECT RAISE(ABORT, 'no coffee'); END");
  const auto logger = core::module_logger("brevanto_api::routes::bank");
  LogCapture capture(logger);
  logger->set_level(spdlog::level::warn);  // only warnings and worse are kept
  const HttpResponse reply = upload({{"a.csv", kCsv}}, "account_iban=NL99ACME0000000001");
  // Both entries are still in the reply although one could not be stored: the failed insert costs
  // only its own row and does not turn the upload into an error.
  EXPECT_EQ(entries_of(reply).size(), 2u);
  EXPECT_EQ(staged(), 1);
  // The fingerprint is worked out again from the values as read: -7 in the file becomes 7.00 with
  // Debit. The log has to hold this hash and the database's own message, which together tell which
  // line was left out and why.
  const std::string hash =
      bank::bank_line_fingerprint("acme", "NL99ACME0000000001", core::Date::from_ymd(2024, 3, 4),
                                  core::Decimal::parse("7.00"), bank::CreditDebit::Debit, "Koffie");
  EXPECT_NE(capture.text().find(hash), std::string::npos) << capture.text();
  EXPECT_NE(capture.text().find("no coffee"), std::string::npos) << capture.text();
}

}  // namespace
}  // namespace brevanto::testing
