#pragma once
// Reading CAMT.053 bank-to-customer statements (ISO 20022, versions .001.02 to .001.08).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/model.h"
#include "core/date.h"
#include "core/decimal.h"
#include "formats/camt/model.h"

namespace brevanto::bank {

// One statement per `Stmt` and one entry per `Ntry`, in document order, source format
// Camt053, read in one pass that holds the bank records and one entry of the document at a
// time. A statement's currency is its account's, else its first balance's, else its first
// entry's, else EUR. Each entry's amount is held to the decimals of the currency it is written
// in (`Amt/@Ccy`, kept as the entry's `currency` where it is not the statement's), else to the
// statement's (hold_to_currency_decimals with `decimals`). DomainError::Import with "Failed to
// read CAMT.053 file: stream did not contain valid UTF-8", "CAMT.053 parse error: " and the XML
// reader's text (for a debit/credit notification followed by what the file is and that
// statements are read), or the amount, direction or date text of the first entry that does not
// read: a `CdtDbtInd` other than "CRDT" or "DBIT", or none, is refused naming the entry
// ("Statement 1, entry 2 (AcctSvcrRef 'X'): CdtDbtInd 'crdt' is neither CRDT nor DBIT"), and
// so is one on any balance, naming the balance ("Statement 1, balance 1 (OPBD): CdtDbtInd
// 'dbit' is neither CRDT nor DBIT"); a booking date outside the books' years is refused naming
// the entry (a value date there is left out, as one that does not read); an
// amount of more decimals than its currency has is refused ("Invalid amount '<amount>':
// reason") when its statement ends.
BankStatementFile parse_camt053(std::string_view bytes, const CurrencyDecimals& decimals);

// The text without its namespace declarations (` xmlns...="..."`), which the record reader
// does not expect. A malformed declaration ends the stripping there.
std::string strip_default_namespace(std::string_view text);

// An XML date after trimming: "%Y-%m-%d", with or without its zone ("Z", "+02:00"), which
// leaves the date as written; DomainError::Import "Invalid date '<text>': reason".
core::Date parse_camt_date(std::string_view text);

// An entry's amount: a decimal with "." after trimming, never below zero (the entry's
// `CdtDbtInd` gives the direction); DomainError::Import "Invalid amount '<text>': reason".
core::Decimal parse_camt_amount(std::string_view text);

// The amount of the first balance with the type code, negative for a debit balance ("DBIT");
// none when there is no such balance, its amount does not read or its CdtDbtInd is neither
// "CRDT" nor "DBIT" (a statement with such a balance is refused before it is asked).
std::optional<core::Decimal> find_camt_balance(const std::vector<formats::camt::CamtBalance>& balances,
                                               std::string_view code);

struct CamtEntryDetails {
  std::string description;  // the remittance lines joined; empty without any
  OptText counterparty_name;
  OptText counterparty_iban;
  OptText counterparty_bic;
  OptText reference;

  friend bool operator==(const CamtEntryDetails&, const CamtEntryDetails&) = default;
};

// Counterparty, remittance text and reference from the entry's first `TxDtls`. The
// counterparty is the other side of the payment: the debtor of money coming in ("CRDT"), the
// creditor of money going out; each of name, account and agent falls back to the other side
// when its own element is absent.
CamtEntryDetails camt_entry_details(const formats::camt::CamtEntry& entry);

}  // namespace brevanto::bank
