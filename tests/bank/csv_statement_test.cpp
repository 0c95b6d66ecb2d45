// CSV statements read by each built-in bank profile, and the reader's refusals.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bank/csv_statement.h"
#include "bank/date_pattern.h"
#include "bank/describe.h"

namespace brevanto::bank {
namespace {

using testing::describe;

// A row of `width` cells joined by `delimiter`, empty but for the given ones.
std::string row(char delimiter, std::size_t width, const std::map<std::size_t, std::string>& cells) {
  std::string out;
  for (std::size_t i = 0; i < width; ++i) {
    if (i > 0) out += delimiter;
    if (auto c = cells.find(i); c != cells.end()) out += c->second;
  }
  return out;
}

const BankProfile& builtin(const std::string& id) {
  for (const BankProfile& p : builtin_bank_profiles()) {
    if (p.id == id) return p;
  }
  throw std::runtime_error("no profile " + id);
}

std::string read_error(std::string_view content, const BankProfile& profile) {
  try {
    parse_csv_statement(content, profile, "");
    return "read";
  } catch (const core::DomainError& e) {
    return testing::import_text(e);
  }
}

TEST(CsvStatement, EveryBuiltinProfileReadsItsBanksLayout) {
  const std::string volksbank =
      row(',', 16, {{0, "15-03-2024"}, {2, "NL20INGB0001234567"}, {3, "Jansen BV"}, {6, "-12.50"}, {15, "Factuur 12"}});
  const std::string volksbank_expected = "2024-03-15 Debit 12.50 'Factuur 12' name=Jansen BV iban=NL20INGB0001234567 bic=- ref=-";
  struct Case {
    std::string profile;
    std::string content;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"camt053", "Datum,Bedrag,Omschrijving\n2024-03-15,-12.50,Koffie\n",
       "2024-03-15 Debit 12.50 'Koffie' name=- iban=- bic=- ref=-"},
      {"ing",
       "Datum;Naam;Rekening;Tegenrekening;Code;Af Bij;Bedrag;Mutatiesoort;Mededelingen\n"
       "\"20240315\";\"Jansen BV\";\"NL01INGB0000000001\";\"NL20INGB0001234567\";\"GT\";\"Af\";\"12,50\";\"Online\";"
       "\"Factuur 12\"\r\n",
       "2024-03-15 Debit 12.50 'Factuur 12' name=Jansen BV iban=NL20INGB0001234567 bic=- ref=-"},
      {"rabo",
       row(',', 19, {{4, "2024-03-15"}, {6, "-45.10"}, {8, "NL20INGB0001234567"}, {9, "Klant BV"}, {18, "Factuur 7"}}),
       "2024-03-15 Debit 45.10 'Factuur 7' name=Klant BV iban=NL20INGB0001234567 bic=- ref=-"},
      {"abn", "Datum\tTegenrekening\t\t\t\t\tBedrag\tOmschrijving\n20240315\tNL20INGB0001234567\t\t\t\t\t-7,5\tHuur\n",
       "2024-03-15 Debit 7.5 'Huur' name=- iban=NL20INGB0001234567 bic=- ref=-"},
      {"knab",
       row(';', 15, {{1, "kop"}}) + "\n" +
           row(';', 15, {{1, "15-03-2024"}, {3, "C"}, {4, "250,00"}, {5, "NL20INGB0001234567"}, {6, "Klant BV"},
                         {9, "Factuur 3"}, {14, "RF18539007547034"}}),
       "2024-03-15 Credit 250.00 'Factuur 3' name=Klant BV iban=NL20INGB0001234567 bic=- ref=RF18539007547034"},
      {"sns", volksbank, volksbank_expected},
      {"asn", volksbank, volksbank_expected},
      {"regiobank", volksbank, volksbank_expected},
      {"triodos",
       "datum,bedrag,omschrijving\n" + row(',', 8, {{0, "15-03-2024"}, {2, "40.00"}, {3, "Debet"}, {4, "Energie BV"},
                              {5, "NL20INGB0001234567"}, {7, "Termijn maart"}}),
       "2024-03-15 Debit 40.00 'Termijn maart' name=Energie BV iban=NL20INGB0001234567 bic=- ref=-"},
      {"bunq", "Date,Description,x,Counterparty,y,Amount\n2024-03-15,Lunch,,Cafe Noord,,-9.95\n",
       "2024-03-15 Debit 9.95 'Lunch' name=Cafe Noord iban=- bic=- ref=-"},
  };
  ASSERT_EQ(cases.size(), builtin_bank_profiles().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    const BankStatementFile file = parse_csv_statement(c.content, builtin(c.profile), "NL01BANK0000000001");
    EXPECT_EQ(file.source_format, SourceFormat::Csv);
    ASSERT_EQ(file.statements.size(), 1u);
    const BankStatement& s = file.statements[0];
    EXPECT_EQ(s.account_iban, "NL01BANK0000000001");
    EXPECT_EQ(s.currency, "EUR");
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(describe(s.entries[0]), c.expected);
    EXPECT_EQ(s.from_date, s.entries[0].date);
  }
}

TEST(CsvStatement, DirectionFromASignOrFromTheIndicatorCell) {
  const BankProfile ing = builtin("ing");
  BankProfile signed_profile = default_bank_profile();
  signed_profile.delimiter = ';';
  struct Case {
    const BankProfile& profile;
    std::string line;
    std::string expected;  // direction and amount
  };
  const std::vector<Case> cases = {
      {signed_profile, "2024-03-15;-12,50;x", "Debit 12.50"},
      {signed_profile, "2024-03-15;0,00;x", "Credit 0.00"},
      {signed_profile, "2024-03-15;-0,00;x", "Credit 0.00"},
      {signed_profile, "2024-03-15;3;x", "Credit 3"},
      {ing, "20240315;;;;;Af;12,50;;x", "Debit 12.50"},
      {ing, "20240315;;;;;Bij;12,50;;x", "Credit 12.50"},
      {ing, "20240315;;;;;AF;12,50;;x", "Credit 12.50"},
      {ing, "20240315;;;;;debet;-1;;x", "Debit 1"},
      {ing, "20240315;;;;;;12,50;;x", "Credit 12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const BankEntry e = parse_csv_statement("header\n" + c.line, c.profile, "").statements.at(0).entries.at(0);
    EXPECT_EQ(std::string(e.credit_debit == CreditDebit::Debit ? "Debit " : "Credit ") + e.amount.to_string(),
              c.expected);
  }
}

TEST(CsvStatement, DatePatternsConsumeTheWholeCell) {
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
  };
  for (const Case& c : cases) {
    const core::DateParse parsed = parse_date_pattern(c.text, c.pattern);
    EXPECT_EQ(parsed.date ? parsed.date->to_string() : parsed.error, c.expected) << c.text << " " << c.pattern;
  }
}

TEST(CsvStatement, HeaderRowsBlankLinesAndPeriod) {
  const BankProfile profile = default_bank_profile();
  const BankStatementFile header_only = parse_csv_statement("Datum,Bedrag,Omschrijving\r\n", profile, "");
  ASSERT_EQ(header_only.statements.size(), 1u);
  EXPECT_TRUE(header_only.statements[0].entries.empty());
  EXPECT_EQ(header_only.statements[0].from_date, std::nullopt);
  EXPECT_EQ(header_only.statements[0].to_date, std::nullopt);

  // Newest first, as several banks export: the period still runs from the earliest date.
  const BankStatement s =
      parse_csv_statement("datum,bedrag,omschrijving\n2024-03-20,1,b\n\n2024-03-01,2,a\n", profile, "").statements.at(0);
  ASSERT_EQ(s.entries.size(), 2u);
  EXPECT_EQ(s.entries[0].description, "b");
  EXPECT_EQ(s.from_date->to_string(), "2024-03-01");
  EXPECT_EQ(s.to_date->to_string(), "2024-03-20");
}

TEST(CsvStatement, BadLinesNameTheLineAndTheCell) {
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
      {default_bank_profile(), "datum,bedrag,omschrijving\n\"2024-03-15\",\"12,50\",\"Omschrijving, met komma\",Naam", "read"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.content, c.profile), c.expected) << c.content;

