/*
 * Checks how one SQLite result row turns into a domain object, and with what text a bad stored
 * value is refused. Each test writes its row as a SELECT of literals, so no schema or inserted
 * data is needed; the fixture runs it on a real connection and hands the row to a reader from
 * row_readers. The readers find values by column name, so a test can leave a column out, make it
 * NULL or give it another SQLite type. One path expects an object and compares its members, the
 * other expects a storage error and compares its text.
 */
#include "storage/row_readers.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/error.h"
#include "support/temp_dir.h"

namespace brevanto::storage {
namespace {

using core::Date;
using core::Decimal;
using core::DomainError;

// Hand-made rows: "SELECT <literal> AS <column>, ..." on a real database file.
class RowReaders : public ::testing::Test {
 protected:
  // Prepares the SELECT, steps to its one row and returns what the reader makes of it. The row is
  // used while the statement is still open, so a reader should return values and not keep the row
  // itself.
  template <class F>
  auto read(const std::string& select, F reader) {
    Statement st = conn.prepare(select);
    // A non-fatal check, since the fatal ASSERT macros can't be used in a function that returns a
    // value; the SELECT is added to the message to show which case had no row.
    EXPECT_TRUE(st.step()) << select;
    return reader(st.row());
  }

  // Runs a reader through read() and turns its refusal into text for the case table. Only
  // DomainError is caught, so an exception of another kind ends the test as a failure.
  std::string error_of(const std::string& select, const std::function<void(const Row&)>& reader) {
    try {
      read(select, [&](const Row& row) {
        reader(row);
        return 0;
      });
    } catch (const DomainError& e) {
      // Checked here so that each refusal in the table also proves its kind, not just its text.
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage);
      return e.text();
    }
    // No expected text equals this, so a reader that accepts a bad value fails the comparison.
    return "(no error)";
  }

