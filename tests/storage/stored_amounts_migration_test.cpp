// Older releases stored amounts as they were written. A start writes each stored amount again
// with exactly the decimals of its currency where only zeros stand beyond them, leaves an amount
// with real digits beyond them (the books) and any other text as it is, keeps every figure equal
// and the totals the database keeps equal to the lines; a second start changes nothing.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

// One stored amount: the statement that reads it, what an older release wrote, and what the
// books hold after the start.
struct StoredAmount {
  // Must pick out a single row, since text_of() keeps only the last one it is given.
  const char* read;
  // Compared before the start as well, so a case that no longer matches what store_old_rows()
  // writes stops the test instead of passing for the wrong reason.
  const char* before;
  const char* after;
};

// Each text has its insert in store_old_rows(), so a case is added or changed in both places. In
// euros 60.5 gains a zero and 250.000 loses one, while 0.1250 keeps all four decimals, since
// without its last zero it would still have one too many.
const StoredAmount kAmounts[] = {
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 1", "250.000", "250.00"},
    // The widest an amount was kept: 26 zeros, the most the decimal holds beside 250.
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 2",
     "250.00000000000000000000000000", "250.00"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 3", "0.125", "0.125"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 4", "0.1250", "0.1250"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 5", "121", "121.00"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 6", "60.5", "60.50"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 7", "0250.00", "250.00"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 8", "veel", "veel"},
    // Beside the texts of exactly two decimals, which the start passes over by their text alone.
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 9", "-0.00", "0.00"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 10", "-0.05", "-0.05"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 11", "00.50", "0.50"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 12", "-012.30", "-12.30"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 13", "1.2.34", "1.2.34"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 14", "-12.34", "-12.34"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 15", "5.", "5."},
    // Yen have no decimals; the base amounts are euros.
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 2 AND line_nr = 1", "250.00", "250"},
    {"SELECT base_amount FROM transaction_lines WHERE transaction_id = 2 AND line_nr = 1", "1.5", "1.50"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 2 AND line_nr = 2", "250.5", "250.5"},
    {"SELECT base_amount FROM transaction_lines WHERE transaction_id = 2 AND line_nr = 2", "1.500", "1.50"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 2 AND line_nr = 3", "7.00", "7"},
    {"SELECT base_amount FROM transaction_lines WHERE transaction_id = 2 AND line_nr = 3", "0.05", "0.05"},
    {"SELECT amount FROM transaction_lines WHERE transaction_id = 2 AND line_nr = 4", "12.30", "12.30"},
    {"SELECT base_amount FROM transaction_lines WHERE transaction_id = 2 AND line_nr = 4", "-00.10", "-0.10"},
    {"SELECT purchase_price FROM margin_goods", "100.000", "100.00"},
    {"SELECT sale_price FROM margin_goods", "150", "150.00"},
    {"SELECT purchase_price FROM fixed_assets", "1500", "1500.00"},
    {"SELECT residual_value FROM fixed_assets", "0.00000", "0.00"},
    {"SELECT amount FROM budgets WHERE month = 1", "10.500", "10.50"},
    {"SELECT amount FROM budgets WHERE month = 2", "-0.000", "0.00"},
    {"SELECT amount FROM budgets WHERE month = 3", "-7.1", "-7.10"},
    {"SELECT budget_amount FROM analysis_values", "1000", "1000.00"},
    {"SELECT fixed_interest_amount FROM partner_profit_shares", "0", "0.00"},
    {"SELECT amount_min FROM bank_match_rules", "10.0", "10.00"},
    {"SELECT amount_max FROM bank_match_rules", "2.5E2", "2.5E2"},
    {"SELECT value FROM settings WHERE company_id = 'acme' AND key = 'kor_threshold'", "20000", "20000.00"},
    {"SELECT value FROM settings WHERE company_id = 'acme' AND key = 'kor_start_date'", "2024", "2024"},
    {"SELECT lines ->> '$[0].amount' FROM booking_templates", "12.5", "12.50"},
    {"SELECT lines ->> '$[1].amount' FROM booking_templates", "0.125", "0.125"},
};

// The rows as an older release wrote them, behind the server's back.
void store_old_rows(const SqliteStorage& storage) {
  auto conn = storage.acquire();
  // The cases turn on the two currencies: lines of transaction 1 are to have two decimals, those
  // of transaction 2 none. The relation, dimension and stakeholder come first because rows further
  // down name them.
  conn->exec(
      "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Klant');"
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, currency) "
      "VALUES ('acme', 1, 'MEMO', 'oud', 3, 2024, '2024-03-05', 'EUR'),"
      "       ('acme', 2, 'MEMO', 'yen', 3, 2024, '2024-03-06', 'JPY');"
      "INSERT INTO analysis_dimensions (id, company_id, code, name) VALUES ('dim', 'acme', 'PR', 'Projecten');"
      "INSERT INTO stakeholders (id, company_id, name) VALUES ('s1', 'acme', 'Anna');");
  const auto line = [&](int tx, int nr, const char* account, const char* side, const char* amount,
                        const char* base = nullptr, const char* invoice = nullptr) {
    // The lambda takes the side before the amount, but the amount is bound first, as ?4. ?7 fills
    // both relation_id and invoice_ref. A line without a base gets none stored, and figures() then
    // falls back on its amount.
    execute(*conn,
            "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
            "description, amount, debit_credit, base_amount, relation_id, invoice_ref) "
            "VALUES ('acme', ?1, ?2, ?3, '2024-03-05', 'regel', ?4, ?5, ?6, ?7, ?7)",
            tx, nr, account, amount, side, base ? std::optional<std::string>(base) : std::nullopt,
            invoice ? std::optional<std::string>(invoice) : std::nullopt);
  };
  line(1, 1, "1100", "Debit", "250.000");
  line(1, 2, "8000", "Credit", "250.00000000000000000000000000");
  line(1, 3, "4000", "Debit", "0.125");
  line(1, 4, "1100", "Credit", "0.1250");
  // The two lines with a relation and an invoice: 121 debit against 60.5 credit, which leaves 60.5
  // between them before and after the rewrite.
  line(1, 5, "1300", "Debit", "121", nullptr, "R1");
  line(1, 6, "1300", "Credit", "60.5", nullptr, "R1");
  line(1, 7, "8000", "Credit", "0250.00");
  line(1, 8, "8000", "Credit", "veel");
  line(1, 9, "4000", "Debit", "-0.00");
  line(1, 10, "4000", "Debit", "-0.05");
  line(1, 11, "4000", "Debit", "00.50");
  line(1, 12, "4000", "Credit", "-012.30");
  line(1, 13, "4000", "Credit", "1.2.34");
  line(1, 14, "4000", "Credit", "-12.34");
  line(1, 15, "4000", "Credit", "5.");
  line(2, 1, "1100", "Debit", "250.00", "1.5");
  line(2, 2, "8000", "Credit", "250.5", "1.500");
  line(2, 3, "1100", "Debit", "7.00", "0.05");
  line(2, 4, "8000", "Credit", "12.30", "-00.10");
  execute(*conn,
          "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, sale_date, "
          "sale_price, status) VALUES ('g1', 'acme', 'Kast', '2024-03-01', '100.000', '2024-03-09', '150', 'sold')");
  execute(*conn,
          "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price, residual_value) "
          "VALUES ('a1', 'acme', 'Laptop', '2024-01-01', '1500', '0.00000')");
  // One row a month, the month being what the cases read by. A negative zero must lose its sign
  // along with the spare decimal: -0.000 becomes 0.00.
  for (const auto& [month, amount] :
       std::vector<std::pair<int, const char*>>{{1, "10.500"}, {2, "-0.000"}, {3, "-7.1"}}) {
    execute(*conn,
            "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) "
            "VALUES ('acme', 2024, '4000', ?1, ?2)",
            month, amount);
  }
  execute(*conn,
          "INSERT INTO analysis_values (id, company_id, dimension_id, code, name, budget_amount) "
          "VALUES ('v1', 'acme', 'dim', 'P1', 'Project', '1000')");
  execute(*conn,
          "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct, "
          "fixed_interest_amount) VALUES ('acme', 's1', 2024, '100', '0')");
  // 2.5E2 has the value 250 but is not written in plain digits, so it has to stay while 10.0 in
  // the same row is rewritten.
  execute(*conn,
          "INSERT INTO bank_match_rules (id, company_id, name, amount_min, amount_max, target_account_id) "
          "VALUES ('b1', 'acme', 'Huur', '10.0', '2.5E2', '4000')");
  // Replaces a value the company may already have for these keys. The start date reads as a whole
  // number; taken for an amount it would become 2024.00, so the key has to decide and not the look
  // of the value.
  execute(*conn,
          "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('acme', 'kor_threshold', '20000'), "
          "('acme', 'kor_start_date', '2024')");
  // These amounts sit inside a JSON text, where 12.5 has to become 12.50 while 0.125 beside it
  // stays. No case reads the null amount of the third entry, but the start has to come through it.
  execute(*conn,
          "INSERT INTO booking_templates (id, company_id, name, journal_id, lines) "
          "VALUES ('t1', 'acme', 'Huur', 'MEMO', "
          "'[{\"account_id\":\"4000\",\"description\":\"d\",\"amount\":\"12.5\",\"debit_credit\":\"Debit\"},"
          "{\"account_id\":\"1100\",\"description\":\"d\",\"amount\":\"0.125\",\"debit_credit\":\"Credit\"},"
          "{\"account_id\":\"1100\",\"description\":\"d\",\"amount\":null,\"debit_credit\":\"Credit\"}]')");
}

