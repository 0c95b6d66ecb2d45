#include "bank/profile.h"

namespace brevanto::bank {
namespace {

constexpr std::nullopt_t none = std::nullopt;

BankProfile builtin(std::string id, std::string name, std::string description, char delimiter, bool has_header,
                    ColumnIndex date_column, std::string date_format, ColumnIndex amount_column,
                    ColumnIndex description_column, std::optional<ColumnIndex> name_column,
                    std::optional<ColumnIndex> iban_column, std::optional<ColumnIndex> reference_column,
                    bool amount_is_signed, std::optional<ColumnIndex> credit_debit_column) {
  return BankProfile{std::move(id),       std::move(name),     std::move(description), delimiter,
                     has_header,          date_column,         std::move(date_format), amount_column,
                     description_column,  name_column,         iban_column,            reference_column,
                     amount_is_signed,    credit_debit_column, true};
}

}  // namespace

char delimiter_of(std::string_view stored) { return stored.empty() ? ',' : stored.front(); }

BankProfile default_bank_profile() {
  BankProfile p;
  p.counterparty_name_column = 3;
  p.counterparty_iban_column = 4;
  return p;
}

const std::array<BankProfile, 10>& builtin_bank_profiles() {
  static const std::array<BankProfile, 10> profiles{{
      builtin("camt053", "CAMT.053 (XML)", "Standard XML format, all Dutch banks", ',', true, 0, "%Y-%m-%d", 1, 2,
              none, none, none, true, none),
      builtin("ing", "ING Bank", "Semicolon-separated, date YYYYMMDD, Af/Bij column", ';', true, 0, "%Y%m%d", 6, 8, 1,
              3, none, false, 5),
      builtin("rabo", "Rabobank", "Comma-separated, signed amounts, no header", ',', false, 4, "%Y-%m-%d", 6, 18, 9,
              8, none, true, none),
      builtin("abn", "ABN AMRO", "Tab-separated, signed amounts", '\t', true, 0, "%Y%m%d", 6, 7, none, 1, none, true,
              none),
      builtin("knab", "KNAB", "Semicolon-separated, date DD-MM-YYYY, CreditDebit column", ';', true, 1, "%d-%m-%Y", 4,
              9, 6, 5, 14, false, 3),
      builtin("sns", "SNS Bank", "Comma-separated, no header, signed amounts", ',', false, 0, "%d-%m-%Y", 6, 15, 3, 2,
              none, true, none),
      builtin("asn", "ASN Bank", "Same format as SNS Bank (de Volksbank)", ',', false, 0, "%d-%m-%Y", 6, 15, 3, 2,
              none, true, none),
      builtin("triodos", "Triodos Bank", "Comma-separated, Debit/Credit column, date DD-MM-YYYY", ',', true, 0,
              "%d-%m-%Y", 2, 7, 4, 5, none, false, 3),
      builtin("bunq", "bunq", "Comma-separated, signed amounts", ',', true, 0, "%Y-%m-%d", 5, 1, 3, none, none, true,
              none),
      builtin("regiobank", "RegioBank", "Same format as SNS Bank (de Volksbank)", ',', false, 0, "%d-%m-%Y", 6, 15, 3,
              2, none, true, none),
  }};
  return profiles;
}

}  // namespace brevanto::bank
