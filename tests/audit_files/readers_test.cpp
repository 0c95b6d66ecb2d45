// The XAF 3.2 and CLAIR readers over hand-made files: what they read, and the refusal each
// malformed variant of the small files gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "audit_files/reader.h"
#include "core/error.h"
#include "core/file.h"

namespace brevanto::audit_files {
namespace {

std::string fixture(const std::string& name) { return core::read_whole_file(std::filesystem::path(AUDIT_FIXTURES) / name); }

// Changes the first occurrence alone, so callers pass enough of the surrounding text to hit the
// place they mean. A text that is not found fails the test, since the unchanged file would
// otherwise be read as if it were the variant.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives the text of the refusal, or "(read)" when there was none, so a missing refusal shows up in
// the comparison. Other exception types pass through and fail the test.
std::string import_error(const std::string& bytes) {
  try {
    parse_audit_file(bytes);
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Import);
    return e.text();
  }
  return "(read)";
}

TEST(XafReader, ReadsThePrefixedRootTheTabbedDeclarationAndCdata) {
  const AuditFileData data = parse_audit_file(fixture("small.xaf"));
  EXPECT_EQ(data.fiscal_year, 2024);
  EXPECT_EQ(data.header.software_desc, "Other");
  EXPECT_EQ(data.company_name, "Acme & Zonen");
  ASSERT_EQ(data.relations.size(), 1u);
  EXPECT_EQ(data.relations[0].id, "C1");
  EXPECT_FALSE(data.relations[0].email);  // blanks only
  EXPECT_EQ(data.relations[0].street_address, core::Address{});
  ASSERT_EQ(data.relations[0].bank_accounts.size(), 1u);
  ASSERT_EQ(data.accounts.size(), 3u);
  EXPECT_EQ(data.accounts[0].account_type, core::AccountType::Balance);  // " B " trimmed by the XML reader
  EXPECT_EQ(data.accounts[2].account_type, core::AccountType::ProfitLoss);
  ASSERT_EQ(data.periods.size(), 1u);
  EXPECT_EQ(data.periods[0].end_date.to_string(), "2024-01-31");
  ASSERT_EQ(data.journals.size(), 2u);
  EXPECT_EQ(data.journals[0].id, "70");
  EXPECT_EQ(data.journals[0].journal_type, core::JournalType::Opening);
  ASSERT_EQ(data.transactions.size(), 2u);
  EXPECT_EQ(data.transactions[0].id, 1);  // "+1"
  // The journal encloses its transactions in the file, so the id comes from the surrounding
  // element.
  EXPECT_EQ(data.transactions[0].journal_id, "70");
  // The docRef in the file opens with a blank; it reads as absent, not as empty text.
  EXPECT_FALSE(data.transactions[0].lines[0].doc_ref);
  EXPECT_EQ(data.transactions[1].description, "");
  const AuditTransactionLine& cdata = data.transactions[1].lines[0];
  EXPECT_EQ(cdata.amount.to_string(), "12.50");
  EXPECT_EQ(cdata.relation_id, "C1");
  EXPECT_EQ(data.transactions[1].lines[1].debit_credit, core::DebitCredit::Credit);
  // Agrees with the lines: 100 in the first transaction and 12.50 in the second.
  EXPECT_EQ(data.total_debit.to_string(), "112.50");
  EXPECT_EQ(data.lines_count, 4);
}

TEST(XafReader, RefusesAnExternalEntity) {
  // Searching backwards from position 0 finds the text only at the very start. What follows the
  // prefix is left open.
  EXPECT_EQ(import_error(fixture("external_entity.xaf")).rfind("XAF parse error: ", 0), 0u);
}

TEST(ClairReader, ReadsIsoLatin1) {
  const std::string bytes = fixture("small_latin1.clair");
  // The check takes the raw bytes, before any decoding.
  ASSERT_TRUE(is_clair_file(bytes));
  const AuditFileData data = parse_audit_file(bytes);
  // The file holds one byte for the accented letter, while the expected text is UTF-8 with two, so
  // this fails if the bytes are passed on undecoded.
  EXPECT_EQ(data.company_name, "Bakkerij Ren\u00e9e");
  EXPECT_EQ(data.tax_registration_country, "NL");
  ASSERT_EQ(data.relations.size(), 1u);
  EXPECT_EQ(data.relations[0].name, "Caf\u00e9 Zo\u00eb");
  EXPECT_EQ(data.relations[0].street_address.country, "NL");
  ASSERT_EQ(data.accounts.size(), 2u);
  EXPECT_EQ(data.accounts[1].account_type, core::AccountType::ProfitLoss);
  EXPECT_EQ(data.accounts[1].category, "Winst en verlies");
  ASSERT_EQ(data.journals.size(), 1u);
  // The file writes "Verkoop " with a trailing blank, which is accepted; a small first letter is
  // not, as EachFaultHasItsText shows.
  EXPECT_EQ(data.journals[0].journal_type, core::JournalType::Sales);
  EXPECT_EQ(data.journals[0].description, "VK");
  ASSERT_EQ(data.periods.size(), 1u);
  // The file gives the period as "2024-03"; its name and last day are worked out from that.
  EXPECT_EQ(data.periods[0].description, "Periode 03");
  EXPECT_EQ(data.periods[0].end_date.to_string(), "2024-03-31");
  ASSERT_EQ(data.transactions.size(), 1u);
  const AuditTransaction& tx = data.transactions[0];
  EXPECT_EQ(tx.period_number, 3);
  // A CLAIR line has a debitAmount and a creditAmount where XAF has one amount with a type. Here
  // 0.00 and 25.00 make it a credit of 25.00.
  EXPECT_EQ(tx.lines[1].debit_credit, core::DebitCredit::Credit);
  EXPECT_EQ(tx.lines[1].amount.to_string(), "25.00");
  // The transaction's own date, 2024-03-05, is not used for this field, which comes out as the
  // first day of 1970.
  EXPECT_EQ(tx.lines[1].effective_date.to_string(), "1970-01-01");
  EXPECT_EQ(data.lines_count, 2);
}

// One edit of a good file and the beginning of the refusal it must cause. Messages that stop after
// "Invalid decimal: " leave the wording behind it open.
struct Malformed {
  const char* from;
  const char* to;
  const char* message;
};

TEST(XafReader, EachFaultHasItsText) {
  const std::string good = fixture("small.xaf");
  // Every case starts from the unchanged file, so faults do not add up. Several differ from a
  // valid form by very little: namespaces ending in 3.1 or in a slash, lower-case codes, 30
  // February, and period 256 where 255 is the highest. The long text around <amntTp>C reaches to
  // the end of the transactions, so that the last line is changed and not an earlier credit.
  const Malformed cases[] = {
      {"Acme &amp; Zonen", "Acme \xe9", "Failed to read XAF file: stream did not contain valid UTF-8"},
      {"xmlns:af=\"http://www.auditfiles.nl/XAF/3.2\"\txmlns=\"http://www.auditfiles.nl/XAF/3.2\">",
       "xmlns:af=\"http://www.auditfiles.nl/XAF/3.1\" xmlns=\"http://www.auditfiles.nl/XAF/3.2/\">",
       "Not a valid XAF 3.2 file: missing namespace declaration 'http://www.auditfiles.nl/XAF/3.2'"},
      {"<accID>0100</accID><effDate>", "<effDate>", "XAF parse error: missing field `accID`"},
      {"<amnt>12.5</amnt>", "", "XAF parse error: missing field `amnt`"},
      {"<accTp>P</accTp>", "<accTp>p</accTp>", "Unknown account type 'p' for account 8000"},
      {"<endDatePeriod>2024-01-31", "<endDatePeriod>2024-02-30", "Invalid date '2024-02-30': input is out of range"},
      {"<jrnTp>S</jrnTp>", "<jrnTp>s</jrnTp>", "Unknown journal type 's' for journal V"},
      {"<periodNumber>1</periodNumber>\n          <trDt>", "<periodNumber>256</periodNumber>\n          <trDt>",
       "Unsupported period number '256' of transaction '2': the books number periods up to 255"},
      {"<amnt>12.5</amnt>", "<amnt>12,5</amnt>", "Invalid amount '12,5': Invalid decimal: "},
      {"<amntTp>C</amntTp></trLine>\n        </transaction>\n      </journal>\n    </transactions>",
       "<amntTp>X</amntTp></trLine>\n        </transaction>\n      </journal>\n    </transactions>",
       "Unknown amount type 'X' on line 2"},
      {"<amnt>12.5</amnt>", "<amnt>1.234,56</amnt>", "Invalid amount '1.234,56': Invalid decimal: "},
      {"<amnt>12.5</amnt>", "<amnt>+-12.5</amnt>", "Invalid amount '+-12.5': Invalid decimal: "},
      {"<trDt>2024-01-15</trDt>", "<trDt>2024-01-15T10:00:00</trDt>", "Invalid date '2024-01-15T10:00:00': "},
      {"<totalDebit>112.50", "<totalDebit>x", "Invalid totalDebit: Invalid decimal: "},
      {"<totalCredit>112.50", "<totalCredit>", "Invalid totalCredit: Invalid decimal: empty"},
  };
  for (const Malformed& c : cases) {
    const std::string message = import_error(replaced(good, c.from, c.to));
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.to;
  }
}

// The refusal of a file that is not UTF-8 places its first bad byte, also past the first piece
// the reader takes and after a letter of several bytes on the same line.
TEST(XafReader, TheFirstByteThatIsNoUtf8IsPlaced) {
  const std::string good = fixture("small.xaf");
  const std::string name = "Acme &amp; Zonen";
  const std::size_t at = good.find(name);
  const std::size_t line = static_cast<std::size_t>(std::count(good.begin(), good.begin() + at, '\n')) + 1;
  // On the first line rfind gives npos, and the unsigned subtraction then wraps to at + 1, which
  // is still the right column.
  const std::size_t column = at - good.rfind('\n', at);  // characters before the name, and 1
  struct Case {
    std::string name;
    std::size_t offset, line, column;
  };
  // Offsets count bytes, columns count characters. In the second case two letters of two bytes and
  // a blank are 5 bytes but 3 characters. In the third, 70000 letters, a line break and the three
  // bytes of the euro sign make 70004, and the bad byte is the second character of the next line.
  // For a sequence cut short, its first byte is the one reported.
  const Case cases[] = {
      {"Acme \xE9", at + 5, line, column + 5},
      {"\xC3\xA9\xC3\xA9 \xE9", at + 5, line, column + 3},
      {std::string(70000, 'a') + "\n\xE2\x82\xAC\xE2\x82", at + 70004, line + 1, 2},  // cut short at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_error(replaced(good, name, c.name)),
              "Failed to read XAF file: stream did not contain valid UTF-8 (byte offset " + std::to_string(c.offset) +
                  ", line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ")");
  }
}

