#pragma once
// Bank import profiles: the layout of one bank's CSV export, as stored in `bank_profiles`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brevanto::bank {

// Column indexes count from 0. They are signed because stored profiles are user input: an
// index outside a row (negative or too large) reads as an absent cell.
using ColumnIndex = std::int64_t;

struct BankProfile {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  char delimiter = ',';
  bool has_header = true;
  ColumnIndex date_column = 0;
  std::string date_format = "%Y-%m-%d";  // read by parse_date_pattern
  ColumnIndex amount_column = 1;
  ColumnIndex description_column = 2;
  std::optional<ColumnIndex> counterparty_name_column;
  std::optional<ColumnIndex> counterparty_iban_column;
  std::optional<ColumnIndex> reference_column;
  bool amount_is_signed = true;
  std::optional<ColumnIndex> credit_debit_column;  // read only when amount_is_signed is false
  bool is_builtin = false;

  friend bool operator==(const BankProfile&, const BankProfile&) = default;
};

// The delimiter of a stored `delimiter` text: its first character, "," when it is empty.
char delimiter_of(std::string_view stored);

// The layout used when an upload names no stored profile.
BankProfile default_bank_profile();

// The ten profiles seeded at start-up, in seeding order.
const std::array<BankProfile, 10>& builtin_bank_profiles();

}  // namespace brevanto::bank
