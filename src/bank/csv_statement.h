#pragma once
// Reading a bank's CSV export by its bank profile.

#include <optional>
#include <string>
#include <string_view>

#include "bank/model.h"
#include "bank/profile.h"

namespace brevanto::bank {

// One statement of the file's rows for the account `account_iban` (may be empty), in EUR, with
// source format Csv. A UTF-8 byte-order mark before the first line is no part of the file. The
// delimiter is the profile's, or for a profile of commas or semicolons the other of the two
// when only that one gives the file's first line (its header, or its first row) the profile's
// columns. A cell in double quotes keeps the delimiters inside them ("" is a quote); other
// cells are trimmed of white space and then of surrounding quotes. A built-in profile whose
// bank writes a header row (builtin_header_layout) finds it among the first lines, below any
// title line, and reads the rows by its names; a file without it is read by the profile's
// columns. An amount's decimal comma is a point; a signed amount's leading plus sign is money
// in; an amount whose direction a mark gives is unsigned, and the marks of money out are "D",
// "Af", "af", "Debet" and "debet" (and a header layout's more_debit_marks). Every amount is held
// to the decimals of EUR (hold_to_currency_decimals with `decimals`). The first bad line ends
// the read with DomainError::Import: csv_misfit's text when the first line fits the profile with
// neither delimiter, else "Line N: column C not found", "Line N: invalid date '...': reason" (also for a date
// outside the books' years: "the books hold the years 1900 to 2199") or
// "Line N: invalid amount '...': reason" (N counts every physical line from 1; a cell is quoted
// up to its first 100 characters).
BankStatementFile parse_csv_statement(std::string_view content, const BankProfile& profile,
                                      const std::string& account_iban, const CurrencyDecimals& decimals);

// Why the file's first line (after a byte-order mark) does not fit the profile: 'The header
// line "<line>" does not fit the bank profile "<id>" (or the generic CSV layout), which reads N
// columns separated by ...'; none when it fits.
std::optional<std::string> csv_misfit(std::string_view content, const BankProfile& profile);

}  // namespace brevanto::bank