// What the format allows beyond the plain forms, each variant of the small file read as the
// books take it.
TEST(XafReader, ReadsWhatTheFormatAllows) {
  const std::string good = fixture("small.xaf");
  // Applies the changes one after the other, each to the text the former left, so a later one has
  // to match what is there by then.
  auto read = [&](std::vector<std::pair<std::string, std::string>> changes) {
    std::string text = good;
    for (const auto& [from, to] : changes) text = replaced(text, from, to);
    return parse_audit_file(text);
  };
  const AuditFileData plain = parse_audit_file(good);
  // The file's own numbers, to compare with. This transaction is number 2 but the first of its
  // journal, so falling back to the position gives 1 and can be told from the number read.
  EXPECT_EQ(plain.transactions[1].id, 2);
  EXPECT_EQ(plain.transactions[1].lines[1].line_nr, 2);

  // Transaction and line numbers are texts: what is no whole number, or repeats, becomes the
  // position.
  const AuditFileData numbered = read({{"<nr>2</nr>\n", "<nr>T-2</nr>\n"},
                                       {"<nr>1</nr><accID>1000</accID><docRef>F1", "<nr>L-a</nr><accID>1000</accID><docRef>F1"},
                                       {"<nr>1</nr><accID>1000</accID><docRef> ", "<nr>2</nr><accID>1000</accID><docRef> "}});
  EXPECT_EQ(numbered.transactions[1].id, 1);  // the first of its journal
  EXPECT_EQ(numbered.transactions[1].lines[0].line_nr, 1);
  EXPECT_EQ(numbered.transactions[1].lines[1].line_nr, 2);
  EXPECT_EQ(numbered.transactions[0].lines[0].line_nr, 1);  // "2" twice
  EXPECT_EQ(numbered.transactions[0].lines[1].line_nr, 2);

  // Codes of the format the books have no own type for, and texts left out.
  const AuditFileData coded = read({{"<accTp>P</accTp>", "<accTp>M</accTp>"},
                                    {"<jrnTp>S</jrnTp>", "<jrnTp>Z</jrnTp>"},
                                    {"<jrnTp>O</jrnTp>", ""},
                                    {"<custSupName>Klant Een</custSupName>", ""},
                                    {"<fiscalYear>2024</fiscalYear>", "<fiscalYear>2024/2025</fiscalYear>"}});
  // M, and Z for the journal, are read, whereas the p and s of EachFaultHasItsText are refused: a
  // code of the format gets a general type, an unknown one is an error.
  EXPECT_EQ(coded.accounts[2].account_type, core::AccountType::Balance);
  EXPECT_EQ(coded.journals[0].journal_type, core::JournalType::Memorial);
  EXPECT_EQ(coded.journals[1].journal_type, core::JournalType::Memorial);
  // Without a name the relation takes its id.
  EXPECT_EQ(coded.relations[0].name, "C1");
  EXPECT_EQ(coded.fiscal_year, 2024);  // the year of the start date
  EXPECT_EQ(coded.header.fiscal_year, "2024/2025");

  // The decimal and date forms of the format.
  const AuditFileData forms = read({{"<amnt>100</amnt><amntTp>D", "<amnt>+100.</amnt><amntTp>D"},
                                    {"<amnt>12.5</amnt>", "<amnt>-.5</amnt>"},
                                    {"<trDt>2024-01-15</trDt>", "<trDt>2024-01-15+01:00</trDt>"},
                                    {"<effDate>2024-01-15</effDate><desc>Kas", "<effDate>2024-01-15Z</effDate><desc>Kas"}});
  // The plus is dropped and the bare point gets a zero behind it, hence one decimal. In "-.5" the
  // zero goes in front.
  EXPECT_EQ(forms.transactions[0].lines[0].amount.to_string(), "100.0");
  EXPECT_EQ(forms.transactions[1].lines[1].amount.to_string(), "-0.5");
  // The zone is cut off without shifting the day. A time of day in the same place is refused, as
  // EachFaultHasItsText shows.
  EXPECT_EQ(forms.transactions[1].date.to_string(), "2024-01-15");
  EXPECT_EQ(forms.transactions[1].lines[0].effective_date.to_string(), "2024-01-15");

  // An opening balance of its own, and a file without its optional sections.
  const AuditFileData opening = read(
      {{"<transactions>", "<openingBalance><opBalDate>2024-01-01</opBalDate><linesCount>2</linesCount>"
                          "<totalDebit>5</totalDebit><totalCredit>5</totalCredit>"
                          "<obLine><nr>x</nr><accID>1000</accID><amnt>5</amnt><amntTp>D</amntTp></obLine>"
                          "<obLine><nr>y</nr><accID>0100</accID><amnt>5</amnt><amntTp>C</amntTp></obLine>"
                          "</openingBalance><transactions>"}});
  ASSERT_TRUE(opening.opening_balance);
  // The section itself has no description or period, so this text and period 0 come from the
  // reader. Its line numbers "x" and "y" become positions 1 and 2.
  EXPECT_EQ(opening.opening_balance->description, "Opening balance");
  EXPECT_EQ(opening.opening_balance->period_number, 0);
  EXPECT_EQ(opening.opening_balance->date.to_string(), "2024-01-01");
  ASSERT_EQ(opening.opening_balance->lines.size(), 2u);
  EXPECT_EQ(opening.opening_balance->lines[1].line_nr, 2);
  EXPECT_EQ(opening.opening_balance->lines[1].debit_credit, core::DebitCredit::Credit);
  EXPECT_EQ(opening.opening_balance->lines[1].account_id, "0100");

  // Cuts everything from the relations up to and including the end tag of the transactions; adding
  // the length of that tag takes it along. The markers must be in the file, as substr throws when
  // the start is not found.
  const std::size_t from = good.find("<customersSuppliers>");
  const std::size_t to = good.find("</transactions>") + std::string("</transactions>").size();
  const AuditFileData bare = read({{good.substr(from, to - from), ""}});
  EXPECT_TRUE(bare.relations.empty());
  EXPECT_TRUE(bare.transactions.empty());
  // Without the section the totals are a plain zero instead of the refusal that an empty total
  // gets.
  EXPECT_EQ(bare.total_debit.to_string(), "0");
  EXPECT_EQ(bare.lines_count, 0);
}

