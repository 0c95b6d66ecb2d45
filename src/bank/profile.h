#pragma once
// Bank import profiles: the layout of one bank's CSV export, as stored in `bank_profiles`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A bank's export as its built-in profile knows it by the names of the header row's cells
// (compared without regard to case), so an added or moved column does not break it. Each
// field takes the first of its names the header has; the description takes every one it
// has, joined with a blank.
struct HeaderLayout {
  std::vector<std::string_view> date, amount, description;
  std::vector<std::string_view> counterparty_name, counterparty_iban, reference;
  std::vector<std::string_view> direction;  // the debit/credit cell, for unsigned amounts
  // The direction cell's texts of money out beside the profile's own (D, Af, af, Debet, debet).
  std::vector<std::string_view> more_debit_marks;
  std::vector<std::string_view> date_formats;  // tried in turn: older exports wrote other dates
};

// The header layout of the built-in profile `id`; none for a bank whose export has no header.
const HeaderLayout* builtin_header_layout(std::string_view id);

// The delimiter of a stored `delimiter` text: its first character, "," when it is empty.
char delimiter_of(std::string_view stored);

// The layout used when an upload names no stored profile.
BankProfile default_bank_profile();

// The ten profiles seeded at start-up, in seeding order.
const std::array<BankProfile, 10>& builtin_bank_profiles();

}  // namespace brevanto::bank
