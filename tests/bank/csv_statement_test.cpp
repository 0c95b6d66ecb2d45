// CSV statements read by each built-in bank profile, and the reader's refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bank/csv_statement.h"
#include "bank/date_pattern.h"
#include "bank/describe.h"
#include "bank/exports.h"

namespace brevanto::bank {
namespace {

using testing::decimals_of;
using testing::describe;

// Feeds CSV text to parse_csv_statement under a bank profile, then checks the entries that come
// out or the text of the refusal. Profiles come from builtin(), which throws for an id it does not
// find, or from default_bank_profile() copies with columns, delimiter or date pattern changed.
// Entries are compared as one-line strings from describe, or field by field; refusals pass through
// read_error, which turns the exception into text. Two tests leave the CSV reader out and put
// patterns straight to parse_date_pattern and date_pattern_fault. builtin() returns a reference
// into the profile list, so that list has to outlive the call.
const BankProfile& builtin(const std::string& id) {
  for (const BankProfile& p : builtin_bank_profiles()) {
    if (p.id == id) return p;
  }
  throw std::runtime_error("no profile " + id);
}

// Gives "read" when the content parses and the refusal's text when it does not, so accepted and
// refused files can stand in one table. Only core::DomainError is turned into text; an exception
// of another type passes through and fails the test. The parsed statement itself is dropped.
std::string read_error(std::string_view content, const BankProfile& profile) {
  try {
    parse_csv_statement(content, profile, "", decimals_of);
    return "read";
  } catch (const core::DomainError& e) {
    return testing::import_text(e);
  }
}

// The export with every cell of its lines that hold no quote put in double quotes.
std::string with_quoted_cells(const std::string& content, char delimiter) {
  std::string out;
  for (std::size_t start = 0; start < content.size();) {
    // find gives npos on a last line without a newline; min turns that into the end of the
    // content.
    const std::size_t end = std::min(content.find('\n', start), content.size());
    std::string line = content.substr(start, end - start);
    // The carriage return is taken off before quoting and put back after it, so the closing quote
    // lands on the cell and not behind the '\r'.
    const bool carriage_return = line.ends_with('\r');
    if (carriage_return) line.pop_back();
    // A line that already holds a quote passes through unchanged: wrapping it again would need its
    // own quotes doubled, and a delimiter inside a quoted cell would be taken for a cell border.
    if (line.find('"') == std::string::npos) {
      std::string quoted = "\"";
      // Each delimiter closes one cell and opens the next: with ';' the line a;;b becomes
      // "a";"";"b", so empty cells stay in place as quoted empty ones.
      for (char c : line) quoted += c == delimiter ? std::string("\"") + delimiter + "\"" : std::string(1, c);
      line = quoted + "\"";
    }
    // The newline goes back only where one was found, so a file without a final newline still has
    // none after quoting.
    out += line + (carriage_return ? "\r" : "") + (end < content.size() ? "\n" : "");
    start = end + 1;
  }
  return out;
}

// Exports shaped as each bank writes them (header, separator, quoting, sign, decimal comma),
// read by the profile named after the bank: every date, amount, direction and counterparty.
TEST(CsvStatement, EveryBuiltinProfileReadsItsBanksExport) {
  // Three profiles read this same text, so a column changed in one of them fails under that
  // profile's name alone. The first line is already a booking, and two expected entries for two
  // lines show that it is not skipped as a header.
  const std::string volksbank =
      "15-03-2024,NL01ASNB0000000001,NL20INGB0001234567,Jansen BV,Dorpsstraat 1,1234 AB,Ergens,EUR,1000.00,EUR,"
      "-12.50,15-03-2024,15-03-2024,8810,IOB,123456789,RF18539007547034,Factuur 12,1,\n"
      "18-03-2024,NL01ASNB0000000001,NL91ABNA0417164300,Klant BV,,,,EUR,987.50,EUR,250.00,18-03-2024,18-03-2024,"
      "8820,IOB,123456790,,Factuur 13,1,\n";
  const std::vector<std::string> volksbank_expected = {
      "2024-03-15 Debit 12.50 'Factuur 12' name=Jansen BV iban=NL20INGB0001234567 bic=- ref=RF18539007547034",
      "2024-03-18 Credit 250.00 'Factuur 13' name=Klant BV iban=NL91ABNA0417164300 bic=- ref=-"};
  // One export and the entries it must give, in file order. The layout text serves only to tell
  // cases of the same profile apart in a failure's trace.
  struct Case {
    std::string profile, layout, content;
    std::vector<std::string> expected;
  };
  // In the expected lines the amount has no sign, since direction carries it, and "-" marks a
  // field left unset. The rabo case joins two description cells with a space and expects bic=-
  // although the row has a BIC cell. The abn amount -7,5 comes out as 7.50. The triodos header has
  // three names while its row has eight cells: the amount 40.00 is at index 2, where the header
  // has "omschrijving", so position decides there. Both ing and bunq must read a semicolon file
  // and a comma file with one profile.
  const std::vector<Case> cases = {
      {"camt053", "generic", "Datum,Bedrag,Omschrijving\n2024-03-15,-12.50,Koffie\n",
       {"2024-03-15 Debit 12.50 'Koffie' name=- iban=- bic=- ref=-"}},
      {"ing", "today's export",
       "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
       "\"Mutatiesoort\";\"Mededelingen\";\"Saldo na mutatie\";\"Tag\"\r\n"
       "\"20240315\";\"Jansen BV\";\"NL01INGB0000000001\";\"NL20INGB0001234567\";\"GT\";\"Af\";\"12,50\";"
       "\"Online bankieren\";\"Factuur 12\";\"987,50\";\"\"\r\n"
       "\"20240316\";\"Klant; Zonen BV\";\"NL01INGB0000000001\";\"NL91ABNA0417164300\";\"OV\";\"Bij\";\"1250,00\";"
       "\"Overschrijving\";\"Factuur 13\";\"2237,50\";\"\"\r\n",
       {"2024-03-15 Debit 12.50 'Factuur 12' name=Jansen BV iban=NL20INGB0001234567 bic=- ref=-",
        "2024-03-16 Credit 1250.00 'Factuur 13' name=Klant; Zonen BV iban=NL91ABNA0417164300 bic=- ref=-"}},
      {"ing", "the older export with dates written day first",
       "\"Datum\",\"Naam / Omschrijving\",\"Rekening\",\"Tegenrekening\",\"Code\",\"Af Bij\",\"Bedrag (EUR)\","
       "\"MutatieSoort\",\"Mededelingen\"\r\n"
       "\"02-02-2009\",\"Albert Heijn 1234\",\"1234567\",\"\",\"BA\",\"Af\",\"42,81\",\"Betaalautomaat\",\"Pasvolgnr 001\"\r\n"
       "\"03-02-2009\",\"Klant BV\",\"1234567\",\"7654321\",\"GT\",\"Bij\",\"100,00\",\"Internetbankieren\",\"Nota 9\"\r\n",
       {"2009-02-02 Debit 42.81 'Pasvolgnr 001' name=Albert Heijn 1234 iban=- bic=- ref=-",
        "2009-02-03 Credit 100.00 'Nota 9' name=Klant BV iban=7654321 bic=- ref=-"}},
      {"ing", "the export in English",
       "\"Date\";\"Name / Description\";\"Account\";\"Counterparty\";\"Code\";\"Debit/credit\";\"Amount (EUR)\";"
       "\"Transaction type\";\"Notifications\"\r\n"
       "\"20240316\";\"Energie BV\";\"NL01INGB0000000001\";\"NL91ABNA0417164300\";\"IC\";\"Debit\";\"80,00\";"
       "\"Direct debit\";\"Termijn maart\"\r\n",
       {"2024-03-16 Debit 80.00 'Termijn maart' name=Energie BV iban=NL91ABNA0417164300 bic=- ref=-"}},
      {"rabo", "today's export",
       testing::rabo_header("ë") +
           "\"NL11RABO0104955555\",\"EUR\",\"RABONL2U\",\"000000000000007213\",\"2024-03-15\",\"2024-03-15\","
           "\"-337,49\",\"+662,51\",\"NL20INGB0001234567\",\"Verhuur BV\",\"\",\"\",\"INGBNL2A\",\"ei\",\"\",\"\",\"\","
           "\"\",\"\",\"Huur maart\",\"kantoor, Dorpsstraat 1\",\"\",\"\",\"\",\"\",\"\"\r\n"
           "\"NL11RABO0104955555\",\"EUR\",\"RABONL2U\",\"000000000000007214\",\"2024-03-16\",\"2024-03-16\","
           "\"+50,00\",\"+712,51\",\"NL91ABNA0417164300\",\"Klant BV\",\"\",\"\",\"ABNANL2A\",\"cb\",\"\",\"\",\"\","
           "\"\",\"RF18539007547034\",\"Factuur 7\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n",
       {"2024-03-15 Debit 337.49 'Huur maart kantoor, Dorpsstraat 1' name=Verhuur BV iban=NL20INGB0001234567 bic=- ref=-",
        "2024-03-16 Credit 50.00 'Factuur 7' name=Klant BV iban=NL91ABNA0417164300 bic=- ref=RF18539007547034"}},
      {"abn", "tab-separated", "Datum\tTegenrekening\t\t\t\t\tBedrag\tOmschrijving\n20240315\tNL20INGB0001234567\t\t\t\t\t-7,5\tHuur\n",
       {"2024-03-15 Debit 7.50 'Huur' name=- iban=NL20INGB0001234567 bic=- ref=-"}},
      {"knab", "a title line above the header",
       testing::kKnabExport,
       {"2024-03-15 Credit 250.00 'Factuur 3' name=Klant BV iban=NL20INGB0001234567 bic=- ref=RF18539007547034",
        "2024-03-16 Debit 19.99 'Abonnement' name=Telefoon BV iban=NL91ABNA0417164300 bic=- ref=-"}},
      {"sns", "no header", volksbank, volksbank_expected},
      {"asn", "no header", volksbank, volksbank_expected},
      {"regiobank", "no header", volksbank, volksbank_expected},
      {"triodos", "Debet/Credit column",
       "datum,bedrag,omschrijving\n15-03-2024,,40.00,Debet,Energie BV,NL20INGB0001234567,,Termijn maart\n",
       {"2024-03-15 Debit 40.00 'Termijn maart' name=Energie BV iban=NL20INGB0001234567 bic=- ref=-"}},
      {"bunq", "the 2018 export in Dutch",
       "\"Datum\";\"Bedrag\";\"Rekening\";\"Tegenrekening\";\"Naam\";\"Omschrijving\"\n"
       "\"2018-03-15\";\"-9,95\";\"NL01BUNQ2025123456\";\"NL20INGB0001234567\";\"Cafe Noord\";\"invoice 410408\"\n"
       "\"2018-03-16\";\"1500,00\";\"NL01BUNQ2025123456\";\"NL91ABNA0417164300\";\"Klant BV\";\"Factuur 8\"\n",
       {"2018-03-15 Debit 9.95 'invoice 410408' name=Cafe Noord iban=NL20INGB0001234567 bic=- ref=-",
        "2018-03-16 Credit 1500.00 'Factuur 8' name=Klant BV iban=NL91ABNA0417164300 bic=- ref=-"}},
      {"bunq", "the 2019 export in English, with a column more",
       "\"Date\",\"Interest Date\",\"Amount\",\"Account\",\"Counterparty\",\"Name\",\"Description\"\n"
       "\"2019-03-15\",\"2019-03-15\",\"-9.95\",\"NL01BUNQ2025123456\",\"NL20INGB0001234567\",\"Cafe Noord\","
       "\"invoice 410408\"\n",
       {"2019-03-15 Debit 9.95 'invoice 410408' name=Cafe Noord iban=NL20INGB0001234567 bic=- ref=-"}},
  };
  // A profile added to the built-in list without an export in the table above fails here by its
  // id, so the loop below cannot silently pass it over.
  for (const BankProfile& p : builtin_bank_profiles()) {
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.profile == p.id; })) << p.id;
  }
  // Each export also as saved with a UTF-8 byte-order mark, and so with every cell quoted.
  const std::string mark = "\xEF\xBB\xBF";
  for (const Case& c : cases) {
    const BankProfile& profile = builtin(c.profile);
    // The last form puts the mark directly before an opening quote, so the mark must be gone
    // before the first cell is read as quoted. Passing the profile's own delimiter is enough: the
    // ing and bunq exports, which come with two different delimiters, are quoted on every line and
    // leave with_quoted_cells unchanged.
    for (const auto& [form, content] : {std::pair{"as written", c.content},
                                        {"with a byte-order mark", mark + c.content},
                                        {"with a byte-order mark and quoted cells",
                                         mark + with_quoted_cells(c.content, profile.delimiter)}}) {
      SCOPED_TRACE(c.profile + ": " + c.layout + ", " + form);
      // The account IBAN is handed in by the caller and differs from the account numbers inside
      // the exports, such as NL01INGB0000000001. The check on account_iban below therefore shows
      // that the argument wins over the file's own cell.
      const BankStatementFile file = parse_csv_statement(content, profile, "NL01BANK0000000001", decimals_of);
      EXPECT_EQ(file.source_format, SourceFormat::Csv);
      // ASSERT and not EXPECT, because the next line indexes the first statement and must not run
      // on an empty list.
      ASSERT_EQ(file.statements.size(), 1u);
      const BankStatement& s = file.statements[0];
      EXPECT_EQ(s.account_iban, "NL01BANK0000000001");
      EXPECT_EQ(s.currency, "EUR");
      std::vector<std::string> read;
      for (const BankEntry& e : s.entries) read.push_back(describe(e));
      // Comparing the whole list also catches an entry too many, one missing, or a changed order.
      EXPECT_EQ(read, c.expected);
    }
  }
}