TEST(ClairReader, NumbersAndTheYearAsTexts) {
  const std::string good = fixture("small_latin1.clair");
  std::string text = replaced(good, "<transactionID>7</transactionID>", "<transactionID>V-7</transactionID>");
  text = replaced(text, "<recordID>2</recordID>", "<recordID>1</recordID>");
  text = replaced(text, "<fiscalYear>2024</fiscalYear>", "");
  const AuditFileData data = parse_audit_file(text);
  // With fiscalYear gone the year comes from the start date. That is why the first cases table
  // entry below that removes both is refused over an empty date.
  EXPECT_EQ(data.fiscal_year, 2024);
  EXPECT_EQ(data.transactions[0].id, 1);
  // Both records now carry the number 1, so they are numbered by position.
  EXPECT_EQ(data.transactions[0].lines[0].line_nr, 1);
  EXPECT_EQ(data.transactions[0].lines[1].line_nr, 2);
}

TEST(ClairReader, EachFaultHasItsText) {
  const std::string good = fixture("small_latin1.clair");
  // As with XAF, each case changes the good file once and fixes the beginning of the message.
  // Amounts with an exponent or a second point are refused, and so are a total left out and one
  // that is a bare minus sign.
  const Malformed cases[] = {
      {"<generalLedger>", "<generalLedger><oops>", "CLAIR parse error: "},
      {"<fiscalYear>2024</fiscalYear><startDate>2024-01-01</startDate>", "", "Invalid date '': premature end of input"},
      {"<dateCreated>2025-01-10</dateCreated>", "", "Invalid date '': premature end of input"},
      {"<type>Verkoop </type>", "<type>verkoop</type>", "Unknown CLAIR journal type 'verkoop' for journal VK"},
      {"<debitAmount>0.00</debitAmount>", "<debitAmount>1e3</debitAmount>", "Invalid debitAmount '1e3': Invalid decimal"},
      {"<creditAmount>25.00</creditAmount>", "<creditAmount>2.5.0</creditAmount>",
       "Invalid creditAmount '2.5.0': Invalid decimal"},
      {"<totalDebit>25.00</totalDebit>", "", "Invalid totalDebit: Invalid decimal: empty"},
      {"<totalCredit>25.00", "<totalCredit>-", "Invalid totalCredit: Invalid decimal"},
      {"<transactionDate>2024-03-05", "<transactionDate>2024-13-05", "Invalid date '2024-13-05': "},
  };
  for (const Malformed& c : cases) {
    const std::string message = import_error(replaced(good, c.from, c.to));
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.to;
  }
}

