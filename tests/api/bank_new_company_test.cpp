// The bank in a company made at run time: its creator uploads a statement there and books its
// lines at once. Statements come in the shapes banks write them: funds codes, a currency other
// than the euro in the balances or the entries, the counterparty's account on the line after
// ":61:", in structured fields, wrapped after a trailing blank or in groups of four, a
// comma-separated export with quoted cells, a byte-order mark or the bank's own debit marks, and
// a file in Windows-1252, an MT942 whose floor limit alone names its currency; what is staged
// and booked is what the file says, in the decimals of its currency (an entry's own where it
// names another than its statement's).

#include <gtest/gtest.h>

#include <map>

#include "bank/exports.h"
#include "bank_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

// The tests here act in "klant", a company that the fixture makes through the client as "boss" on
// top of what BankStack sets up. The order matters: the journal and the accounts are created
// inside "klant", so the company has to be there first.
class BankNewCompany : public BankStack {
 protected:
  BankNewCompany() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "BANK", "Bank");
    // In the bookings below 1100 is the bank's own account, 8000 the counter account for money in
    // and 4000 the one for money out. Account 1300 is added only by the test that posts invoices.
    add_accounts_as_boss(client(), "klant", {"1100", "4000", "8000"});
  }
};

TEST_F(BankNewCompany, ItsCreatorUploadsAStatementAndBooksItsLinesThere) {
  // The upload goes through client().send with headers of its own, since its body is a multipart
  // form and not JSON. The boundary in the Content-Type has to be the one that separates the parts
  // of the body, or the server finds no file in it.
  HeaderList headers = as("boss");
  headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
  const HttpResponse uploaded =
      client().send("POST", "/api/v1/bank/parse?company_id=klant", headers,
                    bank_form({{"bank.csv",
                                "date,amount,description,name,iban\n2024-03-01,125.50,Huur maart,Verhuur BV,\n"
                                "2024-03-02,-40.00,Telefoon,,\n"}}));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  // Uploading stages both lines in the company named by company_id in the query. They are not
  // booked yet: that takes the second request below.
  EXPECT_EQ(staged("klant"), 2);

  // Builds one entry of a booking request. The sign of the CSV amount moves into `side`: the
  // file's -40.00 is sent as "40.00" with "Debit", and 125.50 as "125.50" with "Credit". The side
  // is the statement's view, so "Credit" is money in.
  const auto line = [](const std::string& date, const std::string& amount, const std::string& side,
                       const std::string& description, const std::string& counter) {
    return Json{{"date", date},
                {"amount", amount},
                {"credit_debit", side},
                {"description", description},
                {"counter_account_id", counter}};
  };
  // The request refers to no staged line by id. Its entries repeat the date, amount, side and
  // description that were uploaded, and still the staged lines have to end as booked, which the
  // count on bank_staging_lines checks.
  const HttpResponse booked = send("POST", "/api/v1/bank/book?company_id=klant",
                                   {{"company_id", "klant"},
                                    {"journal_id", "BANK"},
                                    {"bank_account_id", "1100"},
                                    {"fiscal_year", 2024},
                                    {"entries",
                                     {line("2024-03-01", "125.50", "Credit", "Huur maart", "8000"),
                                      line("2024-03-02", "40.00", "Debit", "Telefoon", "4000")}}});
  // The body is compared as text, so the order of its members counts too, not only their values.
  EXPECT_EQ(booked.body, R"({"status":"booked","count":2})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = 'klant' AND status = 'booked'"), 2);
  // Each statement line becomes a transaction of its own in the BANK journal: two lines give two
  // transactions, not one with both lines in it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant' AND journal_id = 'BANK'"), 2);
}


// The upload proposes the open invoice of the relation a line names there, and only that
// relation's: another relation's invoice of the same amount is no candidate.
TEST_F(BankNewCompany, AnUploadProposesTheOpenInvoiceOfTheLinesRelation) {
  // The invoice lines below are posted on account 1300 in the MEMO journal, neither of which the
  // fixture makes, so both come before the add_invoice_line calls.
  add_accounts_as_boss(client(), "klant", {"1300"});
  add_journal_as_boss(client(), "klant", "MEMO", "Memorial");
  add_relation("K1", "Verhuur BV", {}, "klant");
  add_relation("K2", "Ander BV", {}, "klant");
  add_invoice_line("K1", "F-7", "1300", "Debit", "125.50", 1, "MEMO", "2024-01-15", "klant");
  // The rival invoice has the same account, side, amount and date as F-7 and differs only in its
  // relation and reference. If the amount alone decided, 125.50 would fit two open invoices and
  // the upload would have no single one to propose.
  add_invoice_line("K2", "F-8", "1300", "Debit", "125.50", 1, "MEMO", "2024-01-15", "klant");
  HeaderList headers = as("boss");
  headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
  // The line gives no IBAN and its description is only "Betaling", which holds no invoice
  // reference. So the relation can come only from the name "Verhuur BV", and the invoice only from
  // the amount among that relation's open ones.
  const HttpResponse uploaded = client().send(
      "POST", "/api/v1/bank/parse?company_id=klant", headers,
      bank_form({{"bank.csv", "date,amount,description,name,iban\n2024-03-01,125.50,Betaling,Verhuur BV,\n"}}));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const Json entries = entries_of(uploaded);
  ASSERT_EQ(entries.size(), 1u);
  // value() with a default makes a member that is absent read as "", so a proposal that was not
  // made shows up as a failed comparison and not as an exception.
  EXPECT_EQ(entries[0].value("matched_relation_id", ""), "K1");
  EXPECT_EQ(entries[0].value("matched_invoice_ref", ""), "F-7");
  EXPECT_EQ(entries[0].value("match_open_item_reason", ""), "Exacte bedrag-match op factuur F-7");
}

// One entry as the file gives it: date, amount, direction, counterparty account ("-": none).
struct ShapeLine {
  // The amount is unsigned and written with the decimals of its currency, as the answer and the
  // database give it: "12.50" for a file's "12,5", "1000" for a yen amount of "1000.00". The "-"
  // for no account is the same mark that staged_after puts for a NULL, so the texts compare
  // directly.
  std::string date, amount, credit_debit, iban;
};

