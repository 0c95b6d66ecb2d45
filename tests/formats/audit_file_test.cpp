// Small XAF 3.2 and CLAIR audit files read into their records, and their refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/clair/model.h"
#include "formats/xaf/model.h"
#include "formats/xml/record.h"

namespace brevanto::formats {
namespace {

// Reads one small audit file per format into records, then edits those two texts to see what each
// reader accepts and how it words a refusal. The helpers find the piece to edit by its exact text
// and change its first occurrence, so spelling, spacing and line breaks in the fixtures matter to
// the cases further down. Several oddities are deliberate input for the checks: a signed year, a
// date in another order, a padded number, an empty element and a nil-marked one.
constexpr const char* kXaf = R"(<?xml version="1.0" encoding="UTF-8"?>
<auditfile xmlns="http://www.auditfiles.nl/XAF/3.2" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <header>
    <fiscalYear>+2024</fiscalYear><startDate>2024-01-01</startDate><endDate>31-12-2024</endDate>
    <curCode>EUR</curCode><dateCreated>2025-01-15</dateCreated>
    <softwareDesc>Boekhouding</softwareDesc><softwareVersion>1.0</softwareVersion>
  </header>
  <company>
    <companyName>Bakkerij De Zon</companyName>
    <companyIdent>12345678</companyIdent>
    <taxRegistrationCountry>NL</taxRegistrationCountry><taxRegIdent>NL001234567B01</taxRegIdent>
    <streetAddress><streetname>Markt 3a</streetname><city>Delft</city></streetAddress>
    <postalAddress><streetname>Postbus 9</streetname></postalAddress>
    <customersSuppliers>
      <customerSupplier>
        <custSupID>CUST-001</custSupID><custSupName>Klant BV</custSupName><contact/>
        <bankAccount><bankAccNr>NL20INGB0001234567</bankAccNr></bankAccount>
        <bankAccount><bankAccNr>NL91ABNA0417164300</bankAccNr><bankIdCd>ABNANL2A</bankIdCd></bankAccount>
        <streetAddress/>
        <postalAddress xsi:nil="true"><city>Nergens</city></postalAddress>
      </customerSupplier>
    </customersSuppliers>
    <generalLedger>
      <ledgerAccount><accID>1000</accID><accDesc>Kas</accDesc><accTp>B</accTp></ledgerAccount>
      <ledgerAccount><accID>8000</accID><accDesc>Omzet</accDesc><accTp>ZZ</accTp></ledgerAccount>
    </generalLedger>
    <vatCodes><vatCode><vatID>H</vatID><vatDesc>Hoog</vatDesc><vatToPayAccID/></vatCode></vatCodes>
    <periods>
      <period><periodNumber> 12 </periodNumber><periodDesc>December</periodDesc>
        <startDatePeriod>2024-12-01</startDatePeriod><endDatePeriod>2024-12-31</endDatePeriod><startTimePeriod>00:00</startTimePeriod></period>
    </periods>
    <transactions>
      <linesCount>2</linesCount><totalDebit>121.00</totalDebit><totalCredit>121.00</totalCredit>
      <journal>
        <jrnID>VK</jrnID><jrnTp>S</jrnTp>
        <transaction>
          <nr>A-17</nr><desc>Factuur 17</desc><periodNumber>12</periodNumber><trDt>2024-12-05</trDt>
          <trLine><nr>1</nr><accID>1300</accID><docRef>F17</docRef><effDate>2024-12-05</effDate>
            <amnt>121.00</amnt><amntTp>D</amntTp><custSupID>CUST-001</custSupID><currency><curCode>EUR</curCode></currency></trLine>
          <trLine><amntTp>C</amntTp><nr>-3</nr><accID>8000</accID><effDate>2024-12-05</effDate><amnt>1.234,56</amnt></trLine>
        </transaction>
      </journal>
    </transactions>
  </company>
</auditfile>)";

// The size checks use ASSERT because the lines after them index into the lists or dereference the
// optionals, which must not happen when the reading went wrong.
TEST(XafModel, ReadsASmallAuditFile) {
  const xaf::XafAuditFile file = xaf::read_xaf_audit_file(kXaf);
  // The year and the dates stay as texts, so the plus sign and the day-first order come through
  // unchanged.
  EXPECT_EQ(file.header.fiscal_year, "+2024");
  EXPECT_EQ(file.header.end_date, "31-12-2024");
  const xaf::XafCompany& c = file.company;
  EXPECT_EQ(c.company_ident, "12345678");
  ASSERT_EQ(c.street_addresses.size(), 1u);
  EXPECT_EQ(c.street_addresses[0].streetname, "Markt 3a");
  // The company's address has a street and a city but no postal code, and an absent optional
  // member is nullopt, not an empty text.
  EXPECT_EQ(c.street_addresses[0].postal_code, std::nullopt);
  ASSERT_TRUE(c.customers_suppliers);
  ASSERT_EQ(c.customers_suppliers->customer_suppliers.size(), 1u);
  const xaf::XafCustomerSupplier& relation = c.customers_suppliers->customer_suppliers[0];
  // An empty element and an absent one are told apart: <contact/> gives an empty text, while the
  // e-mail element that is not there gives nullopt.
  EXPECT_EQ(relation.contact, "");
  EXPECT_EQ(relation.e_mail, std::nullopt);
  ASSERT_EQ(relation.bank_accounts.size(), 2u);
  EXPECT_EQ(relation.bank_accounts[1].bank_id_cd, "ABNANL2A");
  // The empty <streetAddress/> still counts as one address, with none of its members set.
  ASSERT_EQ(relation.street_addresses.size(), 1u);
  EXPECT_EQ(relation.street_addresses[0].city, std::nullopt);
  // The nil mark outweighs the content: the city inside this element does not bring the address
  // back.
  EXPECT_TRUE(relation.postal_addresses.empty());  // nil-marked
  ASSERT_TRUE(c.general_ledger);
  ASSERT_EQ(c.general_ledger->ledger_accounts.size(), 2u);
  // An account type is not checked against a list of known ones, so ZZ passes through the reader.
  EXPECT_EQ(c.general_ledger->ledger_accounts[1].acc_tp, "ZZ");
  ASSERT_TRUE(c.vat_codes);
  ASSERT_EQ(c.vat_codes->vat_codes.size(), 1u);
  EXPECT_EQ(c.vat_codes->vat_codes[0].vat_to_pay_acc_id, "");
  EXPECT_EQ(c.vat_codes->vat_codes[0].vat_to_claim_acc_id, std::nullopt);
  ASSERT_TRUE(c.periods);
  ASSERT_EQ(c.periods->periods.size(), 1u);
  // Unlike the year, this is read as a number, and the spaces around 12 in the fixture do not
  // disturb it.
  EXPECT_EQ(c.periods->periods[0].period_number, 12);
  EXPECT_FALSE(c.opening_balance);
  ASSERT_TRUE(c.transactions);
  EXPECT_EQ(c.transactions->lines_count, 2);
  ASSERT_EQ(c.transactions->journals.size(), 1u);
  const xaf::XafJournal& journal = c.transactions->journals[0];
  // The journal has no description element, yet this gives an empty text and not nullopt. Whether
  // absence can still be seen depends on the member, as doc_ref further down shows.
  EXPECT_EQ(journal.desc, "");
  ASSERT_EQ(journal.transactions.size(), 1u);
  const xaf::XafTransaction& tx = journal.transactions[0];
  EXPECT_EQ(tx.nr, "A-17");
  ASSERT_EQ(tx.tr_lines.size(), 2u);
  EXPECT_EQ(tx.tr_lines[0].doc_ref, "F17");
  EXPECT_EQ(tx.tr_lines[0].cust_sup_id, "CUST-001");
  // This line writes amntTp before nr and accID, so the members of a record may come in any order.
  // The number is a text and keeps its minus sign.
  EXPECT_EQ(tx.tr_lines[1].nr, "-3");
  // The reader does not interpret amounts; the Dutch notation arrives as written, and making a
  // number of it is left to the caller.
  EXPECT_EQ(tx.tr_lines[1].amnt, "1.234,56");
  EXPECT_EQ(tx.tr_lines[1].desc, "");
  EXPECT_EQ(tx.tr_lines[1].doc_ref, std::nullopt);
}

// Turns a refusal into its message so that a table can compare it. A document that is accepted
// gives "read", which equals none of the expected messages and so fails its row. The reader is a
// parameter because both formats share this helper.
template <class Read>
std::string failure(Read read, const std::string& document) {
  try {
    read(document);
    return "read";
  } catch (const xml::XmlError& e) {
    return e.what();
  }
}

// The document with an element's start and end tag given another name.
std::string renamed(std::string document, const std::string& name, const std::string& to) {
  // Both tags must change together, or the document would no longer be well formed. The tag is
  // searched with its brackets and without attributes, so an element that has attributes is not
  // found.
  for (const std::string& tag : {"<" + name + ">", "</" + name + ">"}) {
    const std::size_t at = document.find(tag);
    EXPECT_NE(at, std::string::npos) << tag;
    // The second character tells the tags apart: "</header>" has a slash there and becomes
    // "</head>", while "<header>" becomes "<head>".
    document.replace(at, tag.size(), tag[1] == '/' ? "</" + to + ">" : "<" + to + ">");
  }
  return document;
}

// The fixture with one piece of it replaced.
std::string xaf_with(const std::string& from, const std::string& to) {
  std::string document = kXaf;
  // When a piece occurs more than once the first one is taken, so callers add enough context to
  // reach a later one, such as "<bankAccount><bankAccNr>NL91" for the second account.
  const std::size_t at = document.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return document.replace(at, from.size(), to);
}

// The fixture with each piece replaced in turn.
std::string xaf_with_all(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::string document = kXaf;
  // Each change works on the result of those before it, so a piece must still be there when its
  // turn comes.
  for (const auto& [from, to] : changes) {
    const std::size_t at = document.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE records the failure but does not stop, and replace would throw std::out_of_range
    // at npos. With this check the other changes are still made.
    if (at != std::string::npos) document.replace(at, from.size(), to);
  }
  return document;
}

// What the format lets a file leave out or repeat, and the numbers it writes as texts.
TEST(XafModel, ReadsWhatTheFormatAllows) {
  // The first closing tag is that of the company's own address, so the second address lands right
  // behind it, and neighbours of the same name form one list.
  const xaf::XafAuditFile repeated = xaf::read_xaf_audit_file(
      xaf_with("</streetAddress>", "</streetAddress><streetAddress><city>Gouda</city></streetAddress>"));
  ASSERT_EQ(repeated.company.street_addresses.size(), 2u);
  EXPECT_EQ(repeated.company.street_addresses[1].city, "Gouda");

  std::vector<std::pair<std::string, std::string>> left_out = {
      {"<softwareDesc>Boekhouding</softwareDesc><softwareVersion>1.0</softwareVersion>", ""},
      {"<companyIdent>12345678</companyIdent>", ""},
      {"<taxRegIdent>NL001234567B01</taxRegIdent>", ""},
  };
  // The closing bracket in the search keeps a section apart from its entries: "<vatCodes>" does
  // not match "<vatCode>". The sections lie side by side, so cutting one leaves the text of the
  // others intact.
  for (const char* section : {"customersSuppliers", "generalLedger", "vatCodes", "periods", "transactions"}) {
    const std::string document = kXaf;
    const std::size_t from = document.find(std::string("<") + section + ">");
    const std::string end = std::string("</") + section + ">";
    // The length runs from the start tag through the end tag. With the start at 100 and
    // "</vatCodes>", 11 characters long, at 180, it is 180 + 11 - 100 = 91.
    left_out.emplace_back(document.substr(from, document.find(end) + end.size() - from), "");
  }
  const xaf::XafAuditFile bare = xaf::read_xaf_audit_file(xaf_with_all(left_out));
  // Texts left out become empty strings, whereas the sections below become empty optionals, so a
  // caller can tell a missing section from one without entries.
  EXPECT_EQ(bare.header.software_desc, "");
  EXPECT_EQ(bare.company.company_ident, "");
  EXPECT_EQ(bare.company.tax_reg_ident, "");
  EXPECT_FALSE(bare.company.customers_suppliers);
  EXPECT_FALSE(bare.company.general_ledger);
  EXPECT_FALSE(bare.company.vat_codes);
  EXPECT_FALSE(bare.company.periods);
  EXPECT_FALSE(bare.company.transactions);

  // The first "<nr>1</nr>" is that of the first line, because the transaction before it is
  // numbered A-17. A line number may therefore hold letters, while the period number may not.
  const xaf::XafAuditFile texts = xaf::read_xaf_audit_file(xaf_with_all({
      {"<jrnTp>S</jrnTp>", "<offsetAccID>1000</offsetAccID>"},
      {"<nr>1</nr>", "<nr>L-a</nr>"},
      {"<custSupName>Klant BV</custSupName>", ""},
      {"<periodDesc>December</periodDesc>", ""},
  }));
  const xaf::XafJournal& journal = texts.company.transactions->journals[0];
  EXPECT_EQ(journal.jrn_tp, "");
  EXPECT_EQ(journal.transactions[0].tr_lines[0].nr, "L-a");
  EXPECT_EQ(texts.company.customers_suppliers->customer_suppliers[0].cust_sup_name, "");
  EXPECT_EQ(texts.company.periods->periods[0].period_desc, "");
}

// The messages are compared in full, so a change in wording or in the order of the reader's checks
// shows up here. Where several members are missing one is named: without vatID and vatDesc it is
// vatID, and for an empty audit file it is the header.
TEST(XafModel, RefusalsNameTheFieldOrKind) {
  // Element names are matched by case, so CompanyName does not stand in for companyName. Entries
  // of a list must be neighbours: any other element between two trLine elements makes the second a
  // duplicate field. Loose text between them is taken as an entry and refused by its kind. The
  // pieces with \n must match the fixture's line break and indentation exactly.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {renamed(kXaf, "header", "head"), "missing field `header`"},
      {renamed(kXaf, "companyName", "CompanyName"), "missing field `companyName`"},
      {xaf_with("<companyIdent>", "<companyName>Tweede</companyName><companyIdent>"), "duplicate field `companyName`"},
      {xaf_with("<fiscalYear>+2024</fiscalYear>", "<fiscalYear>1</fiscalYear><fiscalYear>1</fiscalYear>"),
       "duplicate field `fiscalYear`"},
      {xaf_with("<periodNumber> 12 </periodNumber>", "<periodNumber>13a</periodNumber>"),
       "invalid type: string \"13a\", expected u16"},
      {xaf_with("<linesCount>2</linesCount>", "<linesCount>twee</linesCount>"),
       "invalid type: string \"twee\", expected i64"},
      {xaf_with("<amntTp>C</amntTp>", ""), "missing field `amntTp`"},
      {xaf_with("<accID>1300</accID>", ""), "missing field `accID`"},
      {xaf_with("<amnt>121.00</amnt>", ""), "missing field `amnt`"},
      {xaf_with("<vatDesc>Hoog</vatDesc>", ""), "missing field `vatDesc`"},
      {xaf_with("<vatID>H</vatID><vatDesc>Hoog</vatDesc>", ""), "missing field `vatID`"},
      {xaf_with("</trLine>\n          <trLine>", "</trLine><note>x</note><trLine>"), "duplicate field `trLine`"},
      {xaf_with("</trLine>\n          <trLine>", "</trLine> tekst <trLine>"),
       "invalid type: string \"tekst\", expected struct XafTransactionLine"},
      {xaf_with("<bankAccount><bankAccNr>NL91", "<streetAddress/><bankAccount><bankAccNr>NL91"),
       "duplicate field `bankAccount`"},
      {xaf_with("<desc>Factuur 17</desc>", "<desc>Factuur <b>17</b></desc>"), "unexpected element `b` inside a text value"},
      {"<auditfile/>", "missing field `header`"},
  };
  for (const auto& [document, expected] : cases) {
    // The expected message labels the row, since the whole document would be too long to print.
    EXPECT_EQ(failure(xaf::read_xaf_audit_file, document), expected) << expected;
  }
}