// Under every header a built-in profile knows its bank's export by, the direction cell holds
// the profile's marks of money out (and a layout's own more, such as "Debit" in English), as
// the profile's columns do; anything else is money in.
TEST(CsvStatement, EveryDebitMarkUnderEveryRecognisedHeader) {
  // The same day written for each date pattern a layout may list first. The lookup below uses
  // at(), so a layout that starts with another pattern throws until its spelling is added here.
  const std::map<std::string_view, std::string> day = {
      {"%Y%m%d", "20240315"}, {"%d-%m-%Y", "15-03-2024"}, {"%Y-%m-%d", "2024-03-15"}};
  std::size_t headers = 0;
  for (const BankProfile& profile : builtin_bank_profiles()) {
    // A null layout means there are no header names to try for this profile, so it has nothing to
    // check here.
    const HeaderLayout* layout = builtin_header_layout(profile.id);
    if (layout == nullptr) continue;
    // These five marks are expected to mean money out under each layout; the layout's own extra
    // marks are added behind them.
    std::vector<std::string_view> out = {"D", "Af", "af", "Debet", "debet"};
    out.insert(out.end(), layout->more_debit_marks.begin(), layout->more_debit_marks.end());
    std::vector<std::pair<std::string_view, CreditDebit>> marks;
    for (std::string_view m : out) marks.emplace_back(m, CreditDebit::Debit);
    // Matching is by exact case: "Af" and "af" are money out, but "AF" and "DEBET" fall to money
    // in, as does an empty cell.
    for (std::string_view m : {"Bij", "C", "Credit", "AF", "DEBET", ""}) marks.emplace_back(m, CreditDebit::Credit);
    const std::string d(1, profile.delimiter);
    for (std::string_view direction : layout->direction) {
      ++headers;
      for (const auto& [text, expected] : marks) {
        SCOPED_TRACE(profile.id + ": " + std::string(direction) + " '" + std::string(text) + "'");
        // Builds a file of four columns in the order date, direction, amount, description,
        // whatever order the bank itself uses. Only the direction's name varies; the other three
        // take the first name the layout knows. With ';' as delimiter a row reads
        // 20240315;Af;12,50;x.
        const std::string content = std::string(layout->date[0]) + d + std::string(direction) + d +
                                    std::string(layout->amount[0]) + d + std::string(layout->description[0]) + "\n" +
                                    day.at(layout->date_formats[0]) + d + std::string(text) + d + "12,50" + d + "x\n";
        // The entry is copied out because the parse result is a temporary that ends with this
        // statement; a reference into it would dangle.
        const BankEntry e = parse_csv_statement(content, profile, "", decimals_of).statements.at(0).entries.at(0);
        EXPECT_EQ(e.credit_debit, expected);
        EXPECT_EQ(e.amount.to_string(), "12.50");
      }
    }
  }
  // Without a lower bound the test would pass with nothing checked if the layouts went missing or
  // lost their direction names.
  EXPECT_GE(headers, 4u);
}