// One statement file with what has to come out of it. Only `filename`, `query` and `content` are
// sent; the other members are the expectations. `currency` holds for the whole statement and for
// each of `lines`, so a file that mixes currencies does not fit this struct and has a test of its
// own.
struct StatementShape {
  std::string name, filename, query, content;
  std::string currency;
  // Empty and zero differ here: a file with an opening balance of nothing is "0.00", as in the
  // MT940 in francs, while a file without balances is nullopt and answered with "0". Where
  // `closing` is set, it has to equal `opening` plus the signed lines.
  std::optional<std::string> opening, closing;  // as the file writes them, signed; none: no balances
  std::vector<ShapeLine> lines;
  // The entries of shapes() have to fill this, since EachIsReadAndBookedAsTheFileSays dereferences
  // it without a check. The shapes built for the other tests may leave it empty.
  std::optional<std::string> counterparty_name;  // of the first entry, where the shape is about it
};

// The currency stands only in the Ccy attributes of the amounts, as the account has no Ccy
// element. The figures close: 1000.00 less the entry of 100.00 is 900.00. RefusalsSayWhereAndWhy
// makes its broken files by searching this text for exact pieces of markup, so white space put
// between the Amt and CdtDbtInd elements would make those searches miss.
const std::string kCamtInFrancs =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.04\"><BkToCstmrStmt>"
    "<GrpHdr><MsgId>M</MsgId></GrpHdr><Stmt><Acct><Id><IBAN>CH9300762011623852957</IBAN></Id></Acct>"
    "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"CHF\">1000.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>"
    "</Bal><Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"CHF\">900.00</Amt>"
    "<CdtDbtInd>CRDT</CdtDbtInd></Bal>"
    "<Ntry><Amt Ccy=\"CHF\">100.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2013-12-02</Dt></BookgDt>"
    "<NtryDtls><TxDtls><RltdPties><Cdtr><Nm>Lieferant AG</Nm></Cdtr>"
    "<CdtrAcct><Id><IBAN>CH5604835012345678009</IBAN></Id></CdtrAcct></RltdPties>"
    "<RmtInf><Ustrd>Rechnung 77</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry></Stmt></BkToCstmrStmt></Document>";

// The entry is written as 1000.00 though yen has no decimals, and has to be read as "1000": zeros
// past the currency's places are no error, while the 1000.5 in RefusalsSayWhereAndWhy is one. The
// mixed-currency test cuts the Ccy element out of the account and rewrites the entry's Amt, so
// both have to keep their exact spelling here.
const std::string kCamtInYen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
    "<GrpHdr><MsgId>M</MsgId></GrpHdr><Stmt><Acct><Id><IBAN>NL91ABNA0417164300</IBAN></Id><Ccy>JPY</Ccy></Acct>"
    "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"JPY\">5000</Amt><CdtDbtInd>CRDT</CdtDbtInd>"
    "</Bal><Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"JPY\">4000</Amt>"
    "<CdtDbtInd>CRDT</CdtDbtInd></Bal>"
    "<Ntry><Amt Ccy=\"JPY\">1000.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2024-03-06</Dt></BookgDt>"
    "<NtryDtls><TxDtls><RltdPties><Cdtr><Nm>Tokyo Trading KK</Nm></Cdtr>"
    "<CdtrAcct><Id><IBAN>NL20INGB0001234567</IBAN></Id></CdtrAcct></RltdPties>"
    "<RmtInf><Ustrd>Invoice 88</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry></Stmt></BkToCstmrStmt></Document>";

// A header row of ING's export, the cells in quotes.
const std::string kIngHeader =
    "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
    "\"Mutatiesoort\";\"Mededelingen\"\r\n";

