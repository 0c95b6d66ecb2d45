/*
 * Checks an error type that is both a typed value and an exception. Named factory functions each
 * set a kind and the fields belonging to it, and from these come two texts: a display sentence,
 * which what() also returns, and a diagnostic form that shows the structure with quoted strings.
 * One test compares both texts for errors of the different kinds, the other reads the fields back
 * and throws an error to catch it as a std::exception.
 */
#include <gtest/gtest.h>

#include "core/error.h"

namespace brevanto::core {
namespace {

using Kind = DomainError::Kind;

TEST(DomainError, DisplayAndStructuralForms) {
  struct Case {
    DomainError error;
    Kind kind;
    const char* kind_name;
    const char* display;
    const char* diagnostic;
  };
  // An internal error is displayed without a prefix, and its causes appear only in the diagnostic
  // form, which changes from a bare message to named fields once causes are given. Amounts are
  // unquoted and keep their scale, as in 100.00. Period 255 of year -1 shows that period and year
  // are printed as given, without a calendar check. In the last row, display leaves quotes, line
  // feed and backslash raw, while diagnostic escapes them.
  const Case cases[] = {
      {DomainError::not_found("journal", "M"), Kind::NotFound, "NotFound", "Not found: journal with id 'M'",
       R"(NotFound { entity: "journal", id: "M" })"},
      {DomainError::already_exists("relation", "R1"), Kind::AlreadyExists, "AlreadyExists",
       "Already exists: relation with id 'R1'", R"(AlreadyExists { entity: "relation", id: "R1" })"},
      {DomainError::validation("Relation name cannot be empty"), Kind::Validation, "Validation",
       "Validation error: Relation name cannot be empty", R"(Validation("Relation name cannot be empty"))"},
      {DomainError::period_closed(2024, 3), Kind::PeriodClosed, "PeriodClosed",
       "Period 3 of year 2024 is closed - no mutations allowed", "PeriodClosed { year: 2024, period: 3 }"},
      {DomainError::period_closed(-1, 255), Kind::PeriodClosed, "PeriodClosed",
       "Period 255 of year -1 is closed - no mutations allowed", "PeriodClosed { year: -1, period: 255 }"},
      {DomainError::not_balanced(Decimal::parse("100.00"), Decimal::parse("99.99")), Kind::NotBalanced,
       "NotBalanced", "Transaction not balanced: debit 100.00 != credit 99.99",
       "NotBalanced { debit: 100.00, credit: 99.99 }"},
      {DomainError::auth_failed("error.auth.invalid_session"), Kind::AuthFailed, "AuthFailed",
       "Authentication failed: error.auth.invalid_session", R"(AuthFailed("error.auth.invalid_session"))"},
      {DomainError::access_denied("error.forbidden"), Kind::AccessDenied, "AccessDenied",
       "Access denied: error.forbidden", R"(AccessDenied("error.forbidden"))"},
      {DomainError::rate_limited("slow down"), Kind::RateLimited, "RateLimited", "Too many requests: slow down",
       R"(RateLimited("slow down"))"},
      {DomainError::storage("UNIQUE constraint failed: journals.id"), Kind::Storage, "Storage",
       "Storage error: UNIQUE constraint failed: journals.id",
       R"(Storage("UNIQUE constraint failed: journals.id"))"},
      {DomainError::import_error("bad file"), Kind::Import, "Import", "Import error: bad file",
       R"(Import("bad file"))"},
      {DomainError::export_error("no data"), Kind::Export, "Export", "Export error: no data",
       R"(Export("no data"))"},
      {DomainError::internal("disk full"), Kind::Internal, "Internal", "disk full", R"(Internal("disk full"))"},
      {DomainError::internal("backup failed", {"cannot open file", "permission denied"}), Kind::Internal,
       "Internal", "backup failed",
       R"(Internal { message: "backup failed", causes: ["cannot open file", "permission denied"] })"},
      {DomainError::validation("say \"hi\"\n\\"), Kind::Validation, "Validation",
       "Validation error: say \"hi\"\n\\", R"(Validation("say \"hi\"\n\\"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_STREQ(to_string(c.error.kind()), c.kind_name);
    EXPECT_EQ(c.error.display(), c.display);
    // Compares characters, not pointers; what() has to carry the same text as display().
    EXPECT_STREQ(c.error.what(), c.display);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
  }
}

TEST(DomainError, FieldsOfEachKind) {
  const auto nf = DomainError::not_found("journal", "M");
  EXPECT_EQ(nf.entity(), "journal");
  EXPECT_EQ(nf.id(), "M");

  const auto pc = DomainError::period_closed(2024, 3);
  EXPECT_EQ(pc.year(), 2024);
  EXPECT_EQ(pc.period(), 3);

  const auto nb = DomainError::not_balanced(Decimal::parse("10.0"), Decimal::parse("9.50"));
  // Checked as text because Decimal equality ignores scale: 10 would pass for 10.0 and a lost
  // place would go unnoticed.
  EXPECT_EQ(nb.debit().to_string(), "10.0");
  EXPECT_EQ(nb.credit().to_string(), "9.50");

  EXPECT_EQ(DomainError::validation("error.journal.in_use").text(), "error.journal.in_use");
  EXPECT_EQ(DomainError::storage("locked").text(), "locked");

  const auto in = DomainError::internal("outer", {"inner"});
  EXPECT_EQ(in.text(), "outer");
  // Stops the test if the list is empty, since the next line indexes it without a check.
  ASSERT_EQ(in.causes().size(), 1u);
  EXPECT_EQ(in.causes()[0], "inner");

  // Thrown and caught as a std::exception, the display text travels along.
  try {
    // Caught by reference to the base class, so the object is not sliced and what() still answers
    // with the domain error's own text.
    throw DomainError::access_denied("error.forbidden");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Access denied: error.forbidden");
  }
}

}  // namespace
}  // namespace brevanto::core