// Gives "(none)" without a row and "NULL" for a null value, so neither passes for an amount or an
// empty text.
std::string text_of(const SqliteStorage& storage, const char* sql) {
  std::string out = "(none)";
  query(*storage.acquire(), sql, [&](const Row& row) { out = row.text_at(0).value_or("NULL"); });
  return out;
}

// Per account and side, what the lines add up to in the books' currency (a text that does not
// read counts as nothing, as the reports count it).
std::map<std::string, core::Decimal> figures(const SqliteStorage& storage) {
  // A key starts at zero when first met, so an account whose lines all fail to read still has an
  // entry, and the comparison notices if it goes.
  std::map<std::string, core::Decimal> sums;
  query(*storage.acquire(),
        "SELECT account_id || ' ' || debit_credit, COALESCE(base_amount, amount) FROM transaction_lines",
        [&](const Row& row) {
          sums[row.text_at(0).value_or("")] += core::Decimal::try_parse(row.text_at(1).value_or("")).value_or(0);
        });
  return sums;
}

// Every row of the tables the start writes in, in one text.
std::string amount_rows(const SqliteStorage& storage) {
  std::string out;
  for (const char* table : {"transaction_lines", "account_totals", "open_item_balances", "relation_month_totals",
                            "margin_goods", "fixed_assets", "budgets", "analysis_values", "partner_profit_shares",
                            "bank_match_rules", "settings", "booking_templates"}) {
    // Builds one SQL expression for the whole row, as in quote("a") || '|' || quote("b"). quote()
    // turns a null into the word NULL; joined bare, one null column would make the whole row null
    // and hide a change in the others. Taking the names from the table brings columns added later
    // into the comparison.
    std::string columns;
    query(*storage.acquire(), "SELECT name FROM pragma_table_info(?1)", [&](const Row& row) {
      columns += (columns.empty() ? "" : " || '|' || ") + std::string("quote(\"") + row.text("name") + "\")";
    }, table);
    // A table name cannot be bound as a parameter in FROM, so it is pasted in from the fixed list
    // above. Sorting by the row's own text keeps the result independent of the order in which
    // SQLite returns the rows.
    query(*storage.acquire(), "SELECT " + columns + " FROM \"" + std::string(table) + "\" ORDER BY 1",
          [&](const Row& row) { out += std::string(table) + ": " + row.text_at(0).value_or("") + "\n"; });
  }
  return out;
}