// The shapes are uploaded and booked one after another in one company, so what one leaves behind
// is there for the next. The lines of one shape have to lie in one year, because the test takes
// the fiscal year of the booking from the first line. A shape in another currency than the euro
// needs a rate in kRates.
const std::vector<StatementShape>& shapes() {
  // The list is built at the first call, when the tests run, so the namespace-scope strings it
  // copies are initialised by then. Its wrapped accounts are joined without the break: "?31084756"
  // and "4700" on the next line give 0847564700, and in the Polish file the blank before the break
  // goes too, so seven sevens and five more make the twelve at the end of
  // PL08106000760000777777777777.
  static const std::vector<StatementShape> list = {
      {"funds codes R and N",
       "umsatz.sta",
       "",
       ":20:STARTUMS\r\n:25:DE12500105170648489890\r\n:28C:00026/1\r\n:60F:C070903EUR1000,00\r\n"
       ":61:0709040904CR300,NTRFTFNr 40005 MSGID//0724710345313905\r\n"
       ":86:166?00GUTSCHRIFT?20Rechnung 4711?30INGDDEFFXXX?31DE44500105175407324931?32Max Mustermann\r\n"
       ":61:0709050905CN0,01NTRFNONREF//MB170119012058\r\n:86:?00ZINSEN?20Zinsen September\r\n"
       ":62F:C070905EUR1300,01\r\n-\r\n",
       "EUR",
       "1000.00",
       "1300.01",
       {{"2007-09-04", "300.00", "Credit", "DE44500105175407324931"}, {"2007-09-05", "0.01", "Credit", "-"}},
       "Max Mustermann"},
      {"an MT940 in francs",
       "chf.sta",
       "",
       ":20:CHF1311\r\n:25:CH9300762011623852957\r\n:28C:1\r\n:60F:C131130CHF0,\r\n"
       ":61:1312011201C250,00NTRFNONREF\r\n:86:/IBAN/CH5604835012345678009/NAME/Kunde AG/REMI/Rechnung 12\r\n"
       ":62F:C131201CHF250,00\r\n",
       "CHF",
       "0.00",
       "250.00",
       {{"2013-12-01", "250.00", "Credit", "CH5604835012345678009"}},
       "Kunde AG"},
      {"a CAMT.053 without Acct/Ccy", "chf.xml", "", kCamtInFrancs, "CHF", "1000.00", "900.00",
       {{"2013-12-02", "100.00", "Debit", "CH5604835012345678009"}}, "Lieferant AG"},
      {"Rabobank in the IBAN era",
       "rabo.swi",
       "format=mt940",
       ":940:\r\n:20:940S130102\r\n:25:NL50RABO0123456789EUR\r\n:28C:0\r\n:60F:C130101EUR1000,00\r\n"
       ":61:130102D000000000025,00N102EREF\r\nNL51ABNA0987654321\r\n"
       ":86:/EREF/02-01-2013 22:00 0030000000000000//BENM//NAME/J. Jansen/REMI/Factuur 2013-01\r\n"
       ":61:130102C000000000100,00N541EREF\r\nNL20INGB0001234567\r\n"
       ":86:/EREF/NOTPROVIDED//ORDP//NAME/Klant BV/REMI/Factuur 2013-02\r\n"
       ":61:130103C000000000050,00N541EREF\r\n"
       ":86:/CNTP/NL08INGB0001234567/INGBNL2A/Klant Twee BV///REMI/USTD//Factuur 3/\r\n"
       ":62F:C130103EUR1125,00\r\n",
       "EUR",
       "1000.00",
       "1125.00",
       {{"2013-01-02", "25.00", "Debit", "NL51ABNA0987654321"},
        {"2013-01-02", "100.00", "Credit", "NL20INGB0001234567"},
        {"2013-01-03", "50.00", "Credit", "NL08INGB0001234567"}},
       "J. Jansen"},
      {"ING comma-separated with quotes",
       "ing.csv",
       "format=csv_ing&account_iban=NL69INGB0001234567",
       "\"Datum\",\"Naam / Omschrijving\",\"Rekening\",\"Tegenrekening\",\"Code\",\"Af Bij\",\"Bedrag (EUR)\","
       "\"MutatieSoort\",\"Mededelingen\"\r\n"
       "\"20150224\",\"Albert Heijn 1234\",\"NL69INGB0001234567\",\"\",\"BA\",\"Af\",\"42,81\",\"Betaalautomaat\","
       "\"Pasvolgnr:001 24-02-2015 12:00\"\r\n"
       "\"20150225\",\"Klant, Zonen BV\",\"NL69INGB0001234567\",\"NL20RABO0300000001\",\"GT\",\"Bij\",\"1250,00\","
       "\"Overschrijving\",\"Factuur 2015-007\"\r\n",
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2015-02-24", "42.81", "Debit", "-"}, {"2015-02-25", "1250.00", "Credit", "NL20RABO0300000001"}},
       "Albert Heijn 1234"},
      {"an MT940 in Windows-1252",
       "cp1252.sta",
       "",
       ":20:940S150301\r\n:25:NL69INGB0001234567\r\n:28C:1\r\n:60F:C150301EUR10,00\r\n"
       ":61:1503020302D7,50NTRFNONREF\r\n:86:/IBAN/NL20INGB0001234567/NAME/Caf\xE9 M\xFCller/REMI/Cr\xE8me br\xFBl\xE9" "e\r\n"
       ":62F:C150302EUR2,50\r\n",
       "EUR",
       "10.00",
       "2.50",
       {{"2015-03-02", "7.50", "Debit", "NL20INGB0001234567"}},
       "Café Müller"},
      {"ASN's MT940 with blanks for the entry date",
       "asn.sta",
       "",
       ":20:0000000000\r\n:25:NL47ASNB0123456789\r\n:28C:1\r\n:60F:C191231EUR100,00\r\n"
       ":61:200101    D65,00NOVBNL20INGB9999999999\r\n:86:NL20INGB9999999999 Energie BV\r\n"
       ":61:200102    C100,00NOVBNL91ABNA0417164300\r\n:86:NL91ABNA0417164300 Klant BV\r\n"
       ":62F:C200102EUR135,00\r\n",
       "EUR",
       "100.00",
       "135.00",
       {{"2020-01-01", "65.00", "Debit", "NL20INGB9999999999"}, {"2020-01-02", "100.00", "Credit", "NL91ABNA0417164300"}},
       "Energie BV"},
      {"a German account wrapped onto the next line",
       "umsatz2.sta",
       "",
       ":20:STARTUMS\r\n:25:DE89370400440532013000\r\n:28C:1\r\n:60F:C200101EUR100,00\r\n"
       ":61:2001020102D65,00NMSCNONREF\r\n:86:105?00SEPA-BASISLASTSCHRIFT?20EREF+4711?30BYLADEM1001?31084756\r\n"
       "4700?32Stadtwerke Muenchen\r\n:62F:C200102EUR35,00\r\n",
       "EUR",
       "100.00",
       "35.00",
       {{"2020-01-02", "65.00", "Debit", "0847564700"}},
       "Stadtwerke Muenchen"},
      {"Rabobank's export: a header, signed amounts, Windows-1252",
       "rabo.csv",
       "format=csv_rabo&account_iban=NL11RABO0104955555",
       bank::testing::rabo_header("\xEB") +
           "\"NL11RABO0104955555\",\"EUR\",\"RABONL2U\",\"000000000000007213\",\"2024-03-15\",\"2024-03-15\",\"-337,49\","
       "\"+662,51\",\"NL20INGB0001234567\",\"Caf\xE9 Noord\",\"\",\"\",\"INGBNL2A\",\"ei\",\"\",\"\",\"\",\"\",\"\","
       "\"Huur maart\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
       "\"NL11RABO0104955555\",\"EUR\",\"RABONL2U\",\"000000000000007214\",\"2024-03-16\",\"2024-03-16\",\"+50,00\","
       "\"+712,51\",\"NL91ABNA0417164300\",\"Klant BV\",\"\",\"\",\"ABNANL2A\",\"cb\",\"\",\"\",\"\",\"\","
       "\"RF18539007547034\",\"Factuur 7\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n",
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2024-03-15", "337.49", "Debit", "NL20INGB0001234567"}, {"2024-03-16", "50.00", "Credit", "NL91ABNA0417164300"}},
       "Café Noord"},
      {"KNAB's export with a title line",
       "knab.csv",
       "format=csv_knab",
       bank::testing::kKnabExport,
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2024-03-15", "250.00", "Credit", "NL20INGB0001234567"}, {"2024-03-16", "19.99", "Debit", "NL91ABNA0417164300"}},
       "Klant BV"},
      {"bunq's export in Dutch",
       "bunq.csv",
       "format=csv_bunq",
       "\"Datum\";\"Bedrag\";\"Rekening\";\"Tegenrekening\";\"Naam\";\"Omschrijving\"\n"
       "\"2018-03-15\";\"-9,95\";\"NL01BUNQ2025123456\";\"NL20INGB0001234567\";\"Cafe Noord\";\"invoice 410408\"\n",
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2018-03-15", "9.95", "Debit", "NL20INGB0001234567"}},
       "Cafe Noord"},
      {"ASN's export without a header",
       "asn.csv",
       "format=csv_asn",
       "15-03-2024,NL01ASNB0000000001,NL20INGB0001234567,Jansen BV,Dorpsstraat 1,1234 AB,Ergens,EUR,1000.00,EUR,"
       "-12.50,15-03-2024,15-03-2024,8810,IOB,123456789,,Factuur 12,1,\n",
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2024-03-15", "12.50", "Debit", "NL20INGB0001234567"}},
       "Jansen BV"},
      {"ING's older export with dates day first",
       "ing-2009.csv",
       "format=csv_ing",
       "\"Datum\",\"Naam / Omschrijving\",\"Rekening\",\"Tegenrekening\",\"Code\",\"Af Bij\",\"Bedrag (EUR)\","
       "\"MutatieSoort\",\"Mededelingen\"\r\n"
       "\"02-02-2009\",\"Klant BV\",\"1234567\",\"7654321\",\"GT\",\"Bij\",\"100,00\",\"Internetbankieren\",\"Nota 9\"\r\n",
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2009-02-02", "100.00", "Credit", "7654321"}},
       "Klant BV"},
      {"a Swiss CAMT.053 whose dates carry their zone",
       "zone.xml",
       "",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.04\"><BkToCstmrStmt>"
       "<GrpHdr><MsgId>M</MsgId></GrpHdr><Stmt><Acct><Id><IBAN>CH9300762011623852957</IBAN></Id></Acct>"
       "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">100.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>"
       "</Bal><Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">125.00</Amt>"
       "<CdtDbtInd>CRDT</CdtDbtInd></Bal>"
       "<Ntry><Amt Ccy=\"EUR\">25.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2017-04-01+02:00</Dt></BookgDt>"
       "<ValDt><Dt>2017-04-01+02:00</Dt></ValDt><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Kunde AG</Nm></Dbtr>"
       "<DbtrAcct><Id><IBAN>CH5604835012345678009</IBAN></Id></DbtrAcct></RltdPties>"
       "<RmtInf><Ustrd>Rechnung 5</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry></Stmt></BkToCstmrStmt></Document>",
       "EUR",
       "100.00",
       "125.00",
       {{"2017-04-01", "25.00", "Credit", "CH5604835012345678009"}},
       "Kunde AG"},
      {"a Polish bank's German layout, an IBAN wrapped after a line's trailing blank",
       "pl.sta",
       "",
       ":20:STARTUMS\r\n:25:PL61109010140000071219812874\r\n:28C:1\r\n:60F:C240301EUR100,00\r\n"
       ":61:2403040304C250,00NTRFNONREF\r\n"
       ":86:020?00PRZELEW?20Faktura 12/2024?3010600076?3108106000760000777777777777?32Hurtownia Kowalski"
       "?38PL081060007600007777777 \r\n77777 \r\n:62F:C240304EUR350,00\r\n",
       "EUR",
       "100.00",
       "350.00",
       {{"2024-03-04", "250.00", "Credit", "PL08106000760000777777777777"}},
       "Hurtownia Kowalski"},
      {"amounts of fewer and more places than the euro's, IBANs in groups of four",
       "places.sta",
       "",
       ":20:940S240305\r\n:25:NL69INGB0001234567\r\n:28C:2\r\n:60F:C240304EUR100,\r\n"
       ":61:240305C12,5NTRFNONREF\r\n"
       ":86:/TRTP/SEPA OVERBOEKING/IBAN/NL91 ABNA 0417 1643 00/BIC/ABNANL2A/NAME/Klant BV/REMI/Factuur 5\r\n"
       ":61:240305D2,500NTRFNONREF\r\n:86:/IBAN/NL20 INGB 0001 2345 67/NAME/Bakker/REMI/Brood\r\n"
       ":62F:C240305EUR110,\r\n",
       "EUR",
       "100.00",
       "110.00",
       {{"2024-03-05", "12.50", "Credit", "NL91ABNA0417164300"}, {"2024-03-05", "2.50", "Debit", "NL20INGB0001234567"}},
       "Klant BV"},
      {"bunq's export in English saved with a byte-order mark",
       "bunq-bom.csv",
       "format=csv_bunq",
       "\xEF\xBB\xBF\"Date\",\"Interest Date\",\"Amount\",\"Account\",\"Counterparty\",\"Name\",\"Description\"\n"
       "\"2019-03-15\",\"2019-03-15\",\"-9.95\",\"NL01BUNQ2025123456\",\"NL20INGB0001234567\",\"Cloudflare\","
       "\"CLOUDFLARE invoice 410408\"\n",
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2019-03-15", "9.95", "Debit", "NL20INGB0001234567"}},
       "Cloudflare"},
      {"ING's export with a byte-order mark and the bank's own debit marks",
       "ing-bom.csv",
       "format=csv_ing&account_iban=NL69INGB0001234567",
       "\xEF\xBB\xBF" + kIngHeader +
           "\"20240311\";\"Energie BV\";\"NL69INGB0001234567\";\"NL91ABNA0417164300\";\"IC\";\"af\";\"80,00\";"
           "\"Incasso\";\"Termijn maart\"\r\n"
           "\"20240312\";\"Verhuur BV\";\"NL69INGB0001234567\";\"NL20INGB0001234567\";\"GT\";\"Debet\";\"950,00\";"
           "\"Online bankieren\";\"Huur maart\"\r\n"
           "\"20240313\";\"Klant BV\";\"NL69INGB0001234567\";\"NL20RABO0300000001\";\"OV\";\"Bij\";\"1250,00\";"
           "\"Overschrijving\";\"Factuur 11\"\r\n",
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2024-03-11", "80.00", "Debit", "NL91ABNA0417164300"},
        {"2024-03-12", "950.00", "Debit", "NL20INGB0001234567"},
        {"2024-03-13", "1250.00", "Credit", "NL20RABO0300000001"}},
       "Energie BV"},
      {"KNAB's export marked Debet",
       "knab-debet.csv",
       "format=csv_knab",
       "Rekeningnummer;Transactiedatum;Valutacode;CreditDebet;Bedrag;Tegenrekeningnummer;Tegenrekeninghouder;"
       "Omschrijving\r\n"
       "\"NL12KNAB0123456789\";\"18-03-2024\";\"EUR\";\"Debet\";\"42,00\";\"NL91ABNA0417164300\";\"Telefoon BV\";"
       "\"Abonnement april\"\r\n",
       "EUR",
       std::nullopt,
       std::nullopt,
       {{"2024-03-18", "42.00", "Debit", "NL91ABNA0417164300"}},
       "Telefoon BV"},
      {"a CAMT.053 in yen, which has no decimals", "yen.xml", "", kCamtInYen, "JPY", "5000", "4000",
       {{"2024-03-06", "1000", "Debit", "NL20INGB0001234567"}}, "Tokyo Trading KK"},
      {"a Polish bank's MT942 in zloty, named only by its floor limit, its transaction codes after :61:",
       "mt942.sta",
       "",
       ":20:MT942\r\n:25:PL61109010140000071219812874\r\n:28C:1\r\n:34F:PLN0,\r\n:13D:1701201200+0100\r\n"
       ":61:1701190119CN150,00S911NONREF//MB170119012058\r\n911-TRANSAKCJA IPH\r\n"
       ":86:911?00PRZELEW?20Faktura 3?32JAN NOWAK?38PL08106000760000777777777777\r\n"
       ":61:1701200120DN40,50S073NONREF//MB170120000001\r\n073-PRZELEW WYCHODZACY\r\n"
       ":86:073?00PRZELEW?20Czynsz?32HURTOWNIA KOWALSKI?38PL3610500099763456789012345678\r\n"
       ":90D:1PLN40,50\r\n:90C:1PLN150,00\r\n-\r\n",
       "PLN",
       std::nullopt,
       std::nullopt,
       {{"2017-01-19", "150.00", "Credit", "PL08106000760000777777777777"},
        {"2017-01-20", "40.50", "Debit", "PL3610500099763456789012345678"}},
       "JAN NOWAK"},
  };
  return list;
}