  BankProfile semicolon = default_bank_profile();
  semicolon.delimiter = ';';
  const std::string amount = read_error("datum;bedrag;omschrijving\n2024-03-15;1.234,56;x", semicolon);
  EXPECT_TRUE(amount.starts_with("Line 2: invalid amount '1.234.56': ")) << amount;
  EXPECT_GT(amount.size(), std::string("Line 2: invalid amount '1.234.56': ").size());

  const BankEntry e = parse_csv_statement("datum,bedrag,omschrijving\n2024-03-15,1,x,Naam,NL20", outside, "").statements.at(0).entries.at(0);
  EXPECT_EQ(e.counterparty_name, std::nullopt);
  EXPECT_EQ(e.counterparty_iban, std::nullopt);
  EXPECT_EQ(e.reference, std::nullopt);
  // A quoted cell keeps the delimiter inside it, and a doubled quote is a quote.
  const BankEntry quoted =
      parse_csv_statement("datum,bedrag,omschrijving\n2024-03-15,1,\"a, \"\"b\"\"\",Naam", default_bank_profile(), "")
          .statements.at(0).entries.at(0);
  EXPECT_EQ(quoted.description, "a, \"b\"");
  EXPECT_EQ(quoted.counterparty_name, "Naam");
}

}  // namespace
}  // namespace brevanto::bank
