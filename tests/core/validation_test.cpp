/*
 * Pins which bookings and relations are accepted, and the exact error for those that are not.
 * Small builders make a transaction from a list of lines, outcome_of turns a thrown DomainError
 * into a value, and the tables compare that value with the expected kind and text. The order of
 * the rules matters as much as the rules, because only the first broken one is reported. The last
 * tests cover the reading of amounts from text and the wording of its refusals.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/error.h"
#include "core/validation.h"

namespace brevanto::core {
namespace {

constexpr const char* kMaxMantissa = "79228162514264337593543950335";  // largest decimal mantissa

// Amounts come in as text so that their scale survives into the error messages: "-0.50" is
// reported as -0.50. Without a base_amount the optional field stays unset, which differs from a
// base amount of zero.
TransactionLine line(std::int64_t nr, std::string account, const char* amount, DebitCredit side,
                     const char* base_amount = nullptr) {
  TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.amount = Decimal::parse(amount);
  l.debit_credit = side;
  if (base_amount) l.base_amount = Decimal::parse(base_amount);
  return l;
}

// Fills the header with fixed, plausible values, so that the lines alone decide the outcome of a
// case.
Transaction with_lines(std::vector<TransactionLine> lines) {
  Transaction tx;
  tx.company_id = "default";
  tx.journal_id = "M";
  tx.fiscal_year = 2024;
  tx.period_number = 1;
  tx.date = Date::from_ymd(2024, 1, 15);
  tx.lines = std::move(lines);
  return tx;
}

// Holds copies of what the tests compare, since the exception itself is gone once its handler
// ends.
struct Outcome {
  DomainError::Kind kind;
  std::string display;
};

// Runs the check and returns nullopt when it passes. Only DomainError is caught; another exception
// type escapes and fails the test.
template <class F>
std::optional<Outcome> outcome_of(F check) {
  try {
    check();
  } catch (const DomainError& e) {
    return Outcome{e.kind(), e.display()};
  }
  return std::nullopt;
}

constexpr auto Dr = DebitCredit::Debit;
constexpr auto Cr = DebitCredit::Credit;
constexpr auto kValidation = DomainError::Kind::Validation;

TEST(ValidateTransaction, RulesInOrder) {
  struct Case {
    const char* name;
    Transaction tx;
    std::optional<Outcome> expected;
  };
  // Messages that say "Line N" use the stored line_nr, while field=lines[i] is the place in the
  // list counted from 0: the line numbered 3 in second place is reported as lines[1]. Limits are
  // inclusive, so 1E15 books and 1E15 plus one cent does not. The limit has to be checked before
  // the totals, because two debits of kMaxMantissa cannot be added in a decimal. Totals compare by
  // value: 60 + 40.5 equals 100.50. Two zero debits without a credit line also balance, as 0
  // equals 0.
  const Case cases[] = {
      {"no lines", with_lines({}),
       Outcome{kValidation, "Validation error: Transaction must have at least one line"}},
      {"blank account on line 1 is found before the negative line 2",
       with_lines({line(1, "  ", "100", Dr), line(2, "1000", "-5", Cr)}),
       Outcome{kValidation, "Validation error: Line 1 has empty account_id"}},
      {"negative amount", with_lines({line(1, "1000", "100", Dr), line(2, "1300", "-5", Cr)}),
       Outcome{kValidation, "Validation error: Line 2 has negative amount -5"}},
      {"negative amount keeps its scale", with_lines({line(1, "1000", "-0.50", Dr)}),
       Outcome{kValidation, "Validation error: Line 1 has negative amount -0.50"}},
      {"the stored line number is reported", with_lines({line(7, "1000", "-3", Dr)}),
       Outcome{kValidation, "Validation error: Line 7 has negative amount -3"}},
      {"list order, not line number order",
       with_lines({line(5, "", "1", Dr), line(1, "1000", "-1", Cr)}),
       Outcome{kValidation, "Validation error: Line 5 has empty account_id"}},
      {"Unicode white space is blank", with_lines({line(3, "\u00A0\u3000\t", "1", Dr)}),
       Outcome{kValidation, "Validation error: Line 3 has empty account_id"}},
      {"numerically equal totals balance",
       with_lines({line(1, "1000", "100.00", Dr), line(2, "8000", "100", Cr)}), std::nullopt},
      {"unequal totals", with_lines({line(1, "1000", "100.00", Dr), line(2, "8000", "99.99", Cr)}),
       Outcome{DomainError::Kind::NotBalanced, "Transaction not balanced: debit 100.00 != credit 99.99"}},
      {"totals add up per side",
       with_lines({line(1, "1000", "60", Dr), line(2, "1100", "40.5", Dr), line(3, "8000", "100.50", Cr)}),
       std::nullopt},
      {"zero lines on one side", with_lines({line(1, "1000", "0", Dr), line(2, "1100", "0.00", Dr)}), std::nullopt},
      {"a negative base amount is refused", with_lines({line(1, "1000", "10", Dr, "-9.00"), line(2, "8000", "10", Cr)}),
       Outcome{kValidation, "Validation error: Line 1 has negative base_amount -9.00"}},
      {"base amounts are not totalled",
       with_lines({line(1, "1000", "10", Dr, "9"), line(2, "8000", "10", Cr, "11")}), std::nullopt},
      {"amounts beyond 1E15 are refused, so that no total overflows",
       with_lines({line(1, "1000", "40000000000000000000000000000", Dr),
                   line(2, "8000", "40000000000000000000000000000", Cr)}),
       Outcome{kValidation, "Validation error: error.amount.too_large|field=lines[0].amount&max=1000000000000000"}},
      {"the field is the line's place in the list",
       with_lines({line(9, "1000", "1000000000000000", Dr), line(3, "8000", "1000000000000000.01", Cr)}),
       Outcome{kValidation, "Validation error: error.amount.too_large|field=lines[1].amount&max=1000000000000000"}},
      {"a base amount beyond 1E15 is refused",
       with_lines({line(1, "1000", "10", Dr, "1000000000000001"), line(2, "8000", "10", Cr)}),
       Outcome{kValidation, "Validation error: error.amount.too_large|field=lines[0].base_amount&max=1000000000000000"}},
      {"the largest mantissa is refused before anything is added",
       with_lines({line(1, "1000", kMaxMantissa, Dr), line(2, "1000", kMaxMantissa, Dr), line(3, "8000", "1", Cr)}),
       Outcome{kValidation, "Validation error: error.amount.too_large|field=lines[0].amount&max=1000000000000000"}},
      {"1E15 itself books",
       with_lines({line(1, "1000", "1000000000000000.00", Dr), line(2, "8000", "1000000000000000", Cr)}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = outcome_of([&] { validate_transaction(c.tx); });
    // Both sides must agree on having an error before either is dereferenced below. A mismatch
    // ends the whole test, so later cases do not run.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? got->display : "valid");
    if (got) {
      EXPECT_EQ(got->kind, c.expected->kind);
      EXPECT_EQ(got->display, c.expected->display);
    }
  }
}

// Outcome keeps only the kind and the text, so the exception is caught here directly to read its
// totals, which keep their scale.
TEST(ValidateTransaction, NotBalancedCarriesBothTotals) {
  try {
    validate_transaction(with_lines({line(1, "1000", "100.00", Dr), line(2, "8000", "99.99", Cr)}));
    FAIL() << "expected NotBalanced";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.debit().to_string(), "100.00");
    EXPECT_EQ(e.credit().to_string(), "99.99");
  }
}

TEST(ValidateRelation, NameThenId) {
  struct Case {
    const char* name;
    const char* id;
    const char* error;  // nullptr: valid
  };
  // With both fields blank the name is reported, which fixes the order of the checks. Blank
  // includes Unicode spaces such as the em space, but spaces around a real name are accepted.
  const Case cases[] = {
      {"  ", "", "Validation error: Relation name cannot be empty"},
      {"\u2003", "R1", "Validation error: Relation name cannot be empty"},
      {"Acme", " \t", "Validation error: Relation ID cannot be empty"},
      {"Acme", "", "Validation error: Relation ID cannot be empty"},
      {" Acme ", "R1", nullptr},
  };
  for (const auto& c : cases) {
    Relation r;
    r.company_id = "default";
    r.name = c.name;
    r.id = c.id;
    const auto got = outcome_of([&] { validate_relation(r); });
    if (c.error) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->kind, kValidation);
      EXPECT_EQ(got->display, c.error);
    } else {
      EXPECT_FALSE(got) << got->display;
    }
  }
}

TEST(DecimalReason, NamesWhyATextIsNoDecimal) {
  // Wire text is not trimmed, so the leading space in " 12.50" is an unknown character, although
  // parse_decimal_or_zero would accept it. The last text is one digit longer than the largest
  // mantissa.
  const std::pair<const char*, const char*> cases[] = {
      {"", "Invalid decimal: empty"},
      {"1.2.3", "Invalid decimal: two decimal points"},
      {"12,50", "Invalid decimal: unknown character"},
      {" 12.50", "Invalid decimal: unknown character"},
      {"abc", "Invalid decimal: unknown character"},
      {"0.00000000000000000000000000000000000000001", "Invalid decimal: more than 28 digits after the point"},
      {"792281625142643375935439503351", "Invalid decimal: overflow from too many digits"},
  };
  for (const auto& [text, reason] : cases) {
    EXPECT_FALSE(Decimal::parse_wire(text)) << text;
    EXPECT_EQ(decimal_reason(text), reason) << text;
  }
}

TEST(ReadAmount, ReadsTheWrittenFormsAndRefusesInTheRoadsWords) {
  // Exponents are read here: 1.5e1 becomes 15, without decimals.
  EXPECT_EQ(read_amount("1.5e1", "amount").to_string(), "15");
  EXPECT_EQ(read_amount("0.125", "amount").to_string(), "0.125");  // the decimals are the use case's to hold
  try {
    (void)read_amount("12,50", "threshold", "error.kor.invalid_threshold");
    FAIL() << "12,50 read";
  } catch (const DomainError& e) {
    // With an error code passed in, the text is that code alone and the field travels in
    // extra_params.
    EXPECT_EQ(e.text(), "error.kor.invalid_threshold");
    ASSERT_EQ(e.extra_params().size(), 1u);
    EXPECT_EQ(e.extra_params()[0].first, "field");
  }
  try {
    (void)read_amount("x", "amount_min");
    FAIL() << "x read";
  } catch (const DomainError& e) {
    // Without a code of its own the caller gets error.amount.invalid, and the field is part of the
    // text after the bar.
    EXPECT_EQ(e.text(), "error.amount.invalid|field=amount_min");
  }
}

}  // namespace
}  // namespace brevanto::core