  // Declared before conn because members are built in order and destroyed in reverse: the folder
  // exists when the database opens, and is still there when the connection goes.
  testing::TempDir dir;
  Connection conn{dir.file("rows.db").string(), std::chrono::milliseconds(100), 10};
};

// The parser's own description of a bad date. Expected texts are built from it, so the cases fix
// the reader's prefix and leave the parser's wording free.
std::string date_error(const char* text) { return core::parse_date(text).error; }

// The same for amounts, where the parser reports through an exception instead of a result.
// "(parsed)" shows up in the expected text when a literal meant to be bad is in fact accepted.
std::string decimal_error(const char* text) {
  try {
    Decimal::parse(text);
  } catch (const core::DecimalParseError& e) {
    return e.what();
  }
  return "(parsed)";
}

// These column lists leave out what the tests vary. A transaction still needs date, period_number
// and fiscal_year, a line needs amount, debit_credit and effective_date, and a period needs status
// and both dates.
constexpr const char* kTx = "'acme' AS company_id, 12 AS id, 'M' AS journal_id, 'Huur' AS description";
constexpr const char* kLine =
    "3 AS line_nr, '4000' AS account_id, NULL AS doc_ref, 'Huur' AS description, NULL AS relation_id, "
    "'F1' AS invoice_ref";
constexpr const char* kPeriod = "2024 AS fiscal_year, 1 AS period_number, 'acme' AS company_id, 'Jan' AS description";

// Some rows hold several bad values to fix the order of checks. A line with amount 'abc' and date
// 'x' reports the amount, one with side 'debit' and date 'x' reports the side, and a period with
// status 'open' and two bad dates reports the status.
TEST_F(RowReaders, RefuseStoredValuesWithTheirTexts) {
  const auto journal = [](const Row& r) { row_to_journal(r); };
  const auto tx = [](const Row& r) { row_to_transaction(r); };
  const auto line = [](const Row& r) { row_to_transaction_line(r); };
  const auto account = [](const Row& r) { row_to_ledger_account(r); };
  const auto vat = [](const Row& r) { row_to_vat_code(r); };
  const auto period = [](const Row& r) { row_to_fiscal_period(r); };
  // The leading comma lets a case begin with the columns it varies and append the rest.
  const std::string tx_cols = std::string(", 1 AS period_number, 2024 AS fiscal_year, ") + kTx;
  const std::string line_cols = std::string(", ") + kLine;
  const std::string period_cols = std::string(", ") + kPeriod;
  const struct {
    std::string select;
    std::function<void(const Row&)> reader;
    std::string text;
  } cases[] = {
      {"SELECT 'memorial' AS journal_type, 'acme' AS company_id, 'M' AS id, 'x' AS description", journal,
       "Unknown journal type in DB: memorial"},
      {"SELECT '2024-01-31 10:00:00' AS date" + tx_cols, tx,
       "Invalid date in DB: " + date_error("2024-01-31 10:00:00")},
      {"SELECT '2024-02-30' AS date" + tx_cols, tx, "Invalid date in DB: " + date_error("2024-02-30")},
      {"SELECT 'abc' AS amount, 'Debit' AS debit_credit, 'x' AS effective_date" + line_cols, line,
       "Invalid amount in DB: " + decimal_error("abc")},
      {"SELECT '1e3' AS amount, 'Debit' AS debit_credit, '2024-01-01' AS effective_date" + line_cols, line,
       "Invalid amount in DB: " + decimal_error("1e3")},
      {"SELECT '10' AS amount, 'debit' AS debit_credit, 'x' AS effective_date" + line_cols, line,
       "Invalid debit_credit: debit"},
      {"SELECT '10' AS amount, 'Credit' AS debit_credit, '2024-1-x' AS effective_date" + line_cols, line,
       "Invalid date in DB: " + date_error("2024-1-x")},
      {"SELECT 'profitloss' AS account_type, 'acme' AS company_id, '8000' AS id, 'Omzet' AS description", account,
       "Unknown account type in DB: profitloss"},
      {"SELECT 'eenentwintig' AS rate, 'acme' AS company_id, 'H' AS id, 'Hoog' AS description", vat,
       "Invalid rate: " + decimal_error("eenentwintig")},
      {"SELECT 'open' AS status, 'x' AS start_date, 'y' AS end_date" + period_cols, period,
       "Invalid period status: open"},
      {"SELECT 'Open' AS status, '2024-01-01' AS start_date, '2024-13-01' AS end_date" + period_cols, period,
       "Invalid date: " + date_error("2024-13-01")},
      {"SELECT 'Closed' AS status, 'start' AS start_date, 'end' AS end_date" + period_cols, period,
       "Invalid date: " + date_error("start")},
  };
  for (const auto& c : cases) {
    // If a parser gave an empty description, expected and actual text would both end in ": " and
    // still match, so that is refused separately.
    EXPECT_FALSE(c.text.ends_with(": ")) << "the parser gave no description for " << c.select;
    EXPECT_EQ(error_of(c.select, c.reader), c.text) << c.select;
  }
}

// These columns never make the read fail: a missing column, NULL, text that is no number or a
// value of another SQLite type all read as absent. 'EUR' and the empty string read as no currency
// too, so only a foreign currency such as 'USD' is kept.
TEST_F(RowReaders, ReadOptionalTransactionColumnsLeniently) {
  const struct {
    std::string extra;  // the optional columns, or none
    std::optional<std::string> currency;
    std::optional<std::string> exchange_rate;
    std::optional<std::int64_t> reverses_id;
  } cases[] = {
      {"", std::nullopt, std::nullopt, std::nullopt},
      {", 'EUR' AS currency, NULL AS exchange_rate, NULL AS reverses_id", std::nullopt, std::nullopt, std::nullopt},
      {", '' AS currency, 'abc' AS exchange_rate, 'x' AS reverses_id", std::nullopt, std::nullopt, std::nullopt},
      {", 5 AS currency, 1.5 AS exchange_rate, 2.0 AS reverses_id", std::nullopt, std::nullopt, std::nullopt},
      {", 'USD' AS currency, '1.0850' AS exchange_rate, 7 AS reverses_id", "USD", "1.0850", 7},
  };
  for (const auto& c : cases) {
    const core::Transaction t =
        read("SELECT '2024-03-05' AS date, 260 AS period_number, 2024 AS fiscal_year, " + std::string(kTx) + c.extra,
             row_to_transaction);
    EXPECT_EQ(t.currency, c.currency) << c.extra;
    // Compared as text, so the stored scale counts: '1.0850' must not come back as 1.085.
    EXPECT_EQ(t.exchange_rate ? std::optional(t.exchange_rate->to_string()) : std::nullopt, c.exchange_rate) << c.extra;
    EXPECT_EQ(t.reverses_id, c.reverses_id) << c.extra;
    EXPECT_EQ(t.date, Date::from_ymd(2024, 3, 5));
    // 260 is 256 + 4, which leaves 4.
    EXPECT_EQ(t.period_number, 4);  // only the low 8 bits of 260
    EXPECT_EQ(t.fiscal_year, 2024);
    EXPECT_EQ(t.company_id, "acme");
    EXPECT_EQ(t.id, 12);
    EXPECT_EQ(t.journal_id, "M");
    EXPECT_EQ(t.description, "Huur");
    // The reader fills the header alone; lines come from rows of their own.
    EXPECT_TRUE(t.lines.empty());
  }
}

TEST_F(RowReaders, ReadLinesAccountsCodesAndPeriods) {
  const core::TransactionLine l = read(
      "SELECT '10.50' AS amount, 'Credit' AS debit_credit, '2024-03-05' AS effective_date, 'xyz' AS base_amount, " +
          std::string(kLine),
      row_to_transaction_line);
  // The unreadable base_amount 'xyz' becomes absent, while an unreadable amount is refused, as the
  // cases above show.
  EXPECT_EQ(l,
            (core::TransactionLine{3, "4000", std::nullopt, Date::from_ymd(2024, 3, 5), "Huur", Decimal::parse("10.50"),
                                   core::DebitCredit::Credit, std::nullopt, "F1", std::nullopt}));
  EXPECT_EQ(l.amount.to_string(), "10.50");
  // kLine already holds a NULL doc_ref, so its 17 characters are cut out first; otherwise the row
  // would have two columns of that name.
  const core::TransactionLine with_base = read(
      "SELECT '10' AS amount, 'Debit' AS debit_credit, '2024-03-05' AS effective_date, '9.20' AS base_amount, "
      "'D1' AS doc_ref, " +
          std::string(kLine).replace(std::string(kLine).find("NULL AS doc_ref, "), 17, ""),
      row_to_transaction_line);
  EXPECT_EQ(with_base.base_amount->to_string(), "9.20");
  EXPECT_EQ(with_base.doc_ref, "D1");

  // The numeric rgs_code 12 is not text and reads as absent, while the text category is kept.
  EXPECT_EQ(read("SELECT 'ProfitLoss' AS account_type, 'acme' AS company_id, '8000' AS id, 'Omzet' AS description, "
                 "'omzet' AS category, 12 AS rgs_code",
                 row_to_ledger_account),
            (core::LedgerAccount{"acme", "8000", "Omzet", core::AccountType::ProfitLoss, "omzet", std::nullopt}));
  // Here both optional columns are missing from the SELECT altogether, which reads the same as
  // NULL.
  EXPECT_EQ(read("SELECT 'Balance' AS account_type, 'acme' AS company_id, '1000' AS id, 'Kas' AS description",
                 row_to_ledger_account),
            (core::LedgerAccount{"acme", "1000", "Kas", core::AccountType::Balance, std::nullopt, std::nullopt}));

  const core::VatCode v = read(
      "SELECT '21.00' AS rate, 'acme' AS company_id, 'H' AS id, 'Hoog' AS description, '1500' AS to_pay_account_id, "
      "NULL AS to_claim_account_id",
      row_to_vat_code);
  EXPECT_EQ(v, (core::VatCode{"acme", "H", "Hoog", Decimal::parse("21"), "1500", std::nullopt}));
  // Decimal equality ignores the scale, as 21 equals 21.00 in the check above, so the kept
  // decimals need this check on the text.
  EXPECT_EQ(v.rate.to_string(), "21.00");

  // Period number -1 keeps its low 8 bits too and becomes 255.
  EXPECT_EQ(read("SELECT 'Closed' AS status, '2024-01-01' AS start_date, '2024-01-31' AS end_date, 2024 AS fiscal_year,"
                 " -1 AS period_number, 'acme' AS company_id, 'Jan' AS description",
                 row_to_fiscal_period),
            (core::FiscalPeriod{"acme", 2024, 255, "Jan", Date::from_ymd(2024, 1, 1), Date::from_ymd(2024, 1, 31),
                                core::PeriodStatus::Closed}));
}

// The street decides whether there is a postal address. A NULL street gives none even with city
// 'Delft', while an empty street gives an address whose NULL parts become empty strings.
TEST_F(RowReaders, ReadRelationsWithTheirPostalAddress) {
  const std::string base =
      "'acme' AS company_id, 'R1' AS id, 'Klant' AS name, NULL AS contact, '010' AS telephone, NULL AS fax, "
      "'a@b.nl' AS email, NULL AS website, '123' AS commerce_nr, 'BE' AS tax_registration_country, NULL AS tax_ident, "
      "'Straat 1' AS street_address_street, 'Delft' AS street_address_city, '2611AA' AS street_address_postal_code, "
      "'NL' AS street_address_country";
  const struct {
    std::string postal;
    std::optional<core::Address> expected;
  } cases[] = {
      {"NULL AS postal_address_street, 'Delft' AS postal_address_city, NULL AS postal_address_postal_code, "
       "NULL AS postal_address_country",
       std::nullopt},
      {"'' AS postal_address_street, NULL AS postal_address_city, NULL AS postal_address_postal_code, "
       "NULL AS postal_address_country",
       core::Address{"", "", "", ""}},
      {"'Postbus 5' AS postal_address_street, 'Gouda' AS postal_address_city, '2800AA' AS postal_address_postal_code, "
       "'NL' AS postal_address_country",
       core::Address{"Postbus 5", "Gouda", "2800AA", "NL"}},
  };
  for (const auto& c : cases) {
    const core::Relation r = read("SELECT " + c.postal + ", " + base, row_to_relation);
    EXPECT_EQ(r.postal_address, c.expected) << c.postal;
    // The whole relation is compared, so a column read into the wrong member shows up. The closing
    // {} expects the last member to be empty.
    EXPECT_EQ(r, (core::Relation{"acme",
                                 "R1",
                                 "Klant",
                                 std::nullopt,
                                 "010",
                                 std::nullopt,
                                 "a@b.nl",
                                 std::nullopt,
                                 "123",
                                 "BE",
                                 std::nullopt,
                                 core::Address{"Straat 1", "Delft", "2611AA", "NL"},
                                 c.expected,
                                 {}}));
  }
  EXPECT_EQ(read("SELECT 'NL01BANK0123456789' AS account_nr, NULL AS bank_id", row_to_bank_account),
            (core::BankAccount{"NL01BANK0123456789", std::nullopt}));
  EXPECT_EQ(read("SELECT 'NL02' AS account_nr, 'BANKNL2A' AS bank_id", row_to_bank_account),
            (core::BankAccount{"NL02", "BANKNL2A"}));
}

}  // namespace
}  // namespace brevanto::storage
