// Unit enumerations on the wire: exact texts, the object form, and the refusal lists.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "json/shared_records.h"

namespace brevanto::json {

// Checks the JSON form of enumerations in both directions: to_json must give the quoted text, and
// read_body must take that text, or an object with the text as its key and null as its value, back
// to the same value. Two local enumerations, with one value and with none, reach refusal wordings
// that the core enumerations cannot. Refusals are compared by category and full message, position
// included.
enum class OneValue { Only };
enum class NoValue {};
template <>
struct JsonEnum<OneValue> {
  static constexpr std::string_view texts[] = {"only"};
};
template <>
struct JsonEnum<NoValue> {
  // A built-in array cannot have zero elements, so the empty list of texts is a std::array of size
  // 0.
  static constexpr std::array<std::string_view, 0> texts{};
};

namespace {

// Casts each index to the enumeration, so texts must stand in declaration order with values
// running from 0. A count above the number of texts would read past their end.
template <class E>
void expect_texts_match_core(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<E>(i);
    EXPECT_EQ(JsonEnum<E>::texts[i], core::to_string(v));
    EXPECT_EQ(to_json(v), "\"" + std::string(core::to_string(v)) + "\"");
    EXPECT_EQ(read_body<E>(to_json(v)), v);
  }
}

TEST(WireEnums, TextsAreTheStoredValueNames) {
  // The counts are written by hand: a value added to an enumeration stays unchecked here until its
  // count is raised.
  expect_texts_match_core<core::DebitCredit>(2);
  expect_texts_match_core<core::JournalType>(6);
  expect_texts_match_core<core::AccountType>(2);
  expect_texts_match_core<core::PeriodStatus>(2);
}

TEST(WireEnums, ObjectFormReadsAsTheValue) {
  EXPECT_EQ(read_body<core::DebitCredit>(R"({"Credit":null})"), core::DebitCredit::Credit);
  EXPECT_EQ(read_body<core::DebitCredit>(R"( { "Debit" : null } )"), core::DebitCredit::Debit);
}

TEST(WireEnums, Refusals) {
  struct Case {
    std::string body;
    JsonError::Category category;
    std::string message;
    std::function<void(const std::string&)> read;
  };
  const auto debit_credit = [](const std::string& b) { read_body<core::DebitCredit>(b); };
  const auto account_type = [](const std::string& b) { read_body<core::AccountType>(b); };
  using C = JsonError::Category;
  // Columns count from 1 and name the last character read: `"debit"` with its quotes is 7
  // characters, hence column 7, and the leading space in `" Debit"` makes it 8.
  const std::vector<Case> cases = {
      {R"("debit")", C::Data, "unknown variant `debit`, expected `Debit` or `Credit` at line 1 column 7", debit_credit},
      {R"("DEBIT")", C::Data, "unknown variant `DEBIT`, expected `Debit` or `Credit` at line 1 column 7", debit_credit},
      {R"(" Debit")", C::Data, "unknown variant ` Debit`, expected `Debit` or `Credit` at line 1 column 8",
       debit_credit},
      {R"("profitloss")", C::Data,
       "unknown variant `profitloss`, expected `Balance` or `ProfitLoss` at line 1 column 12", account_type},
      {"1", C::Syntax, "expected value at line 1 column 1", debit_credit},
      {"null", C::Syntax, "expected value at line 1 column 1", debit_credit},
      {R"(["Debit"])", C::Syntax, "expected value at line 1 column 1", debit_credit},
      {R"({"Debit":null,"Credit":null})", C::Syntax, "expected value at line 1 column 13", debit_credit},
      {R"({"Debit":1})", C::Data, "invalid type: integer `1`, expected unit at line 1 column 10", debit_credit},
      {R"({})", C::Syntax, "expected value at line 1 column 2", debit_credit},
      {R"({"Debit"})", C::Syntax, "expected `:` at line 1 column 9", debit_credit},
      {R"("x")", C::Data, "unknown variant `x`, expected `only` at line 1 column 3",
       [](const std::string& b) { read_body<OneValue>(b); }},
      {R"("x")", C::Data, "unknown variant `x`, there are no variants at line 1 column 3",
       [](const std::string& b) { read_body<NoValue>(b); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      c.read(c.body);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "read without refusal";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.category, c.category);
    }
  }
}

}  // namespace
}  // namespace brevanto::json
