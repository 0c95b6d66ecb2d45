#pragma once
// What an XAF 3.2 file says each account's balance is, worked out from its lines apart from the
// reader under test, to compare with the books an import made of it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/xml_query.h"

namespace brevanto::testing {

// A decimal of the schema's amount type (at most two fraction digits) in cents, read apart from
// the reader under test.
inline std::int64_t cents(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.erase(0, 1);
  const std::size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  fraction.resize(2, '0');
  const std::string whole = text.substr(0, point);
  const std::int64_t value = (whole.empty() ? 0 : std::stoll(whole)) * 100 + std::stoll(fraction);
  return negative ? -value : value;
}

// Each account's debit minus credit, in cents, over the file's transaction lines and opening
// balance lines (each has exactly one account, amount and side), found by local names.
inline std::map<std::string, std::int64_t> file_balances(const std::string& xml) {
  auto of_lines = [&](const std::string& name) {
    return xpath_texts(xml, "//*[local-name()='trLine' or local-name()='obLine']/*[local-name()='" + name + "']")
        .value_or(std::vector<std::string>{});
  };
  const std::vector<std::string> accounts = of_lines("accID");
  const std::vector<std::string> amounts = of_lines("amnt");
  const std::vector<std::string> sides = of_lines("amntTp");
  EXPECT_EQ(accounts.size(), amounts.size());
  EXPECT_EQ(accounts.size(), sides.size());
  std::map<std::string, std::int64_t> balances;
  for (std::size_t i = 0; i < accounts.size() && i < amounts.size() && i < sides.size(); ++i) {
    balances[accounts[i]] += sides[i] == "D" ? cents(amounts[i]) : -cents(amounts[i]);
  }
  return balances;
}

}  // namespace brevanto::testing