// Compares the books around two starts: the first must write the listed texts without moving a
// figure, a kept total or a trigger, the second must change nothing. What the first is measured
// against is read before it runs.
TEST(StoredAmountsMigration, AmountsOfAnOlderReleaseComeInTheirCurrencysDecimalsAndEveryFigureStays) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  store_old_rows(db.storage);
  for (const StoredAmount& a : kAmounts) ASSERT_EQ(text_of(db.storage, a.read), a.before) << a.read;
  const std::map<std::string, core::Decimal> before = figures(db.storage);
  // Takes each trigger's statement along with its name, so one that came back with another body is
  // noticed as much as one that is gone.
  const auto triggers = [&] {
    std::vector<std::string> sql;
    query(*db.storage.acquire(), "SELECT name || ' ' || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
          [&](const Row& row) { sql.push_back(row.text_at(0).value_or("")); });
    return sql;
  };
  const std::vector<std::string> triggers_before = triggers();

  // The start of a release with the migration: it was not recorded as done. The month totals'
  // trigger it leaves out while it writes comes back as it was.
  execute(*db.storage.acquire(), "DELETE FROM applied_data_fixes WHERE name = '255'");
  ASSERT_TRUE(db.storage.migrate());
  for (const StoredAmount& a : kAmounts) EXPECT_EQ(text_of(db.storage, a.read), a.after) << a.read;
  // Compared as decimals and not as texts, since 250.000 and 250.00 have to count as the same
  // figure.
  EXPECT_EQ(figures(db.storage), before);
  EXPECT_EQ(testing::kept_totals_differences(db.storage, "acme"), std::vector<std::string>{});
  EXPECT_EQ(testing::report_total_differences(db.storage, "acme"), std::vector<std::string>{});
  EXPECT_EQ(triggers(), triggers_before);
  // Asks by name without a type, so a table, index or trigger left behind under it fails alike.
  EXPECT_EQ(query_int(*db.storage.acquire(),
                      "SELECT COUNT(*) FROM sqlite_master WHERE name = 'stored_amount_rewrites'"),
            0);

  // Run again, the script finds nothing left to write.
  const std::string once = amount_rows(db.storage);
  // Without this the script would count as done, and the comparison below would hold whatever the
  // script does.
  execute(*db.storage.acquire(), "DELETE FROM applied_data_fixes WHERE name = '255'");
  ASSERT_TRUE(db.storage.migrate());
  EXPECT_EQ(amount_rows(db.storage), once);
}

}  // namespace
}  // namespace brevanto::storage