// A built-in profile finds its bank's columns by the header's names wherever they stand; a row
// that does not read names its line in the file, the title line above the header counted.
TEST(CsvStatement, ABankHeaderIsReadByItsNames) {
  // The columns stand in another order than in either bunq export above, with an unknown "Extra"
  // in front. There is no counterparty account column at all, which leaves the IBAN unset and does
  // not refuse the file.
  const BankEntry moved =
      parse_csv_statement("Extra,Omschrijving,Naam,Bedrag,Datum\nx,Lunch,Cafe Noord,-4.50,2024-03-15\n", builtin("bunq"),
                          "", decimals_of)
          .statements.at(0).entries.at(0);
  EXPECT_EQ(describe(moved), "2024-03-15 Debit 4.50 'Lunch' name=Cafe Noord iban=- bic=- ref=-");
  EXPECT_EQ(read_error("KNAB EXPORT;;;\nTransactiedatum;CreditDebet;Bedrag;Omschrijving\n15-03-2024;C;1,00;a\n"
                       "15-03-2024;C;een;b\n",
                       builtin("knab")),
            "Line 4: invalid amount 'een': Invalid decimal: unexpected character 'e' at position 1");
  // A profile a user saved under a bank's id reads by its own columns.
  BankProfile saved = builtin("bunq");
  // With the flag off, the header's names no longer steer the reader. By name the description
  // would be the third cell, "Lunch"; by the saved columns it is looked for at index 5, which a
  // row of three cells does not have.
  saved.is_builtin = false;
  EXPECT_EQ(read_error("Datum,Bedrag,Omschrijving,Naam,x,y\n2024-03-15,-4.50,Lunch\n", saved), "Line 2: column 5 not found");
}

