/*
 * Exercises listing, saving, deleting and toggling currencies on a freshly migrated database
 * holding twenty seeded rows. Changes are read back through list_currencies, so each check also
 * passes through the public listing. Saving trims and upper-cases the code, whereas deleting and
 * toggling match it exactly as given. Refused or unmatched calls must leave the number of rows at
 * twenty.
 */
#include "currency/currencies.h"

#include <string>
#include <vector>

#include "core/error.h"
#include "currency_fixture.h"

namespace brevanto::currency {
namespace {

// Keeps the order of the list, so comparing the result also tests the sorting.
std::vector<std::string> codes(const std::vector<Currency>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.code);
  return out;
}

// Several tests dereference the result directly, which is only valid while the code is known to be
// in the table.
std::optional<Currency> find(const storage::SqliteStorage& storage, const std::string& code) {
  for (const auto& c : list_currencies(storage)) {
    if (c.code == code) return c;
  }
  return std::nullopt;
}

// An empty string means that no DomainError was thrown. Other exception types pass through and
// fail the test.
std::string refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const core::DomainError& e) {
    return e.text();
  }
  return "";
}

TEST_F(CurrencyTest, FreshDatabaseListsTheTwentySeededCurrencies) {
  const auto list = list_currencies(storage());
  EXPECT_EQ(codes(list), (std::vector<std::string>{"AUD", "BGN", "BRL", "CAD", "CHF", "CNY", "CZK", "DKK", "EUR", "GBP",
                                                   "HRK", "HUF", "INR", "JPY", "NOK", "PLN", "RON", "SEK", "TRY",
                                                   "USD"}));
  for (const auto& c : list) EXPECT_TRUE(c.active) << c.code;
  EXPECT_EQ(find(storage(), "JPY")->decimals, 0);
  EXPECT_EQ(find(storage(), "HUF")->decimals, 0);
  EXPECT_EQ(*find(storage(), "EUR"), (Currency{"EUR", "Euro", "\u20ac", 2, true}));
}

TEST_F(CurrencyTest, SaveNormalisesTheCodeAndReplacesTheWholeRow) {
  // Switching USD off first makes the later active = true prove that the save replaced the flag
  // instead of keeping it.
  toggle_currency(storage(), "USD", false);
  // The no-break space takes two bytes in UTF-8, so this code is six bytes long and fits the
  // three-byte rule only after trimming. The omitted values become an empty symbol, 2 decimals and
  // active; the seeded "$" is not kept.
  EXPECT_EQ(save_currency(storage(), "\u00a0usd ", "Dollar", std::nullopt, std::nullopt, std::nullopt), "USD");
  EXPECT_EQ(*find(storage(), "USD"), (Currency{"USD", "Dollar", "", 2, true}));
  EXPECT_EQ(save_currency(storage(), "X1Y", "", "x", 4, false), "X1Y");
  EXPECT_EQ(*find(storage(), "X1Y"), (Currency{"X1Y", "", "x", 4, false}));
}

TEST_F(CurrencyTest, SaveRefusesCodesThatAreNotThreeBytes) {
  // Two spaces trim to nothing, and two euro signs are two characters but six bytes.
  for (const char* code : {"US", "USDX", "  ", "\u20ac\u20ac"}) {
    EXPECT_EQ(refusal([&] { save_currency(storage(), code, "x", std::nullopt, std::nullopt, std::nullopt); }),
              "error.currency.invalid_code")
        << code;
  }
  EXPECT_EQ(list_currencies(storage()).size(), 20u);
}

TEST_F(CurrencyTest, DeleteRefusesOnlyTheExactEuroCode) {
  // The base currency has a refusal of its own; "eur" below gets NotFound instead, since the
  // comparison is case-sensitive.
  EXPECT_EQ(refusal([&] { delete_currency(storage(), "EUR"); }), "error.currency.cannot_delete_base");
  // Codes that name no currency delete nothing, and say so.
  for (const char* code : {"eur", "", "ZZZ"}) {
    try {
      delete_currency(storage(), code);
      // ADD_FAILURE does not stop the test, so the remaining codes are still tried.
      ADD_FAILURE() << "no refusal of " << code;
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::NotFound) << code;
    }
  }
  EXPECT_EQ(list_currencies(storage()).size(), 20u);
  delete_currency(storage(), "USD");
  EXPECT_FALSE(find(storage(), "USD").has_value());

  storage().migrate();  // the seed comes back at the next start
  EXPECT_EQ(*find(storage(), "USD"), (Currency{"USD", "US Dollar", "$", 2, true}));
}

TEST_F(CurrencyTest, ToggleMatchesTheCodeExactly) {
  // Unlike deleting, toggling a code that matches no row throws nothing; the count at the end
  // shows that it adds no row either.
  toggle_currency(storage(), "usd", false);
  toggle_currency(storage(), " USD", false);
  toggle_currency(storage(), "ZZZ", false);
  EXPECT_TRUE(find(storage(), "USD")->active);
  toggle_currency(storage(), "USD", false);
  EXPECT_FALSE(find(storage(), "USD")->active);
  EXPECT_EQ(list_currencies(storage()).size(), 20u);
}

}  // namespace
}  // namespace brevanto::currency
