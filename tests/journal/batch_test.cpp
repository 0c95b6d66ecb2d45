// Turning one batch row into a booking: sides by kind, the VAT split, and the refusals in
// their order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/batch.h"

namespace brevanto::journal {
namespace {

// Builds batch rows, turns them into transactions and compares the result as flat text, so a
// booking and a refusal can sit in the same table. The row helper supplies a valid purchase row
// from 4000 to 1600, and tests override just the fields they are about. Amounts include VAT: the
// counter account takes the full amount and the other side is split into net and VAT.
BatchRow row(std::string amount, std::optional<std::uint8_t> vat_rate = std::nullopt,
             std::optional<std::string> vat_account = std::nullopt, std::optional<std::string> kind = std::nullopt) {
  return BatchRow{"2024-03-01", "INK",    "Inkoop", "4000", "1600", std::move(amount), vat_rate,
                  std::move(vat_account), std::move(kind), std::nullopt, std::nullopt};
}

// "nr side account amount description" per line, joined by " | ", or the refusal text.
std::string outcome(const BatchRow& r) {
  // The result holds either the refusal text or the transaction, so the refusal has to be ruled
  // out before std::get takes the transaction.
  const auto built = build_batch_transaction("acme", r);
  if (const auto* refusal = std::get_if<std::string>(&built)) return *refusal;
  std::string out;
  for (const core::TransactionLine& line : std::get<core::Transaction>(built).lines) {
    if (!out.empty()) out += " | ";
    // The amount is printed with its own scale, so 100 and 100.00 count as different outcomes.
    out += std::to_string(line.line_nr) + (line.debit_credit == core::DebitCredit::Debit ? " D " : " C ") +
           line.account_id + " " + line.amount.to_string() + " " + line.description;
  }
  return out;
}

TEST(BatchRow, LinesBySideAndVat) {
  struct Case {
    BatchRow row;
    std::string expected;
  };
  // VAT is taken out of the gross amount: 100 at 9% holds 100 * 9 / 109 = 8.26, leaving 91.74. Net
  // and VAT must add up to the gross, as in 8.31 + 1.74 = 10.05. A rate of 0 gives no VAT line,
  // yet 0.01 at 9% keeps one of 0.00. Kind ignores case but not blanks, so "sales " books as a
  // purchase, while the VAT account is trimmed. Trailing zeros pass the two-decimal limit: 10.0500
  // is accepted, 10.005 is not.
  const std::vector<Case> cases = {
      {row("121.00", 21, "1510"), "1 D 4000 100.00 Inkoop | 2 D 1510 21.00 BTW 21% | 3 C 1600 121.00 Inkoop"},
      {row("121.00", 21, " 1510 ", "Verkoop"), "1 C 4000 100.00 Inkoop | 2 C 1510 21.00 BTW 21% | 3 D 1600 121.00 Inkoop"},
      {row("121.00", 21, "1510", "SALES"), "1 C 4000 100.00 Inkoop | 2 C 1510 21.00 BTW 21% | 3 D 1600 121.00 Inkoop"},
      {row("121.00", 21, "1510", "sales "), "1 D 4000 100.00 Inkoop | 2 D 1510 21.00 BTW 21% | 3 C 1600 121.00 Inkoop"},
      {row("100", 9, "1510"), "1 D 4000 91.74 Inkoop | 2 D 1510 8.26 BTW 9% | 3 C 1600 100 Inkoop"},
      {row("10.05", 21, "1510"), "1 D 4000 8.31 Inkoop | 2 D 1510 1.74 BTW 21% | 3 C 1600 10.05 Inkoop"},
      {row("10.005", 21, "1510"), "invalid amount '10.005': more than 2 decimals"},
      {row("10.0500", 21, "1510"), "1 D 4000 8.3100 Inkoop | 2 D 1510 1.74 BTW 21% | 3 C 1600 10.0500 Inkoop"},
      {row("0.01", 9, "1510"), "1 D 4000 0.01 Inkoop | 2 D 1510 0.00 BTW 9% | 3 C 1600 0.01 Inkoop"},
      {row("50", 0, "1510"), "1 D 4000 50 Inkoop | 2 C 1600 50 Inkoop"},
      {row("50"), "1 D 4000 50 Inkoop | 2 C 1600 50 Inkoop"},
      {row("0"), "amount must be positive"},
      {row("-3"), "amount must be positive"},
      {row("12,50"), "invalid amount '12,50': Invalid decimal: unknown character"},
      {row("121.00", 21), "vat_account_id required when vat_rate is set"},
      {row("121.00", 21, " \t"), "vat_account_id required when vat_rate is set"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.row), c.expected) << c.row.amount;
}

TEST(BatchRow, RefusalsComeInOrder) {
  // The amount "x" is invalid as well, so this shows the date being tested before the amount.
  BatchRow bad_date = row("x");
  bad_date.date = "2024-13-01";
  EXPECT_EQ(outcome(bad_date), "invalid date '2024-13-01': input is out of range");
  // Fields are repaired one at a time, so each expectation meets the next blank one. Spaces, an
  // empty string and a tab all count as blank.
  BatchRow blanks = row("5");
  blanks.journal_id = "   ";
  blanks.expense_account_id = "";
  EXPECT_EQ(outcome(blanks), "journal_id required");
  blanks.journal_id = "INK";
  EXPECT_EQ(outcome(blanks), "expense_account_id required");
  blanks.expense_account_id = " 4000 ";
  blanks.counter_account_id = "\t";
  EXPECT_EQ(outcome(blanks), "counter_account_id required");
}

TEST(BatchRow, HeaderAndReferences) {
  BatchRow r = row("121.00", 21, "1510");
  r.date = "2023-12-31";
  r.expense_account_id = " 4000 ";
  r.invoice_ref = "INV-7";
  r.relation_id = "R1";
  const auto tx = std::get<core::Transaction>(build_batch_transaction("acme", r));
  EXPECT_EQ(tx.company_id, "acme");
  // Building gives no number; the id stays 0.
  EXPECT_EQ(tx.id, 0);
  // Year and period follow from the row's date: 2023-12-31 falls in period 12 of 2023.
  EXPECT_EQ(tx.fiscal_year, 2023);
  EXPECT_EQ(tx.period_number, 12);
  EXPECT_EQ(tx.lines[0].account_id, " 4000 ");  // tested after trimming, booked as given
  for (const core::TransactionLine& line : tx.lines) {
    EXPECT_EQ(line.invoice_ref, "INV-7");
    EXPECT_EQ(line.relation_id, "R1");
    EXPECT_EQ(line.effective_date, tx.date);
  }
  // The net line and the counter line carry the invoice as doc_ref; the VAT line between them has
  // it only as invoice_ref.
  EXPECT_EQ(tx.lines[0].doc_ref, "INV-7");
  EXPECT_EQ(tx.lines[1].doc_ref, std::nullopt);
  EXPECT_EQ(tx.lines[2].doc_ref, "INV-7");
}

}  // namespace
}  // namespace brevanto::journal