// The rates into euros of the shapes' other currencies, from 2013-11-01 on.
const std::map<std::string, std::string> kRates = {{"CHF", "0.90"}, {"JPY", "0.0062"}, {"PLN", "0.23"}};

// Adds to the company the rates that lines in francs, yen and zloty need, an upload that takes a
// StatementShape, and two readers that give database rows back as one text each. Comparing such
// texts checks amount, side and currency together, decimals included.
class BankStatementShapes : public BankNewCompany {
 protected:
  BankStatementShapes() {
    // The date of the rates has to stay between two others: the first shape in francs has a line
    // of 2013-12-01 and needs a rate by then, while
    // AForeignLineWithoutARateIsRefusedAndStaysStaged relies on there being none yet for
    // 2013-10-15. The shapes from before 2013-11-01 are in euros and need no rate.
    for (const auto& [currency, rate] : kRates) {
      storage::execute(*db.storage.acquire(),
                       "INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES (?1, 'EUR', ?2, "
                       "'2013-11-01')",
                       currency, rate);
    }
  }

  // `query` holds further parameters without a leading "&", such as
  // "format=csv_ing&account_iban=...", which follow company_id. When it is empty the request names
  // no format, and the server has to find it from the content.
  HttpResponse upload_to_klant(const StatementShape& shape) const {
    HeaderList headers = as("boss");
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
    return client().send("POST", "/api/v1/bank/parse?company_id=klant" + (shape.query.empty() ? "" : "&" + shape.query),
                         headers, bank_form({{shape.filename, shape.content}}));
  }