// The company name directly under the root is a decoy for the one in the header. The two lines
// write their members in different orders, and the second has an empty creditAmount besides its
// debit.
constexpr const char* kClair = R"(<?xml version="1.0"?>
<auditfile>
  <companyName>Onder de wortel</companyName>
  <header><companyName>Bakkerij De Zon</companyName><fiscalYear>2024</fiscalYear></header>
  <generalLedger>
    <ledgerAccount><accountID>1000</accountID><accountDesc>Kas</accountDesc><accountType>B</accountType></ledgerAccount>
  </generalLedger>
  <customersSuppliers>
    <customerSupplier><custSupID>C1</custSupID><streetAddress/></customerSupplier>
  </customersSuppliers>
  <transactions>
    <numberEntries>1</numberEntries>
    <journal><journalID>MEM</journalID>
      <transaction><transactionID>1</transactionID>
        <line><creditAmount>10,50</creditAmount><recordID>1</recordID><accountID>1000</accountID></line>
        <line><recordID>2</recordID><accountID>8000</accountID><debitAmount>10,50</debitAmount><creditAmount/></line>
      </transaction>
    </journal>
  </transactions>
</auditfile>)";

// Does for this fixture what xaf_with does for the other, first occurrence included.
std::string clair_with(const std::string& from, const std::string& to) {
  std::string document = kClair;
  const std::size_t at = document.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return document.replace(at, from.size(), to);
}