TEST(ClairReader, PeriodTexts) {
  const std::string good = fixture("small_latin1.clair");
  // The number is 3 in every case, since the transaction's date of 2024-03-05 falls in March too.
  // The count of periods is what separates a text that was read from one that was not: 13, 0, Q1
  // and empty text add no period.
  const struct {
    const char* period;
    int number;
    std::size_t periods;
  } cases[] = {{"3", 3, 1}, {"03", 3, 1}, {"P03", 3, 1}, {"+3", 3, 1}, {"13", 3, 0}, {"0", 3, 0}, {"Q1", 3, 0}, {"", 3, 0}};
  for (const auto& c : cases) {
    const AuditFileData data =
        parse_audit_file(replaced(good, "<period>2024-03</period>", std::string("<period>") + c.period + "</period>"));
    EXPECT_EQ(data.transactions[0].period_number, c.number) << c.period;
    EXPECT_EQ(data.periods.size(), c.periods) << c.period;
  }
}

TEST(ClairMarker, OnlyTheFirst2048Bytes) {
  // The marker counts even inside an XML comment, so the check looks at text and not at elements.
  EXPECT_TRUE(is_clair_file("<!-- CLAIR2. --><auditfile xmlns=\"x\"/>"));
  // The blanks fill the whole searched stretch, so the marker starts just beyond it.
  std::string late(2048, ' ');
  late += "<auditfileVersion>CLAIR";
  EXPECT_FALSE(is_clair_file(late));
  // In Latin-1 every byte is the code point of the same number. Byte 80 thus becomes the control
  // character U+0080, not the euro sign it stands for in Windows-1252.
  EXPECT_EQ(decode_latin1("\xe9\x80"), "\u00e9\u0080");
}

}  // namespace
}  // namespace brevanto::audit_files
