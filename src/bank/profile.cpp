/*
 * Holds the built-in knowledge of how banks lay out their export files, in two forms joined by the
 * profile id. The profiles give a column position for each field; the header layouts, present for
 * some of the ids, give the column titles instead. Both also carry date formats. The code only
 * hands out this constant data and small defaults, and reads no bank file itself.
 */
#include "bank/profile.h"

namespace brevanto::bank {
namespace {

// Column 0 is a real column (the date in several profiles), so a missing column needs nullopt and
// not a zero.
constexpr std::nullopt_t none = std::nullopt;

// The values go into BankProfile by position and must follow its member order. The optional
// columns share one type, so swapping two of them would still compile.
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

// Designated initializers must keep the member order of HeaderLayout; a member left out, here the
// reference, keeps its default. Of the two date formats the ing profile below has only the first:
// 31 January 2024 is 20240131 or 31-01-2024.
const HeaderLayout kIng{
    .date = {"Datum", "Date"},
    .amount = {"Bedrag (EUR)", "Amount (EUR)"},
    .description = {"Mededelingen", "Notifications"},
    .counterparty_name = {"Naam / Omschrijving", "Name / Description"},
    .counterparty_iban = {"Tegenrekening", "Counterparty"},
    .direction = {"Af Bij", "Af/Bij", "Debit/credit"},
    .more_debit_marks = {"Debit"},  // the export in English
    .date_formats = {"%Y%m%d", "%d-%m-%Y"},
};

// The three description titles are numbered columns of one export, not translations as in kIng.
// There is no direction title, in line with the signed amount of the rabo profile.
const HeaderLayout kRabo{
    .date = {"Datum"},
    .amount = {"Bedrag"},
    .description = {"Omschrijving-1", "Omschrijving-2", "Omschrijving-3"},
    .counterparty_name = {"Naam tegenpartij"},
    .counterparty_iban = {"Tegenrekening IBAN/BBAN"},
    .reference = {"Betalingskenmerk"},
    .date_formats = {"%Y-%m-%d"},
};

// The direction title goes with the unsigned amount of the knab profile, which alone does not tell
// money in from money out.
const HeaderLayout kKnab{
    .date = {"Transactiedatum"},
    .amount = {"Bedrag"},
    .description = {"Omschrijving"},
    .counterparty_name = {"Tegenrekeninghouder"},
    .counterparty_iban = {"Tegenrekeningnummer"},
    .reference = {"Referentie"},
    .direction = {"CreditDebet"},
    .date_formats = {"%d-%m-%Y"},
};

// The 2018 export in Dutch, the 2019 one in English.
const HeaderLayout kBunq{
    .date = {"Datum", "Date"},
    .amount = {"Bedrag", "Amount"},
    .description = {"Omschrijving", "Description"},
    .counterparty_name = {"Naam", "Name"},
    .counterparty_iban = {"Tegenrekening", "Counterparty"},
    .date_formats = {"%Y-%m-%d"},
};

}  // namespace

// Ids are matched exactly, case included. Other ids, among them built-in profiles such as "abn"
// and "sns", give nullptr, so callers must test the result. The layouts live as long as the
// program and are not the caller's to free.
const HeaderLayout* builtin_header_layout(std::string_view id) {
  if (id == "ing") return &kIng;
  if (id == "rabo") return &kRabo;
  if (id == "knab") return &kKnab;
  if (id == "bunq") return &kBunq;
  return nullptr;
}

// Only the first byte counts, so ";;" gives ';'. The test for empty comes first because front() on
// an empty view is undefined.
char delimiter_of(std::string_view stored) { return stored.empty() ? ',' : stored.front(); }

BankProfile default_bank_profile() {
  BankProfile p;
  p.counterparty_name_column = 3;
  p.counterparty_iban_column = 4;
  return p;
}

// An unsigned amount goes together with a credit/debit column (ing 5, knab 3, triodos 3), and the
// signed profiles have none; a new entry should keep that pairing. The entries sns, asn and
// regiobank repeat the same columns and format, so a change to one layout may be due in all three.
const std::array<BankProfile, 10>& builtin_bank_profiles() {
  // Built on the first call and shared by reference afterwards. The array size must grow with the
  // list: too small fails to compile, too large leaves blank profiles at the end.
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
      builtin("sns", "SNS Bank", "Comma-separated, no header, signed amounts", ',', false, 0, "%d-%m-%Y", 10, 17, 3, 2,
              16, true, none),
      builtin("asn", "ASN Bank", "Same format as SNS Bank (de Volksbank)", ',', false, 0, "%d-%m-%Y", 10, 17, 3, 2,
              16, true, none),
      builtin("triodos", "Triodos Bank", "Comma-separated, Debit/Credit column, date DD-MM-YYYY", ',', true, 0,
              "%d-%m-%Y", 2, 7, 4, 5, none, false, 3),
      builtin("bunq", "bunq", "Comma-separated, signed amounts", ',', true, 0, "%Y-%m-%d", 5, 1, 3, none, none, true,
              none),
      builtin("regiobank", "RegioBank", "Same format as SNS Bank (de Volksbank)", ',', false, 0, "%d-%m-%Y", 10, 17,
              3, 2, 16, true, none),
  }};
  return profiles;
}

}  // namespace brevanto::bank