// Two ways to tell money in from money out: the amount's own sign where the profile has no
// indicator column, and the indicator cell where it has one, as ing does at index 5.
TEST(CsvStatement, DirectionFromASignOrFromTheIndicatorCell) {
  const BankProfile ing = builtin("ing");
  BankProfile signed_profile = default_bank_profile();
  signed_profile.delimiter = ';';
  // A profile a user made for Rabobank's columns: signed amounts, "+" for money in.
  BankProfile rabo_columns = signed_profile;
  // Column numbers count from zero. In the rows below, cell 4 is the date and cell 6 the signed
  // amount; the description is pointed at cell 0 so that the rows can end at the amount.
  rabo_columns.date_column = 4;
  rabo_columns.amount_column = 6;
  rabo_columns.description_column = 0;
  struct Case {
    const BankProfile& profile;
    std::string line;
    std::string expected;  // direction and amount
  };
  // Zero counts as money in even when written -0,00. The amount -12,500 reads as 12.50 because the
  // third decimal is a zero; a third decimal that counts is refused, as -12.345 shows in the test
  // of bad lines. In the ing rows "debet" is a debit, while "AF" and an empty cell are credits.
  const std::vector<Case> cases = {
      {signed_profile, "2024-03-15;-12,50;x", "Debit 12.50"},
      {signed_profile, "2024-03-15;0,00;x", "Credit 0.00"},
      {signed_profile, "2024-03-15;-0,00;x", "Credit 0.00"},
      {signed_profile, "2024-03-15;3;x", "Credit 3.00"},
      {signed_profile, "2024-03-15;-12,500;x", "Debit 12.50"},
      {signed_profile, "2024-03-15;+50,00;x", "Credit 50.00"},
      {rabo_columns, "\"NL11RABO0104955555\";\"EUR\";;;\"2024-03-16\";;\"+50,00\"", "Credit 50.00"},
      {rabo_columns, "\"NL11RABO0104955555\";\"EUR\";;;\"2024-03-15\";;\"-337,49\"", "Debit 337.49"},
      {ing, "20240315;;;;;Af;12,50;;x", "Debit 12.50"},
      {ing, "20240315;;;;;Bij;12,50;;x", "Credit 12.50"},
      {ing, "20240315;;;;;AF;12,50;;x", "Credit 12.50"},
      {ing, "20240315;;;;;debet;1;;x", "Debit 1.00"},
      {ing, "20240315;;;;;;12,50;;x", "Credit 12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A bare word takes the place of the header line. It holds none of the bank's column names, so
    // the ing rows are read by the profile's column numbers.
    const BankEntry e =
        parse_csv_statement("header\n" + c.line, c.profile, "", decimals_of).statements.at(0).entries.at(0);
    EXPECT_EQ(std::string(e.credit_debit == CreditDebit::Debit ? "Debit " : "Credit ") + e.amount.to_string(),
              c.expected);
  }
}

TEST(CsvStatement, DatePatternsConsumeTheWholeCell) {
  // The expected text is an ISO date where the parse succeeds and the error message where it
  // fails; the two never look alike, so one field serves both.
  struct Case {
    std::string text, pattern, expected;
  };
  const std::vector<Case> cases = {
      {"20240315", "%Y%m%d", "2024-03-15"},
      {"15-03-2024", "%d-%m-%Y", "2024-03-15"},
      {"5-3-2024", "%d-%m-%Y", "2024-03-05"},
      {"2024-03-15", "%Y-%m-%d", "2024-03-15"},
      {"100%", "100%%", "unsupported date pattern"},
      {"15-03-2024 10:00", "%d-%m-%Y", "trailing input"},
      {"15/03/2024", "%d-%m-%Y", "input contains invalid characters"},
      {"15-03", "%d-%m-%Y", "premature end of input"},
      {"30-02-2024", "%d-%m-%Y", "input is out of range"},
      {"20241315", "%Y%m%d", "input is out of range"},
      {"15-03-2024", "%d-%m-%Y%n", "unsupported date pattern"},
      {"15-03-2024", "%s%s%s%s%s%s%s", "unsupported date pattern"},
      {"15-03-2024", "%d-%m-%Y%", "unsupported date pattern"},
      // A time beside the date is read and held to its ranges; the date is the booking date.
      {"2022-01-02 12:16:54", "%Y-%m-%d %H:%M:%S", "2022-01-02"},
      {"2022-01-02 0:5:9", "%Y-%m-%d %H:%M:%S", "2022-01-02"},
      {"2022-01-02 23:59:60", "%Y-%m-%d %T", "2022-01-02"},
      {"2022-01-02T12:16", "%Y-%m-%dT%R", "2022-01-02"},
      {"01/02/2022 01:16 PM", "%m/%d/%Y %I:%M %p", "2022-01-02"},
      {"01/02/2022 12:16am", "%m/%d/%Y %I:%M%p", "2022-01-02"},
      {"12:16:54 02-01-2022", "%H:%M:%S %d-%m-%Y", "2022-01-02"},
      {"2022-01-02 24:00:00", "%Y-%m-%d %H:%M:%S", "input is out of range"},
      {"2022-01-02 12:60:00", "%Y-%m-%d %H:%M:%S", "input is out of range"},
      {"2022-01-02 12:16:61", "%Y-%m-%d %T", "input is out of range"},
      {"01/02/2022 13:16 PM", "%m/%d/%Y %I:%M %p", "input is out of range"},
      {"01/02/2022 00:16 AM", "%m/%d/%Y %I:%M %p", "input is out of range"},
      {"01/02/2022 01:16 XM", "%m/%d/%Y %I:%M %p", "input contains invalid characters"},
      {"01/02/2022 01:16 P", "%m/%d/%Y %I:%M %p", "premature end of input"},
      {"2022-01-02 12:16", "%Y-%m-%d %T", "premature end of input"},
      {"2022-01-02 12:16:54", "%Y-%m-%d", "trailing input"},
      {"2022-01-02 12:16:54", "%Y-%m-%d %H:%M", "trailing input"},
  };
  for (const Case& c : cases) {
    const core::DateParse parsed = parse_date_pattern(c.text, c.pattern);
    EXPECT_EQ(parsed.date ? parsed.date->to_string() : parsed.error, c.expected) << c.text << " " << c.pattern;
  }
}

// What a profile's save refuses: a pattern with which the reader reads no text at all.
TEST(CsvStatement, PatternsTheReaderCannotTake) {
  const std::string takes = "(%Y %m %d %H %I %M %S %p %T %R %%)";
  // "-" stands for a pattern without fault. The message names the whole character after the
  // percent sign, so the two bytes \xC3\xA9 stay together and the text remains valid UTF-8. In %%Y
  // the doubled percent is a literal one and the Y plain text, which is why that pattern counts as
  // having no year.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%Y-%m-%d %H:%M:%S", "-"},
      {"%d/%m/%Y %I:%M %p", "-"},
      {"%Y%m%dT%T 100%%", "-"},
      {"%Y-%m-%d %z", "%z is not a directive the reader takes " + takes},
      {"%e-%m-%Y", "%e is not a directive the reader takes " + takes},
      {"%d-%m-%\xC3\xA9", "%\xC3\xA9 is not a directive the reader takes " + takes},
      {"%d-%m-%Y%", "a % at the end of the pattern names no directive"},
      {"%H:%M:%S", "a date pattern needs %Y, %m and %d"},
      {"%d-%m", "a date pattern needs %Y, %m and %d"},
      {"%%Y-%%m-%%d", "a date pattern needs %Y, %m and %d"},
      {"", "a date pattern needs %Y, %m and %d"},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(date_pattern_fault(pattern).value_or("-"), expected) << pattern;
  // Every pattern the built-in profiles read by is one the save takes.
  for (const BankProfile& profile : builtin_bank_profiles()) {
    EXPECT_EQ(date_pattern_fault(profile.date_format), std::nullopt) << profile.id;
    // A layout brings date patterns of its own beside the profile's date_format, so those need the
    // same check; profiles without a layout have none.
    if (const HeaderLayout* layout = builtin_header_layout(profile.id)) {
      for (std::string_view format : layout->date_formats) EXPECT_EQ(date_pattern_fault(format), std::nullopt) << format;
    }
  }
}

TEST(CsvStatement, HeaderRowsBlankLinesAndPeriod) {
  const BankProfile profile = default_bank_profile();
  // A file with a header and no bookings is not refused: it gives one statement with no entries,
  // and both ends of the period stay unset.
  const BankStatementFile header_only = parse_csv_statement("Datum,Bedrag,Omschrijving\r\n", profile, "", decimals_of);
  ASSERT_EQ(header_only.statements.size(), 1u);
  EXPECT_TRUE(header_only.statements[0].entries.empty());
  EXPECT_EQ(header_only.statements[0].from_date, std::nullopt);
  EXPECT_EQ(header_only.statements[0].to_date, std::nullopt);

  // Newest first, as several banks export: the period still runs from the earliest date.
  const BankStatement s =
      parse_csv_statement("datum,bedrag,omschrijving\n2024-03-20,1,b\n\n2024-03-01,2,a\n", profile, "", decimals_of)
          .statements.at(0);
  // The blank line between the two rows makes no entry and is no error, yet it still counts in
  // line numbers, as a case in the next test shows.
  ASSERT_EQ(s.entries.size(), 2u);
  // Entries keep the file's order; only the period is worked out by date. Here the first row is
  // the later one, so from_date comes from the second row, 2024-03-01.
  EXPECT_EQ(s.entries[0].description, "b");
  EXPECT_EQ(s.from_date->to_string(), "2024-03-01");
  EXPECT_EQ(s.to_date->to_string(), "2024-03-20");
}

TEST(CsvStatement, BadLinesNameTheLineAndTheCell) {
  // Counterparty name, IBAN and reference are optional: a column number past the row's end or
  // below zero leaves the field unset, and the file still reads. The two profiles after this one
  // do the same to the date and the description, which a row cannot do without, and are refused.
  BankProfile outside = default_bank_profile();
  outside.counterparty_name_column = 99;
  outside.counterparty_iban_column = -1;
  outside.reference_column = -5;
  BankProfile negative_date = default_bank_profile();
  negative_date.date_column = -1;
  BankProfile far_description = default_bank_profile();
  far_description.description_column = 99;
  BankProfile bad_pattern = default_bank_profile();
  bad_pattern.date_format = "%Y-%m-%d%s%n";
  BankProfile day_first = default_bank_profile();
  day_first.date_format = "%d-%m-%Y";
  struct Case {
    const BankProfile& profile;
    std::string content;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {outside, "datum,bedrag,omschrijving\n2024-03-15,1,Omschrijving,Naam,NL20", "read"},
      {negative_date, "datum,bedrag,omschrijving\n2024-03-15,1,x", "Line 2: column -1 not found"},
      {far_description, "datum,bedrag,omschrijving\n2024-03-15,1,x",
       "The header line \"datum,bedrag,omschrijving\" does not fit the generic CSV layout, which reads 100 columns "
       "separated by \",\" or \";\""},
      {default_bank_profile(), "datum,bedrag,omschrijving\n2024-03-15,1", "Line 2: column 2 not found"},
      {default_bank_profile(), "datum,bedrag,omschrijving\n\n2024-03-15", "Line 3: column 1 not found"},
      {default_bank_profile(), "datum,bedrag,omschrijving\n15-03-2024,1,x", "Line 2: invalid date '15-03-2024': trailing input"},
      {bad_pattern, "datum,bedrag,omschrijving\n2024-03-15,1,x", "Line 2: invalid date '2024-03-15': unsupported date pattern"},
      // A two-digit year is the year it says, which no books hold; so are years past theirs.
      {day_first, "datum,bedrag,omschrijving\n04-03-2026,1,x\n05-03-26,1,x",
       "Line 3: invalid date '05-03-26': the books hold the years 1900 to 2199"},
      {day_first, "datum,bedrag,omschrijving\n05-03-00,1,x",
       "Line 2: invalid date '05-03-00': the books hold the years 1900 to 2199"},
      {day_first, "datum,bedrag,omschrijving\n31-12-1899,1,x",
       "Line 2: invalid date '31-12-1899': the books hold the years 1900 to 2199"},
      {day_first, "datum,bedrag,omschrijving\n01-01-2200,1,x",
       "Line 2: invalid date '01-01-2200': the books hold the years 1900 to 2199"},
      {day_first, "datum,bedrag,omschrijving\n01-01-1900,1,x\n31-12-2199,1,y", "read"},
      {default_bank_profile(), "datum,bedrag,omschrijving\n\"2024-03-15\",\"12,50\",\"Omschrijving, met komma\",Naam", "read"},
      {default_bank_profile(), "datum,bedrag,omschrijving\n2024-03-15,1,x\n2024-03-16,-12.345,y",
       "Line 3: invalid amount '-12.345': more decimals than EUR has (2)"},
      // Where a mark gives the direction, by the profile's columns or a header's names, the
      // amount has no sign.
      {builtin("triodos"),
       "datum,x,bedrag,af bij,naam,iban,y,omschrijving\n15-03-2024,,-40.00,Debet,Energie BV,,,Termijn",
       "Line 2: invalid amount '-40.00': a sign beside the debit/credit mark"},
      {builtin("ing"), "Datum;Af Bij;Bedrag (EUR);Mededelingen\n20240315;Bij;1,00;x\n20240316;Af;-12,50;y",
       "Line 3: invalid amount '-12,50': a sign beside the debit/credit mark"},
      {builtin("knab"), "Transactiedatum;CreditDebet;Bedrag;Omschrijving\n15-03-2024;C;+19,99;a",
       "Line 2: invalid amount '+19,99': a sign beside the debit/credit mark"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.content, c.profile), c.expected) << c.content;

  // With ';' between the cells, the decimal comma can stand in an unquoted amount.
  BankProfile semicolon = default_bank_profile();
  semicolon.delimiter = ';';
  const std::string amount = read_error("datum;bedrag;omschrijving\n2024-03-15;1.234,56;x", semicolon);
  // The cell 1.234,56 is quoted back as 1.234.56: the comma has become a point before the number
  // is read, and two points do not make a decimal. A thousands separator is thus refused and not
  // guessed at. Only the start is compared, with a size check after it that some reason follows
  // the colon.
  EXPECT_TRUE(amount.starts_with("Line 2: invalid amount '1.234.56': ")) << amount;
  EXPECT_GT(amount.size(), std::string("Line 2: invalid amount '1.234.56': ").size());
  // One leading plus is accepted, as +50,00 shows above, but a second sign behind it is not
  // dropped as well.
  const std::string two_signs = read_error("datum;bedrag;omschrijving\n2024-03-15;+-5;x", semicolon);
  EXPECT_TRUE(two_signs.starts_with("Line 2: invalid amount '+-5': ")) << two_signs;

  // A huge cell is quoted by its first hundred characters, not whole.
  const std::string huge(8u << 20, '7');
  // The oversized cell is tried once as the amount, with an x at its end to spoil the number, and
  // once as the date, since each field builds its own refusal.
  for (const std::string& content : {"datum,bedrag,omschrijving\n2024-03-15," + huge + "x,a\n",
                                     "datum,bedrag,omschrijving\n" + huge + ",1,a\n"}) {
    const std::string refusal = read_error(content, default_bank_profile());
    // Only the second content holds ",1,a", because there the huge cell is the date and the amount
    // is a plain 1.
    const std::string field = content.find(",1,a") == std::string::npos ? "amount" : "date";
    EXPECT_TRUE(refusal.starts_with("Line 2: invalid " + field + " '" + std::string(100, '7') + "…': ")) << refusal.substr(0, 200);
    // The prefix check alone would pass if the whole cell came back later in the message; the size
    // limit rules that out.
    EXPECT_LT(refusal.size(), 300u);
  }

  const BankEntry e =
      parse_csv_statement("datum,bedrag,omschrijving\n2024-03-15,1,x,Naam,NL20", outside, "", decimals_of)
          .statements.at(0).entries.at(0);
  // The row does hold a fourth and a fifth cell, "Naam" and "NL20", so these fields are unset
  // because of the column numbers and not for want of data.
  EXPECT_EQ(e.counterparty_name, std::nullopt);
  EXPECT_EQ(e.counterparty_iban, std::nullopt);
  EXPECT_EQ(e.reference, std::nullopt);
  // A quoted cell keeps the delimiter inside it, and a doubled quote is a quote.
  const BankEntry quoted =
      parse_csv_statement("datum,bedrag,omschrijving\n2024-03-15,1,\"a, \"\"b\"\"\",Naam", default_bank_profile(), "",
                          decimals_of)
          .statements.at(0).entries.at(0);
  EXPECT_EQ(quoted.description, "a, \"b\"");
  // The name is still found in the fourth cell, so the comma inside the quoted description has not
  // shifted the columns behind it.
  EXPECT_EQ(quoted.counterparty_name, "Naam");
}

}  // namespace
}  // namespace brevanto::bank
