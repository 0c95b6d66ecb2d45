#pragma once
// Reading a bank's CSV export by its bank profile.

#include <string>
#include <string_view>

#include "bank/model.h"
#include "bank/profile.h"

namespace brevanto::bank {

// One statement of the file's rows for the account `account_iban` (may be empty), with
// source format Csv. Cells are split at every delimiter (no quoting); a cell is trimmed of
// white space and then of surrounding double quotes. The first bad line ends the read with
// DomainError::Import: "Line N: column C not found", "Line N: invalid date '...': reason",
// "Line N: invalid amount '...': reason" (N counts every physical line from 1).
BankStatementFile parse_csv_statement(std::string_view content, const BankProfile& profile,
                                      const std::string& account_iban);

}  // namespace brevanto::bank