  // "date amount side currency base" of each booked line on the bank's account, in booking order.
  std::vector<std::string> bank_lines() const {
    std::vector<std::string> lines;
    // The join yields the lines of a transaction, and the filter on account 1100 keeps the bank's
    // side and drops the counter account's. In SQL a NULL makes the whole concatenation NULL, so
    // base_amount, which a line in euros leaves empty, is replaced by "-"; without that there
    // would be no text to dereference in the callback.
    storage::query(*db.storage.acquire(),
                   "SELECT tl.effective_date || ' ' || tl.amount || ' ' || tl.debit_credit || ' ' || t.currency || "
                   "' ' || COALESCE(tl.base_amount, '-') FROM transactions t JOIN transaction_lines tl ON "
                   "tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE t.company_id = 'klant' AND "
                   "tl.account_id = '1100' ORDER BY t.id",
                   [&](const storage::Row& row) { lines.push_back(*row.text_at(0)); });
    return lines;
  }

  // "date amount side counterparty-account currency" of each line staged after the line `after`.
  std::vector<std::string> staged_after(std::int64_t after) const {
    std::vector<std::string> lines;
    // Ids grow with each staged line, so `id > ?1` picks the lines of the latest upload when
    // `after` is the highest id from before it. An `after` of 0 gives what the company has staged
    // in total. A line without a counterparty account gives "-", as in ShapeLine.
    storage::query(*db.storage.acquire(),
                   "SELECT statement_date || ' ' || amount || ' ' || debit_credit || ' ' || "
                   "COALESCE(counterparty_iban, '-') || ' ' || currency FROM bank_staging_lines WHERE company_id = "
                   "'klant' AND id > ?1 ORDER BY id",
                   [&](const storage::Row& row) { lines.push_back(*row.text_at(0)); }, after);
    return lines;
  }
};