TEST(ClairModel, ReadsASmallAuditFileAndItsRefusals) {
  const clair::ClairAuditFile file = clair::read_clair_audit_file(kClair);
  // Members are taken from their own parent: the name under the root must not end up in the
  // header.
  EXPECT_EQ(file.header.company_name, "Bakkerij De Zon");
  // Elements this fixture leaves out, such as this one and the account's lead code, are read as
  // empty texts.
  EXPECT_EQ(file.header.product_id, "");
  ASSERT_EQ(file.general_ledger.ledger_accounts.size(), 1u);
  EXPECT_EQ(file.general_ledger.ledger_accounts[0].lead_code, "");
  ASSERT_TRUE(file.customers_suppliers);
  ASSERT_EQ(file.customers_suppliers->customer_suppliers.size(), 1u);
  const clair::ClairCustomerSupplier& relation = file.customers_suppliers->customer_suppliers[0];
  ASSERT_TRUE(relation.street_address);
  // An empty address is present here too, but its missing city is an empty text, where the XAF
  // record gives nullopt.
  EXPECT_EQ(relation.street_address->city, "");
  EXPECT_FALSE(relation.postal_address);
  // at() throws on an empty list, so these two steps need no size check of their own.
  const clair::ClairTransaction& tx = file.transactions.journals.at(0).transactions.at(0);
  ASSERT_EQ(tx.lines.size(), 2u);
  EXPECT_EQ(tx.lines[0].credit_amount, "10,50");
  // The first line has no debitAmount at all and this still gives an empty text, so an absent
  // amount looks the same as an empty one.
  EXPECT_EQ(tx.lines[0].debit_amount, "");
  EXPECT_EQ(tx.lines[1].debit_amount, "10,50");
  EXPECT_EQ(file.transactions.number_entries, "1");

  // The relations section is optional as a whole. The piece spans several lines and has to repeat
  // the fixture's indentation to be found.
  EXPECT_FALSE(clair::read_clair_audit_file(clair_with(
                                                "<customersSuppliers>\n    <customerSupplier><custSupID>C1</custSupID>"
                                                "<streetAddress/></customerSupplier>\n  </customersSuppliers>",
                                                ""))
                   .customers_suppliers);

  // Leaving out recordID and accountID together names recordID, and a lower-case accountid does
  // not count as accountID. As in the other format, an element or loose text between two lines
  // breaks up their list. The empty header placed before the real one is taken as the header, so
  // the refusal is about the second.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {renamed(kClair, "generalLedger", "ledger"), "missing field `generalLedger`"},
      {"<auditfile><generalLedger/></auditfile>", "missing field `header`"},
      {clair_with("<recordID>2</recordID><accountID>8000</accountID>", ""), "missing field `recordID`"},
      {clair_with("<recordID>2</recordID><accountID>8000</accountID>", "<recordID>2</recordID><accountid>8000</accountid>"),
       "missing field `accountID`"},
      {clair_with("<accountType>B</accountType>", ""), "missing field `accountType`"},
      {clair_with("<custSupID>C1</custSupID>", ""), "missing field `custSupID`"},
      {clair_with("</line>\n        <line>", "</line><description/><line>"), "duplicate field `line`"},
      {clair_with("</line>\n        <line>", "</line> 42 <line>"), "invalid type: string \"42\", expected struct ClairTransactionLine"},
      {clair_with("<header>", "<header/><header>"), "duplicate field `header`"},
      {clair_with("<journalID>MEM</journalID>", "<journalID>A</journalID><journalID>B</journalID>"),
       "duplicate field `journalID`"},
  };
  for (const auto& [document, expected] : cases) {
    EXPECT_EQ(failure(clair::read_clair_audit_file, document), expected) << expected;
  }
}

}  // namespace
}  // namespace brevanto::formats
