// CAMT.053 statements read into bank records: balances, the counterparty of each direction,
// the forms of later versions, and the refusals.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bank/camt053.h"
#include "bank/describe.h"
#include "core/clock.h"

namespace brevanto::bank {
namespace {

using testing::decimals_of;
using testing::describe;

// Wraps statements in a complete file. The version only changes the namespace, so a test can show
// that the content decides how a file is read. The xsi prefix is declared because bank files often
// carry it and its declaration has to be dealt with as well.
std::string document(const std::string& statements, const std::string& version = "001.02") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053." + version +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><BkToCstmrStmt><GrpHdr><MsgId>M</MsgId></GrpHdr>" +
         statements + "</BkToCstmrStmt></Document>";
}

// The account comes first, with IBAN, currency and owner, so that a test only writes what follows
// it: balances, entries or a deliberately wrong element.
std::string statement(const std::string& content) {
  return "<Stmt><Acct><Id><IBAN>NL91ABNA0417164300</IBAN></Id><Ccy>EUR</Ccy><Ownr><Nm>Bakkerij De Zon</Nm></Ownr>"
         "</Acct>" + content + "</Stmt>";
}

std::string balance(const std::string& code, const std::string& amount, const std::string& sign = "CRDT") {
  return "<Bal><Tp><CdOrPrtry><Cd>" + code + "</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">" + amount +
         "</Amt><CdtDbtInd>" + sign + "</CdtDbtInd></Bal>";
}

// The date is passed as a whole element, so that a test can give Dt, DtTm or a date that does not
// read. The value date is a day later than the default booking date, so mixing up the two would
// show. The replacements in the tests below search for these exact texts, so changing one here
// breaks them.
std::string entry(const std::string& sign, const std::string& details, const std::string& amount = "250.00",
                  const std::string& date = "<Dt>2024-03-05</Dt>") {
  return "<Ntry><Amt Ccy=\"EUR\">" + amount + "</Amt><CdtDbtInd>" + sign + "</CdtDbtInd><BookgDt>" + date +
         "</BookgDt><ValDt><Dt>2024-03-06</Dt></ValDt><AcctSvcrRef>BANKREF-1</AcctSvcrRef>"
         "<BkTxCd><Domn><Cd>PMNT</Cd></Domn></BkTxCd>" + details + "<AddtlNtryInf>Overboeking</AddtlNtryInf></Ntry>";
}

// Both parties named, with accounts and agents.
const std::string kBothParties =
    "<NtryDtls><TxDtls><RltdPties>"
    "<Dbtr><Nm>Klant BV</Nm></Dbtr><DbtrAcct><Id><IBAN>NL20INGB0001234567</IBAN></Id></DbtrAcct>"
    "<Cdtr><Nm>Bakkerij De Zon</Nm></Cdtr><CdtrAcct><Id><IBAN>NL91ABNA0417164300</IBAN></Id></CdtrAcct>"
    "<DbtrAgt><FinInstnId><BIC>INGBNL2A</BIC></FinInstnId></DbtrAgt>"
    "<CdtrAgt><FinInstnId><BIC>ABNANL2A</BIC></FinInstnId></CdtrAgt>"
    "</RltdPties><RmtInf><Ustrd>Factuur 2024-001</Ustrd>"
    "<Strd><CdtrRefInf><Ref>RF18539007547034</Ref></CdtrRefInf></Strd></RmtInf></TxDtls></NtryDtls>";

// The checked access throws when the file holds no statement, so the test fails with a message
// instead of reading past the end.
BankStatement only_statement(const std::string& text) {
  const BankStatementFile file = parse_camt053(text, decimals_of);
  EXPECT_EQ(file.source_format, SourceFormat::Camt053);
  return file.statements.at(0);
}

// Returns the refusal's text, or "read" when the file is accepted; several tests use that word to
// tell the two outcomes apart. Only DomainError is caught, so an exception of another type fails
// the test.
std::string failure(const std::string& text) {
  try {
    parse_camt053(text, decimals_of);
    return "read";
  } catch (const core::DomainError& e) {
    return testing::import_text(e);
  }
}

TEST(Camt053, TheCounterpartyIsTheOtherSideOfThePayment) {
  const std::string description = "'Factuur 2024-001' ";
  struct Case {
    std::string name, sign, details, expected;
  };
  // On money in the counterparty is the debtor, on money out the creditor. With only the other
  // side named, its name is used after all; but on money out a creditor account without IBAN does
  // not bring in the debtor's IBAN, which is the account's own. The description is the Ustrd text,
  // several joined by a blank, or else AddtlNtryInf. With several TxDtls only the first counts, so
  // the text "twee" of the second does not replace the missing one of the first.
  const std::vector<Case> cases = {
      {"money in", "CRDT", kBothParties,
       "2024-03-05 Credit 250.00 " + description +
           "name=Klant BV iban=NL20INGB0001234567 bic=INGBNL2A ref=RF18539007547034"},
      {"money out", "DBIT", kBothParties,
       "2024-03-05 Debit 250.00 " + description +
           "name=Bakkerij De Zon iban=NL91ABNA0417164300 bic=ABNANL2A ref=RF18539007547034"},
      {"only the creditor named on money in", "CRDT",
       "<NtryDtls><TxDtls><RltdPties><Cdtr><Nm>Leverancier</Nm></Cdtr></RltdPties></TxDtls></NtryDtls>",
       "2024-03-05 Credit 250.00 'Overboeking' name=Leverancier iban=- bic=- ref=-"},
      {"a creditor account without IBAN", "DBIT",
       "<NtryDtls><TxDtls><RltdPties><CdtrAcct><Id><Othr><Id>123</Id></Othr></Id></CdtrAcct>"
       "<DbtrAcct><Id><IBAN>NL91ABNA0417164300</IBAN></Id></DbtrAcct></RltdPties></TxDtls></NtryDtls>",
       "2024-03-05 Debit 250.00 'Overboeking' name=- iban=- bic=- ref=-"},
      {"later versions: Pty, RltdAgts, several Ustrd", "CRDT",
       "<NtryDtls><TxDtls><RltdPties><Dbtr><Pty><Nm>Klant BV</Nm></Pty></Dbtr></RltdPties>"
       "<RltdAgts><DbtrAgt><FinInstnId><BICFI>RABONL2U</BICFI></FinInstnId></DbtrAgt></RltdAgts>"
       "<RmtInf><Ustrd>Factuur 7</Ustrd><Ustrd>periode maart</Ustrd></RmtInf></TxDtls></NtryDtls>",
       "2024-03-05 Credit 250.00 'Factuur 7 periode maart' name=Klant BV iban=- bic=RABONL2U ref=-"},
      {"several TxDtls: the first one's details", "CRDT",
       "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Eerste</Nm></Dbtr></RltdPties></TxDtls>"
       "<TxDtls><RltdPties><Dbtr><Nm>Tweede</Nm></Dbtr></RltdPties><RmtInf><Ustrd>twee</Ustrd></RmtInf></TxDtls>"
       "</NtryDtls>",
       "2024-03-05 Credit 250.00 'Overboeking' name=Eerste iban=- bic=- ref=-"},
      {"no details", "DBIT", "", "2024-03-05 Debit 250.00 'Overboeking' name=- iban=- bic=- ref=-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases in the older form also run under the 001.08 namespace, so both forms are read
    // whatever version the file states.
    const BankStatement s = only_statement(document(statement(entry(c.sign, c.details)), "001.08"));
    ASSERT_EQ(s.entries.size(), 1u);
    const BankEntry& e = s.entries[0];
    EXPECT_EQ(describe(e), c.expected);
    // The bank's own reference is the entry's id, never its payment reference.
    EXPECT_EQ(e.entry_id, "BANKREF-1");
    EXPECT_EQ(e.value_date->to_string(), "2024-03-06");
    EXPECT_EQ(e.transaction_type, "PMNT");
    // Reading only imports: an entry starts unbooked, with no confidence and no matched relation.
    EXPECT_EQ(e.match_confidence, 0);
    EXPECT_FALSE(e.booked);
    EXPECT_EQ(e.matched_relation_id, std::nullopt);
  }
}

TEST(Camt053, OpeningAndClosingBalances) {
  struct Case {
    std::string balances, expected;  // opening / closing
  };
  // OPBD goes before PRCD, also when PRCD stands first, and PRCD fills in when there is no OPBD.
  // Only the first OPBD is tried: "12,50" does not read, so the next choice is PRCD with 7.00, not
  // the second OPBD with 30.00, and without a PRCD the balance is 0. DBIT makes a balance
  // negative, and ITBD is neither opening nor closing.
  const std::vector<Case> cases = {
      {balance("PRCD", "100.00") + balance("OPBD", "200.00"), "200.00 / 0"},
      {balance("PRCD", "100.00") + balance("CLBD", "50.00"), "100.00 / 50.00"},
      {balance("OPBD", "12,50") + balance("OPBD", "30.00") + balance("PRCD", "7.00"), "7.00 / 0"},
      {balance("OPBD", "12,50") + balance("OPBD", "30.00"), "0 / 0"},
      {balance("OPBD", "100.00", "DBIT") + balance("CLBD", "75.00", "DBIT"), "-100.00 / -75.00"},
      {balance("ITBD", "1.00"), "0 / 0"},
  };
  for (const Case& c : cases) {
    const BankStatement s = only_statement(document(statement(c.balances)));
    // Both balances are dereferenced, so a statement without usable balances must hold a zero and
    // not an absent value.
    EXPECT_EQ(s.opening_balance->to_string() + " / " + s.closing_balance->to_string(), c.expected) << c.balances;
  }
}

TEST(Camt053, StatementFields) {
  // The booking dates are out of order on purpose, 5, 1 and 9 March, so the period must come from
  // the earliest and latest date and not from the first and last entry. The second statement has
  // just an account without IBAN, to show what is filled in for everything else.
  const BankStatementFile file = parse_camt053(document(
      statement(entry("CRDT", "", "1.00", "<Dt>2024-03-05</Dt>") + entry("CRDT", "", "2.00", "<Dt> 2024-03-01 </Dt>") +
                entry("DBIT", "", "3.00", "<DtTm>2024-03-09T23:30:00+01:00</DtTm>")) +
      "<Stmt><Acct><Id><Othr><Id>1</Id></Othr></Id></Acct></Stmt>"), decimals_of);
  ASSERT_EQ(file.statements.size(), 2u);
  const BankStatement& s = file.statements[0];
  EXPECT_EQ(s.account_iban, "NL91ABNA0417164300");
  EXPECT_EQ(s.account_name, "Bakkerij De Zon");
  EXPECT_EQ(s.currency, "EUR");
  ASSERT_EQ(s.entries.size(), 3u);
  // The date of a DtTm is taken as written, whatever the zone says; 23:30+01:00 stays on the 9th.
  EXPECT_EQ(s.entries[2].date.to_string(), "2024-03-09");
  EXPECT_EQ(s.from_date->to_string(), "2024-03-01");
  EXPECT_EQ(s.to_date->to_string(), "2024-03-09");

  const BankStatement& bare = file.statements[1];
  // Without an IBAN the field is empty rather than absent, whereas a missing owner leaves the name
  // absent. The currency falls back to EUR.
  EXPECT_EQ(bare.account_iban, "");
  EXPECT_EQ(bare.account_name, std::nullopt);
  EXPECT_EQ(bare.currency, "EUR");
  // With no entries there is no period to derive, so both ends are today.
  EXPECT_EQ(bare.from_date, core::today_local());
  EXPECT_EQ(bare.to_date, core::today_local());

  // A message without statements is a valid file with nothing in it, not a refusal.
  EXPECT_TRUE(parse_camt053(document(""), decimals_of).statements.empty());
}

TEST(Camt053, Refusals) {
  const std::string amount = failure(document(statement(entry("CRDT", "", "12,50"))));
  // Only the start is compared, because the rest is the decimal parser's own wording.
  EXPECT_TRUE(amount.starts_with("Invalid amount '12,50': ")) << amount;
  const std::string date = failure(document(statement(entry("CRDT", "", "1.00", "<Dt>2024-13-01</Dt>"))));
  EXPECT_EQ(date, "Invalid date '2024-13-01': input is out of range");
  // Both values are wrong here; the amount is converted first and so is the one named.
  const std::string both = failure(document(statement(entry("CRDT", "", "x", "<Dt>2024-13-01</Dt>"))));
  EXPECT_TRUE(both.starts_with("Invalid amount 'x': ")) << both;

  // The entry's CdtDbtInd gives the direction: its amount has no sign, and no more decimals
  // than the statement's currency has. The first statement with such an amount is named before
  // a later one that does not read.
  EXPECT_EQ(failure(document(statement(entry("CRDT", "", "-12.50")))),
            "Invalid amount '-12.50': a sign beside the debit/credit mark");
  // In the first statement 1.00 passes and 12.345 has three decimals. The "x" of the second
  // statement would be refused as well, but comes later.
  EXPECT_EQ(failure(document(statement(entry("DBIT", "", "1.00") + entry("DBIT", "", "12.345")) +
                             statement(entry("DBIT", "", "x")))),
            "Invalid amount '12.345': more decimals than EUR has (2)");

  // These three are faults of structure, so the message names the missing element and not a value.
  // An empty BookgDt is present but lacks its date, hence the missing field is Dt.
  EXPECT_EQ(failure(document("<Stmt/>")), "CAMT.053 parse error: missing field `Acct`");
  EXPECT_EQ(failure(document(statement("<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt/></Ntry>"))),
            "CAMT.053 parse error: missing field `Dt`");
  EXPECT_EQ(failure("<Document><AcctRpt/></Document>"), "CAMT.053 parse error: missing field `BkToCstmrStmt`");
  // A notification is said to be one, whatever its version or namespace prefix.
  const std::string notification =
      "CAMT.053 parse error: missing field `BkToCstmrStmt`: the file is a camt.054 debit/credit notification "
      "(BkToCstmrDbtCdtNtfctn), not a statement; only statements (camt.053) are read";
  EXPECT_EQ(failure("<?xml version=\"1.0\"?>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.02\">"
                    "<BkToCstmrDbtCdtNtfctn><GrpHdr><MsgId>N1</MsgId></GrpHdr><Ntfctn><Id>N1</Id><Acct><Id><IBAN>"
                    "NL91ABNA0417164300</IBAN></Id></Acct>" + entry("CRDT", "") +
                    "</Ntfctn></BkToCstmrDbtCdtNtfctn></Document>"),
            notification);
  // Here the prefix is on the elements themselves, and the notification is recognised by the name
  // after it.
  EXPECT_EQ(failure("<n:Document xmlns:n=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.08\"><n:BkToCstmrDbtCdtNtfctn/>"
                    "</n:Document>"),
            notification);
  // Malformed after the notification: the XML's own fault.
  EXPECT_EQ(failure("<Document><BkToCstmrDbtCdtNtfctn/><BkToCstmrDbtCdtNtfctn/></Document>"),
            "CAMT.053 parse error: missing field `BkToCstmrStmt`");
  EXPECT_TRUE(failure("").starts_with("CAMT.053 parse error: "));
  // The lone byte e9 is a Latin-1 letter and no valid UTF-8, so the file is refused as unreadable
  // text before its XML matters.
  EXPECT_EQ(failure(document(statement("<Acct><Ownr><Nm>Caf\xe9</Nm></Ownr></Acct>"))),
            "Failed to read CAMT.053 file: stream did not contain valid UTF-8");

  // Read in one pass, the faults still rank as after a reading of the whole document: the
  // XML's own first, then what the member tables cannot judge, then the first entry that does
  // not convert, wherever each stands.
  const std::string no_date = "<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt/></Ntry>";
  const std::string bad_amount = entry("CRDT", "", "12,50");
  // The bad amount stands first in the file, and yet the missing field of the later entry is
  // reported.
  EXPECT_EQ(failure(document(statement(bad_amount + no_date))), "CAMT.053 parse error: missing field `Dt`");
  EXPECT_EQ(failure(document(statement(bad_amount) + "<Stmt/>")), "CAMT.053 parse error: missing field `Acct`");
  const std::string cut = document(statement(no_date + bad_amount));
  // Twelve characters are the whole closing tag of Document and the bracket before it, so the end
  // tag of BkToCstmrStmt is left unfinished. That fault of the XML must outrank the missing date
  // and the bad amount further up.
  const std::string cut_failure = failure(cut.substr(0, cut.size() - 12));
  EXPECT_TRUE(cut_failure.starts_with("CAMT.053 parse error: ")) << cut_failure;
  EXPECT_EQ(cut_failure.find("missing field"), std::string::npos) << cut_failure;
  // Between two values that do not convert, document order decides; the pair of checks swaps the
  // statements to show it for amount and date alike.
  const std::string first = failure(document(statement(bad_amount) + statement(entry("CRDT", "", "1.00", "<Dt>x</Dt>"))));
  EXPECT_TRUE(first.starts_with("Invalid amount '12,50': ")) << first;
  EXPECT_EQ(failure(document(statement(entry("CRDT", "", "1.00", "<Dt>x</Dt>")) + statement(bad_amount))),
            "Invalid date 'x': input contains invalid characters");

  // An element of a hundred thousand attributes is refused before the XML reader, which
  // compares each attribute with every other one, sees it.
  std::string crowded = entry("CRDT", "");
  std::string attributes;
  for (int i = 0; i < 120000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  // Inserted right after the element's name, so the attributes belong to the entry's Amt and its
  // own Ccy follows them.
  crowded.insert(crowded.find("<Amt ") + 4, attributes);
  const std::string text = document(statement(crowded));
  // The position in the message counts in the text after the default namespaces are taken out, so
  // the expected number is worked out on that same text and not on the input.
  EXPECT_EQ(failure(text), "CAMT.053 parse error: at " + std::to_string(strip_default_namespace(text).find("<Amt ")) +
                               ": element with more than 64 attributes");

  // An unreadable value date is left out rather than failing the file.
  std::string bad_value_date = entry("CRDT", "");
  bad_value_date.replace(bad_value_date.find("2024-03-06"), 10, "2024-13-01");
  // The same impossible date refuses the file as a booking date; as a value date it only leaves
  // the field absent.
  EXPECT_EQ(only_statement(document(statement(bad_value_date))).entries.at(0).value_date, std::nullopt);
}

// The direction is the standard's code as written: any other, or none, would be a guess, and
// is refused naming the statement and entry it stands in.
TEST(Camt053, ACreditDebitCodeOtherThanCrdtOrDbitIsRefusedNamingTheEntry) {
  const std::string good = entry("CRDT", "", "1.00");
  // The entry with `code` for its CdtDbtInd element and the reference given (none: no AcctSvcrRef).
  const auto with_code = [](const std::string& code, const std::optional<std::string>& reference = "BANKREF-1") {
    std::string text = entry("CRDT", "", "2.00");
    // 27 is the length of the element being replaced, tags included, so `code` can be another
    // element or nothing at all.
    text.replace(text.find("<CdtDbtInd>CRDT</CdtDbtInd>"), 27, code);
    const std::string element = "<AcctSvcrRef>BANKREF-1</AcctSvcrRef>";
    // replace returns a reference to the local string, but the lambda's deduced return type is a
    // plain string, so the caller gets a copy that outlives it.
    return text.replace(text.find(element), element.size(),
                        reference ? "<AcctSvcrRef>" + *reference + "</AcctSvcrRef>" : "");
  };
  const auto coded = [&](const std::string& code) { return with_code("<CdtDbtInd>" + code + "</CdtDbtInd>"); };
  struct Case {
    std::string name, statements, expected;
  };
  // Statements and entries count from 1, and entries start again in each statement: the bad one
  // after a good one in the second statement is "Statement 2, entry 2". The code is compared with
  // its case but without the blanks around it. A blank reference is left out of the message like a
  // missing one. Texts longer than 35 characters are cut: 40 x's and 36 r's both show 35 and an
  // ellipsis.
  const std::vector<Case> cases = {
      {"lower case", statement(good + coded("crdt")),
       "Statement 1, entry 2 (AcctSvcrRef 'BANKREF-1'): CdtDbtInd 'crdt' is neither CRDT nor DBIT"},
      {"mixed case", statement(coded("Crdt")),
       "Statement 1, entry 1 (AcctSvcrRef 'BANKREF-1'): CdtDbtInd 'Crdt' is neither CRDT nor DBIT"},
      {"the MT940 letters", statement(coded("CR")),
       "Statement 1, entry 1 (AcctSvcrRef 'BANKREF-1'): CdtDbtInd 'CR' is neither CRDT nor DBIT"},
      {"debit in lower case", statement(coded("dbit")),
       "Statement 1, entry 1 (AcctSvcrRef 'BANKREF-1'): CdtDbtInd 'dbit' is neither CRDT nor DBIT"},
      {"empty", statement(coded("")),
       "Statement 1, entry 1 (AcctSvcrRef 'BANKREF-1'): CdtDbtInd '' is neither CRDT nor DBIT"},
      {"an empty element", statement(with_code("<CdtDbtInd/>")),
       "Statement 1, entry 1 (AcctSvcrRef 'BANKREF-1'): CdtDbtInd '' is neither CRDT nor DBIT"},
      {"missing", statement(good + good + with_code("")),
       "Statement 1, entry 3 (AcctSvcrRef 'BANKREF-1'): missing CdtDbtInd: CRDT or DBIT is required"},
      {"in the second statement, without a reference",
       statement(good) + statement(good + with_code("<CdtDbtInd>C</CdtDbtInd>", std::nullopt)),
       "Statement 2, entry 2: CdtDbtInd 'C' is neither CRDT nor DBIT"},
      {"an empty reference", statement(with_code("<CdtDbtInd>C</CdtDbtInd>", " ")),
       "Statement 1, entry 1: CdtDbtInd 'C' is neither CRDT nor DBIT"},
      {"a long code and reference, shown by their start",
       statement(with_code("<CdtDbtInd>" + std::string(40, 'x') + "</CdtDbtInd>", std::string(36, 'r'))),
       "Statement 1, entry 1 (AcctSvcrRef '" + std::string(35, 'r') + "\u2026'): CdtDbtInd '" + std::string(35, 'x') +
           "\u2026' is neither CRDT nor DBIT"},
      // Within an entry the amount is read first, then the direction, then the date.
      {"a bad amount as well", statement(entry("crdt", "", "12,50")), "Invalid amount '12,50': "},
      {"a bad date as well", statement(entry("crdt", "", "1.00", "<Dt>x</Dt>")),
       "Statement 1, entry 1 (AcctSvcrRef 'BANKREF-1'): CdtDbtInd 'crdt' is neither CRDT nor DBIT"},
      {"the standard's codes, blanks around them", statement(good + coded(" DBIT\n ")), "read"},
  };
  for (const Case& c : cases) {
    const std::string refusal = failure(document(c.statements));
    // Comparing the start suffices for the bad amount, whose message goes on in the decimal
    // parser's words.
    EXPECT_TRUE(refusal.starts_with(c.expected)) << c.name << ": " << refusal;
  }
  // Acceptance alone would not show that the padded code was understood, so the direction is
  // looked at too.
  const BankStatement read = only_statement(document(statement(good + coded(" DBIT\n "))));
  EXPECT_EQ(read.entries.at(0).credit_debit, CreditDebit::Credit);
  EXPECT_EQ(read.entries.at(1).credit_debit, CreditDebit::Debit);
}

// A balance's CdtDbtInd is required and CRDT or DBIT, as an entry's: any other code, or none,
// refuses the file naming the statement and the balance, also one the reader does not take.
TEST(Camt053, ABalanceCodeOtherThanCrdtOrDbitIsRefusedNamingTheBalance) {
  // Written out in full because the helper for balances always puts in a CdtDbtInd.
  const std::string without_code =
      "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">100.00</Amt></Bal>";
  struct Case {
    std::string name, statements, expected;
  };
  // Balances are numbered apart from the entries: in the last case an entry stands before the
  // balance, which is still balance 1. The type code in parentheses is the balance's own, which
  // helps to find it in the file.
  const std::vector<Case> cases = {
      {"debit in lower case", statement(balance("OPBD", "100.00", "dbit")),
       "Statement 1, balance 1 (OPBD): CdtDbtInd 'dbit' is neither CRDT nor DBIT"},
      {"the MT940 letters", statement(balance("OPBD", "100.00") + balance("CLBD", "75.00", "DR")),
       "Statement 1, balance 2 (CLBD): CdtDbtInd 'DR' is neither CRDT nor DBIT"},
      {"missing", statement(without_code),
       "Statement 1, balance 1 (OPBD): missing CdtDbtInd: CRDT or DBIT is required"},
      {"empty", statement(balance("PRCD", "1.00", "")),
       "Statement 1, balance 1 (PRCD): CdtDbtInd '' is neither CRDT nor DBIT"},
      {"on a balance the reader does not take", statement(balance("OPBD", "1.00") + balance("ITBD", "1.00", "crdt")),
       "Statement 1, balance 2 (ITBD): CdtDbtInd 'crdt' is neither CRDT nor DBIT"},
      {"in the second statement, after its entries",
       statement(balance("OPBD", "1.00")) + statement(entry("CRDT", "") + balance("CLBD", "1.00", "Dbit")),
       "Statement 2, balance 1 (CLBD): CdtDbtInd 'Dbit' is neither CRDT nor DBIT"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(document(c.statements)), c.expected) << c.name;
  // The two signs differ on purpose, so that swapping the codes or applying one to both balances
  // would be noticed.
  const BankStatement read =
      only_statement(document(statement(balance("OPBD", "100.00", "DBIT") + balance("CLBD", "75.00", "CRDT"))));
  EXPECT_EQ(read.opening_balance->to_string() + " / " + read.closing_balance->to_string(), "-100.00 / 75.00");
}

// A booking date outside the books' years is refused naming the entry; such a value date is
// left out, as one that does not read.
TEST(Camt053, ABookingDateOutsideTheBooksYearsIsRefusedNamingTheEntry) {
  // The year 0026 is a real calendar date and does read, so it takes the range check to stop it.
  // The message shows the element's text as it was written.
  EXPECT_EQ(failure(document(statement(entry("CRDT", "", "1.00") + entry("CRDT", "", "1.00", "<Dt>0026-03-05</Dt>")))),
            "Statement 1, entry 2 (AcctSvcrRef 'BANKREF-1'): booking date '0026-03-05': the books hold the years 1900 "
            "to 2199");
  // 2200-01-01 is the first day past the range, and the time after it is repeated in the message.
  EXPECT_EQ(failure(document(statement(entry("DBIT", "", "1.00", "<DtTm>2200-01-01T00:00:00</DtTm>")))),
            "Statement 1, entry 1 (AcctSvcrRef 'BANKREF-1'): booking date '2200-01-01T00:00:00': the books hold the "
            "years 1900 to 2199");
  std::string early_value_date = entry("CRDT", "", "1.00");
  // The day before the range begins. The booking date is still good, so the entry is kept and
  // loses only its value date.
  early_value_date.replace(early_value_date.find("2024-03-06"), 10, "1899-12-31");
  const BankStatement read = only_statement(document(statement(early_value_date)));
  EXPECT_EQ(read.entries.at(0).date.to_string(), "2024-03-05");
  EXPECT_EQ(read.entries.at(0).value_date, std::nullopt);
}

// Every entry is held to the decimals of the currency its amount is written in, else of its
// statement's currency: fewer places are filled up, zeros beyond them dropped.
TEST(Camt053, AmountsAreHeldToTheirCurrencysDecimals) {
  struct Case {
    std::string currency, amount, expected;
  };
  // The euro has two decimals and the yen none. 12.500 loses a zero and becomes 12.50, and 1000.00
  // yen becomes 1000, because nothing of value is dropped; 1000.5 yen would lose half a yen and is
  // refused.
  const std::vector<Case> cases = {
      {"EUR", "12.5", "12.50"},
      {"EUR", "12.500", "12.50"},
      {"EUR", "12", "12.00"},
      {"JPY", "1000.00", "1000"},
      {"JPY", "1000.5", "Invalid amount '1000.5': more decimals than JPY has (0)"},
  };
  for (const Case& c : cases) {
    std::string text = document(statement(entry("CRDT", "", c.amount)));
    // The account's currency and the entry's are changed together, so the amount is judged by one
    // currency whichever of the two is looked at. There is no balance, so the first Ccy attribute
    // is the entry's.
    text.replace(text.find("<Ccy>EUR</Ccy>"), 14, "<Ccy>" + c.currency + "</Ccy>");
    text.replace(text.find("Ccy=\"EUR\""), 9, "Ccy=\"" + c.currency + "\"");
    const std::string read = failure(text);
    EXPECT_EQ(read == "read" ? only_statement(text).entries.at(0).amount.to_string() : read, c.expected) << c.amount;
  }
}

// A statement whose balances are in yen may still carry an entry in euros: each amount is held
// to its own currency, and keeps it where it is not the statement's.
TEST(Camt053, AnEntryIsHeldToTheCurrencyItIsWrittenIn) {
  // The account has no Ccy of its own, so the yen of the balance becomes the currency of the
  // statement.
  const auto in_yen = [](const std::string& entries) {
    return document("<Stmt><Acct><Id><IBAN>NL91ABNA0417164300</IBAN></Id></Acct>"
                    "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"JPY\">5000</Amt>"
                    "<CdtDbtInd>CRDT</CdtDbtInd></Bal>" + entries + "</Stmt>");
  };
  // An empty currency removes the whole attribute, leading blank included, so the amount falls
  // back to the statement's currency.
  const auto amount_in = [](const std::string& currency, const std::string& amount) {
    std::string text = entry("DBIT", "", amount);
    const std::string attribute = currency.empty() ? "" : " Ccy=\"" + currency + "\"";
    return text.replace(text.find(" Ccy=\"EUR\""), 10, attribute);
  };
  struct Case {
    std::string name, text, expected;  // each entry "amount currency", or the refusal
  };
  // The text before the colon is the statement's currency. A dash means that the entry stores no
  // currency, because it is the same as the statement's or was not given: beside yen, 8.8 in euros
  // is filled up to 8.80 EUR, while 1000.00 in yen becomes 1000 with a dash. The decimals follow
  // the amount's own currency in both directions, so yen with cents are also refused in a euro
  // account.
  const std::vector<Case> cases = {
      {"euros with cents beside a yen balance", in_yen(amount_in("EUR", "8.85")), "JPY: 8.85 EUR"},
      {"euros and yen", in_yen(amount_in("EUR", "8.8") + amount_in("JPY", "1000.00") + amount_in("", "7")),
       "JPY: 8.80 EUR, 1000 -, 7 -"},
      {"yen with cents beside a yen balance", in_yen(amount_in("JPY", "8.85")),
       "Invalid amount '8.85': more decimals than JPY has (0)"},
      {"no currency of its own beside a yen balance", in_yen(amount_in("", "8.85")),
       "Invalid amount '8.85': more decimals than JPY has (0)"},
      {"euros finer than the euro's", in_yen(amount_in("EUR", "8.855")),
       "Invalid amount '8.855': more decimals than EUR has (2)"},
      {"yen with cents in a euro account", document(statement(entry("DBIT", "") + amount_in("JPY", "1000.5"))),
       "Invalid amount '1000.5': more decimals than JPY has (0)"},
      {"yen in a euro account", document(statement(amount_in("JPY", "1000.0"))), "EUR: 1000 JPY"},
  };
  for (const Case& c : cases) {
    std::string read = failure(c.text);
    // The file is parsed a second time only after it proved readable, so a refusal is compared as
    // text and never reaches only_statement.
    if (read == "read") {
      const BankStatement s = only_statement(c.text);
      read = s.currency + ":";
      for (const BankEntry& e : s.entries) {
        // Just before the first entry the text ends in the colon, which picks a blank as
        // separator; later entries get a comma.
        read += (read.ends_with(":") ? " " : ", ") + e.amount.to_string() + " " + e.currency.value_or("-");
      }
    }
    EXPECT_EQ(read, c.expected) << c.name;
  }
}

TEST(Camt053, ConversionRoutines) {
  struct Case {
    std::string text, expected;
  };
  // Declarations are taken out as text, not as XML: the xsi one goes too while xsi:nil stays, and
  // a matching piece inside an element's content is removed as well. In the fourth case removing "
  // xmlns='a'" joins "<D x" to "mlns='b'/>", which is a declaration again and is removed in turn.
  // Without a closing quote nothing is removed.
  const std::vector<Case> namespaces = {
      {"<Document xmlns=\"urn:a\" xmlns:xsi=\"urn:b\" id=\"1\"><A xsi:nil=\"true\"/></Document>",
       "<Document id=\"1\"><A xsi:nil=\"true\"/></Document>"},
      {"<D xmlns='urn:a'><x/></D>", "<D><x/></D>"},
      {"<D><T> xmlns=\"q\" rest</T></D>", "<D><T> rest</T></D>"},
      {"<D x xmlns='a'mlns='b'/>", "<D/>"},  // the removal joins a second declaration
      {"<D> xmlns=", "<D> xmlns="},
      {"<D xmlns=\"open>", "<D xmlns=\"open>"},
  };
  for (const Case& c : namespaces) EXPECT_EQ(strip_default_namespace(c.text), c.expected) << c.text;

  // Runs a conversion and gives its result or its refusal as text, so that both kinds of case fit
  // in one table.
  auto outcome = [](auto&& read) -> std::string {
    try {
      return read();
    } catch (const core::DomainError& e) {
      return testing::import_text(e);
    }
  };
  // An XML date, with or without its zone; the date stays as the bank wrote it.
  struct DateCase {
    std::string text, expected;
  };
  // The date is the part before the zone, and the zone is checked but never applied. +14:00 is
  // accepted and +15:00 is not, minutes stop short of 60, and the hour needs two digits. A time
  // after the date counts as an invalid zone here, although an entry may give its date as DtTm. An
  // impossible day is reported as such even when the zone is good.
  const std::vector<DateCase> dates = {
      {" 2024-03-05 ", "2024-03-05"},
      {"2017-04-01+02:00", "2017-04-01"},
      {"2017-04-01Z", "2017-04-01"},
      {"2017-04-01-05:00", "2017-04-01"},
      {"2017-04-01+14:00", "2017-04-01"},
      {"2024-03-05T10:00:00", "Invalid date '2024-03-05T10:00:00': invalid time zone 'T10:00:00'"},
      {"2017-04-01+15:00", "Invalid date '2017-04-01+15:00': invalid time zone '+15:00'"},
      {"2017-04-01+2:00", "Invalid date '2017-04-01+2:00': invalid time zone '+2:00'"},
      {"2017-04-01+02:60", "Invalid date '2017-04-01+02:60': invalid time zone '+02:60'"},
      {"2017-04-31+02:00", "Invalid date '2017-04-31+02:00': input is out of range"},
      {"01-04-2017", "Invalid date '01-04-2017': trailing input"},
  };
  for (const DateCase& c : dates) EXPECT_EQ(outcome([&] { return parse_camt_date(c.text).to_string(); }), c.expected);
  EXPECT_EQ(outcome([] { return parse_camt_amount(" 1234.56 ").to_string(); }), "1234.56");
  // A minus before zero changes nothing and is dropped, whereas -0.01 would contradict or repeat
  // the direction and is refused.
  EXPECT_EQ(outcome([] { return parse_camt_amount("-0.00").to_string(); }), "0.00");
  EXPECT_EQ(outcome([] { return parse_camt_amount("-0.01").to_string(); }),
            "Invalid amount '-0.01': a sign beside the debit/credit mark");
  EXPECT_TRUE(outcome([] { return parse_camt_amount("1234,56").to_string(); }).starts_with("Invalid amount '1234,56': "));
}

}  // namespace
}  // namespace brevanto::bank