// Each shape goes the whole way: upload, check of the staged rows, check of the answer, booking of
// the entries, check of the bank's lines. The expected texts are put together from the shape and
// not from the answer, except for the description, which the shape does not hold.
TEST_F(BankStatementShapes, EachIsReadAndBookedAsTheFileSays) {
  std::size_t booked_lines = 0;
  for (const StatementShape& shape : shapes()) {
    booked_lines += shape.lines.size();
    SCOPED_TRACE(shape.name);
    // Taken before the upload, as the mark from which staged_after reads. MAX over an empty table
    // is NULL, which COALESCE turns into 0 for the first shape.
    const std::int64_t last_staged = count("SELECT COALESCE(MAX(id), 0) FROM bank_staging_lines");
    const HttpResponse reply = upload_to_klant(shape);
    // A failed ASSERT leaves the test at once, so later shapes are not tried; the EXPECTs let the
    // loop go on. SCOPED_TRACE puts the shape's name beside either kind of failure.
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::vector<std::string> staged;
    for (const ShapeLine& line : shape.lines) {
      staged.push_back(line.date + " " + line.amount + " " + line.credit_debit + " " + line.iban + " " +
                       shape.currency);
    }
    EXPECT_EQ(staged_after(last_staged), staged);
    const Json statement = body_of(reply)["statements"][0];
    EXPECT_EQ(statement["currency"], shape.currency);
    // A file without balances (a CSV export) is answered with balances of 0.
    EXPECT_EQ(statement["opening_balance"], shape.opening.value_or("0"));
    EXPECT_EQ(statement["closing_balance"], shape.closing.value_or("0"));
    const Json& entries = statement["entries"];
    // Has to be an ASSERT: the code below indexes `entries` by the shape's lines, and a const Json
    // must not be read past its end.
    ASSERT_EQ(entries.size(), shape.lines.size());
    EXPECT_EQ(entries[0]["counterparty_name"], *shape.counterparty_name);

    Json book = Json::array();
    // The running balance starts at the file's opening balance, or at 0 for a file without one,
    // where the result is not compared with anything.
    core::Decimal balance = core::Decimal::parse(shape.opening.value_or("0"));
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < shape.lines.size(); ++i) {
      const ShapeLine& line = shape.lines[i];
      const Json& entry = entries[i];
      EXPECT_EQ(entry["date"], line.date);
      EXPECT_EQ(entry["amount"], line.amount);
      EXPECT_EQ(entry["credit_debit"], line.credit_debit);
      // A default Json is null, so "-" expects the member to be null and not an empty text.
      EXPECT_EQ(entry["counterparty_iban"], line.iban == "-" ? Json() : Json(line.iban));
      const core::Decimal amount = core::Decimal::parse(line.amount);
      const bool in = line.credit_debit == "Credit";
      balance = in ? balance + amount : balance - amount;
      // Money in is booked against 8000 and money out against 4000. The description is passed back
      // as the answer gave it. No currency is sent, so the one that bank_lines reads back cannot
      // have come from this request.
      book.push_back({{"date", line.date},
                      {"amount", line.amount},
                      {"credit_debit", line.credit_debit},
                      {"description", entry["description"]},
                      {"counter_account_id", in ? "8000" : "4000"}});
      // Money in is a debit on the bank's account; francs and yen are booked as such at the day's rate.
      const std::string base =
          shape.currency == "EUR"
              ? "-"
              : (amount * core::Decimal::parse(kRates.at(shape.currency))).with_scale(2).to_string();
      // For the MT940 in francs this gives "2013-12-01 250.00 Debit CHF 225.00": the line keeps
      // its 250.00 francs, and the base amount is 250.00 x 0.90 in euros with two decimals. The
      // yen entry keeps 1000 and has 1000 x 0.0062 = 6.20 as its base. A line in euros ends in
      // "-".
      expected.push_back(line.date + " " + line.amount + " " + (in ? "Debit" : "Credit") + " " + shape.currency + " " +
                         base);
    }
    // Both sides come from the shape, so this guards the test data itself. For the Rabobank file,
    // 1000.00 - 25.00 + 100.00 + 50.00 is 1125.00, its closing balance. A wrong sign or amount in
    // a new shape shows up here.
    if (shape.closing) {
      EXPECT_EQ(balance, core::Decimal::parse(*shape.closing));
    }

    // The lines booked for earlier shapes stay in the database, so the state before this booking
    // is kept to tell the new lines from the old.
    const std::vector<std::string> before = bank_lines();
    const HttpResponse booked = send("POST", "/api/v1/bank/book?company_id=klant",
                                     {{"company_id", "klant"},
                                      {"journal_id", "BANK"},
                                      {"bank_account_id", "1100"},
                                      {"fiscal_year", std::stoi(shape.lines[0].date.substr(0, 4))},
                                      {"entries", book}});
    EXPECT_EQ(booked.body, R"({"status":"booked","count":)" + std::to_string(shape.lines.size()) + "}");
    const std::vector<std::string> after = bank_lines();
    // Guards the range below: with fewer lines than before, begin() + before.size() would point
    // past the end of `after`. Since bank_lines sorts by transaction id, the new lines come after
    // the old ones and the tail is exactly this booking.
    ASSERT_EQ(after.size(), before.size() + expected.size());
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
              expected);
  }
  // Checked after the loop over the shapes together: no staged line may be left unbooked, and the
  // number booked has to be the sum of the shapes' lines. A booking that marked the wrong staged
  // line, or too few, would show in one of the two counts.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = 'klant' AND status <> 'booked'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = 'klant' AND status = 'booked'"),
            static_cast<std::int64_t>(booked_lines));
}

// A line in francs dated before any rate of francs is refused naming the currency, date and entry,
// and nothing is booked: it stays staged for a booking once the rate is there.
TEST_F(BankStatementShapes, AForeignLineWithoutARateIsRefusedAndStaysStaged) {
  // The line is dated 2013-10-15, about two weeks before the fixture's rate of 2013-11-01. The
  // upload itself has to succeed, since a rate is needed only once the line is booked.
  const StatementShape shape{"francs before the first rate", "vroeg.sta", "",
                             ":20:CHF1310\r\n:25:CH9300762011623852957\r\n:28C:1\r\n:60F:C131014CHF0,\r\n"
                             ":61:1310151015C40,00NTRFNONREF\r\n:86:/NAME/Kunde AG/REMI/Rechnung 9\r\n"
                             ":62F:C131015CHF40,00\r\n",
                             "CHF", "0.00", "40.00", {{"2013-10-15", "40.00", "Credit", "-"}}, "Kunde AG"};
  const HttpResponse reply = upload_to_klant(shape);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json entry = body_of(reply)["statements"][0]["entries"][0];
  // Json::array makes the list of one entry an array whatever the braces around the object would
  // be taken for otherwise.
  const Json book = Json::array({{{"date", "2013-10-15"},
                                  {"amount", "40.00"},
                                  {"credit_debit", "Credit"},
                                  {"description", entry["description"]},
                                  {"counter_account_id", "8000"}}});
  const HttpResponse booked = send("POST", "/api/v1/bank/book?company_id=klant",
                                   {{"company_id", "klant"},
                                    {"journal_id", "BANK"},
                                    {"bank_account_id", "1100"},
                                    {"fiscal_year", 2013},
                                    {"entries", book}});
  EXPECT_EQ(booked.status, 400) << booked.body;
  EXPECT_EQ(body_of(booked).value("error_key", ""), "error.currency.rate_not_found") << booked.body;
  // "entry" is the position in the request's entries counted from 0, so the only entry sent is 0.
  // The braces are a list of pairs that each start with a text, which Json reads as an object.
  EXPECT_EQ(body_of(booked)["error_params"], Json({{"currency", "CHF"}, {"date", "2013-10-15"}, {"entry", 0}})) << booked.body;
  // The refusal comes before anything is written for the entry: the bank's account has no line at
  // all, and the one staged line has not changed to booked.
  EXPECT_TRUE(bank_lines().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = 'klant' AND status <> 'booked'"), 1);
}

// A statement whose balances are in yen with an entry written in euros: the entry reads with its
// cents, is staged in euros and booked as euros, never as yen.
TEST_F(BankStatementShapes, AnEntryInAnotherCurrencyThanItsStatementKeepsItsOwn) {
  std::string content = kCamtInYen;
  // Cuts the account's own currency, a piece of 14 characters, out of a copy. The yen is then
  // named only by the balances, and the statement still has to read as JPY.
  content.replace(content.find("<Ccy>JPY</Ccy>"), 14, "");
  const std::string yen = "<Amt Ccy=\"JPY\">1000.00</Amt>";
  // The new amount has cents on purpose. Measured by the statement's yen, 8.85 would have two
  // decimals too many and be refused, so it passes only if the entry's own Ccy sets the number of
  // places.
  content.replace(content.find(yen), yen.size(), "<Amt Ccy=\"EUR\">8.85</Amt>");
  // The members left as "" or {} are expectations, which upload_to_klant does not read; this test
  // states its own below.
  const HttpResponse reply = upload_to_klant({"euros in yen", "mixed.xml", "", content, "", {}, {}, {}, {}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json statement = body_of(reply)["statements"][0];
  EXPECT_EQ(statement["currency"], "JPY");
  EXPECT_EQ(statement["entries"][0]["amount"], "8.85");
  // Nothing was staged before in this test's company, so reading from id 0 returns just this
  // upload.
  EXPECT_EQ(staged_after(0), std::vector<std::string>{"2024-03-06 8.85 Debit NL20INGB0001234567 EUR"});

  const HttpResponse booked = send("POST", "/api/v1/bank/book?company_id=klant",
                                   {{"company_id", "klant"},
                                    {"journal_id", "BANK"},
                                    {"bank_account_id", "1100"},
                                    {"fiscal_year", 2024},
                                    {"entries", Json::array({{{"date", "2024-03-06"},
                                                              {"amount", "8.85"},
                                                              {"credit_debit", "Debit"},
                                                              {"description", statement["entries"][0]["description"]},
                                                              {"counter_account_id", "4000"}}})}});
  EXPECT_EQ(booked.body, R"({"status":"booked","count":1})");
  // The closing "-" says that no base amount is stored, as for other lines in euros. A line taken
  // for yen would carry JPY and a converted amount here. The side is Credit because money out
  // lowers the bank's account.
  EXPECT_EQ(bank_lines(), std::vector<std::string>{"2024-03-06 8.85 Credit EUR -"});
}

// An MT940 statement of a good line and then one whose mark and amount are `second`.
std::string mt940_with_second_amount(const std::string& second) {
  return ":20:P1\r\n:25:NL69INGB0001234567\r\n:28C:3\r\n:60F:C240104EUR0,\r\n:61:240105C5,00NTRFNONREF\r\n"
         ":86:/NAME/Klant BV\r\n:61:240105" +
         second + "NTRFNONREF\r\n:86:/NAME/Bakker\r\n:62F:C240105EUR0,\r\n";
}

// The document with its first entry amount `from` written as `to`.
std::string with_amount(std::string document, const std::string& from, const std::string& to) {
  // The ">" in front keeps 100.00 from matching inside 1000.00, and the DBIT behind picks the
  // entry, as the balances are marked CRDT. The + 1 steps over the ">", so only the digits are
  // replaced. `from` has to be the entry's amount as the document writes it. The document is taken
  // by value, so the shared constants stay as they are.
  const std::string amount = ">" + from + "</Amt><CdtDbtInd>DBIT";
  return document.replace(document.find(amount) + 1, from.size(), to);
}

// The refusals say where: the statement and line of an MT940, the profile and header or the line
// of a CSV, the statement and entry or balance of a CAMT.053, and that a file holds no statement
// at all. Nothing is staged.
TEST_F(BankStatementShapes, RefusalsSayWhereAndWhy) {
  // `expected` is the complete error text, so a change to the wording of a refusal has to be made
  // here too.
  struct Case {
    std::string name, filename, query, content, expected;
  };
  const std::vector<Case> cases = {
      {"a :61: line that does not read", "a.sta", "",
       ":20:STARTUMS\r\n:25:DE12500105170648489890\r\n:28C:00026/1\r\n:60F:C070903EUR1000,00\r\n"
       ":61:0709040904CRX300,NTRF\r\n",
       "Statement STARTUMS (:28C: 00026/1), line 5: Invalid amount '': Invalid decimal: empty"},
      {"ING's layout read as another bank's", "ing.csv", "format=csv_triodos",
       "\"Datum\";\"Naam\";\"Bedrag\"\r\n\"20150224\";\"Albert Heijn\";\"42,81\"\r\n",
       "The header line \"\"Datum\";\"Naam\";\"Bedrag\"\" does not fit the bank profile \"triodos\", which reads 8 "
       "columns separated by \",\" or \";\""},
      {"a line after a {4: of its own", "ing.sta", "",
       "{1:F01INGBNL2ABXXX0000000000}\r\n{2:I940INGBNL2AXXXN}\r\n{4:\r\n:20:P083\r\n:25:NL20INGB0001234567\r\n"
       ":28C:1\r\n:60F:C230101EUR1,00\r\n:61:230102C1\r\n-}\r\n",
       "Statement P083 (:28C: 1), line 8: MT940 :61: line too short: 230102C1"},
      {"a huge cell", "groot.csv", "format=csv",
       "date,amount,description\n2024-03-01," + std::string(8u << 20, '7') + "x,Huur\n",
       "Line 2: invalid amount '" + std::string(100, '7') + "…': Invalid decimal: too many digits"},
      {"a letter", "brief.txt", "", "Geachte heer,\r\nHierbij onze nieuwsbrief van maart.\r\n",
       "No statement found in the file: tried CAMT.053, MT940 and CSV. The header line \"Geachte heer,\" does not fit "
       "the generic CSV layout, which reads 3 columns separated by \",\" or \";\""},
      // A statement line's amount is unsigned beside its mark, and has no more decimals than its
      // currency: the first such line refuses the file, after good ones too.
      {"a signed :61: amount", "min.sta", "", mt940_with_second_amount("C-12,50"),
       "Statement P1 (:28C: 3), line 7: Invalid amount '-12.50': a sign beside the debit/credit mark"},
      {"a :61: amount finer than the euro's", "fijn.sta", "", mt940_with_second_amount("C12,345"),
       "Statement P1 (:28C: 3), line 7: Invalid amount '12.345': more decimals than EUR has (2)"},
      {"a signed CAMT.053 amount", "min.xml", "", with_amount(kCamtInFrancs, "100.00", "-12.50"),
       "Invalid amount '-12.50': a sign beside the debit/credit mark"},
      {"a CAMT.053 amount finer than the franc's", "fijn.xml", "", with_amount(kCamtInFrancs, "100.00", "12.345"),
       "Invalid amount '12.345': more decimals than CHF has (2)"},
      {"a yen amount with decimals", "yen.xml", "", with_amount(kCamtInYen, "1000.00", "1000.5"),
       "Invalid amount '1000.5': more decimals than JPY has (0)"},
      {"a signed amount under ING's mark", "ing.csv", "format=csv_ing",
       kIngHeader + "\"20240311\";\"Energie BV\";\"\";\"\";\"IC\";\"Af\";\"80,00\";\"\";\"Termijn\"\r\n"
                    "\"20240312\";\"Verhuur BV\";\"\";\"\";\"GT\";\"Af\";\"-950,00\";\"\";\"Huur\"\r\n",
       "Line 3: invalid amount '-950,00': a sign beside the debit/credit mark"},
      {"a CSV amount finer than the euro's", "fijn.csv", "format=csv",
       "date,amount,description\n2024-03-01,1.00,a\n2024-03-02,-12.345,b\n",
       "Line 3: invalid amount '-12.345': more decimals than EUR has (2)"},
      {"a CAMT.053 direction in lower case", "klein.xml", "",
       [] {
         std::string text = kCamtInFrancs;
         // The search text runs on into BookgDt to land on the entry's mark, but only its first 27
         // characters, the CdtDbtInd element itself, are replaced. replace() returns a reference
         // to the local `text`; the lambda returns a string by value, so a copy leaves it.
         return text.replace(text.find("<CdtDbtInd>DBIT</CdtDbtInd><BookgDt>"), 27, "<CdtDbtInd>dbit</CdtDbtInd>");
       }(),
       "Statement 1, entry 1: CdtDbtInd 'dbit' is neither CRDT nor DBIT"},
      {"a CAMT.053 balance marked in lower case", "saldo.xml", "",
       [] {
         std::string text = kCamtInFrancs;
         // Here the first CRDT in the document is wanted, which belongs to the OPBD balance; that
         // is why the message names balance 1. The replaced element has the same 27 characters as
         // its replacement.
         return text.replace(text.find("<CdtDbtInd>CRDT</CdtDbtInd>"), 27, "<CdtDbtInd>dbit</CdtDbtInd>");
       }(),
       "Statement 1, balance 1 (OPBD): CdtDbtInd 'dbit' is neither CRDT nor DBIT"},
      {"a CSV line of a two-digit year", "jaar.csv", "format=csv",
       "date,amount,description\n2024-03-01,1.00,a\n26-03-05,2.00,b\n",
       "Line 3: invalid date '26-03-05': the books hold the years 1900 to 2199"},
      {"a camt.054 notification", "melding.xml", "",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.02\">"
       "<BkToCstmrDbtCdtNtfctn><GrpHdr><MsgId>N1</MsgId></GrpHdr><Ntfctn><Id>N1</Id><Acct><Id><IBAN>"
       "CH9300762011623852957</IBAN></Id></Acct></Ntfctn></BkToCstmrDbtCdtNtfctn></Document>",
       "CAMT.053 parse error: missing field `BkToCstmrStmt`: the file is a camt.054 debit/credit notification "
       "(BkToCstmrDbtCdtNtfctn), not a statement; only statements (camt.053) are read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the name, filename, query and content are filled in; a refused file has no lines or
    // balances to compare. The checks in this loop are EXPECTs, so one wrong message does not hide
    // those of the cases after it.
    const HttpResponse reply = upload_to_klant({c.name, c.filename, c.query, c.content, "", {}, {}, {}, {}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(body_of(reply).value("error", ""), c.expected);
  }
  // One count after the loop covers the cases together. Several files have a good line before the
  // bad one, such as the 5,00 in mt940_with_second_amount, so a count of 0 shows that a refused
  // file leaves none of its lines behind, not even those read before the error.
  EXPECT_EQ(staged("klant"), 0);
}

}  // namespace
}  // namespace brevanto::testing
