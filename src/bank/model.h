#pragma once
// The records of one read bank statement file. Every reader (CAMT.053, MT940, CSV) builds
// them with the match fields empty; the matcher fills those afterwards.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::bank {

using OptText = std::optional<std::string>;

enum class SourceFormat { Camt053, Mt940, Csv };

enum class CreditDebit {
  Credit,  // money in
  Debit,   // money out
};

struct BankEntry {
  OptText entry_id;
  core::Date date;
  std::optional<core::Date> value_date;
  core::Decimal amount;  // never negative; the direction is in credit_debit
  CreditDebit credit_debit = CreditDebit::Credit;
  OptText counterparty_name;
  OptText counterparty_iban;
  OptText counterparty_bic;
  std::string description;
  OptText reference;
  OptText transaction_type;
  OptText matched_relation_id;
  OptText matched_account_id;
  float match_confidence = 0;
  bool booked = false;
  OptText matched_invoice_ref;
  OptText match_open_item_reason;
  std::optional<std::int64_t> matched_transaction_id;  // the booking that opened the matched item
  // Not written: matched_account_id is the suspense account (or none), which neither a rule
  // nor a template chose, so the account of an open item the line settles replaces it.
  bool proposed_by_default = false;
  // Not written: the currency the file names for this amount, which may be another than the
  // statement's (CAMT.053 `Amt/@Ccy`); none: the statement's.
  OptText currency;

  friend bool operator==(const BankEntry&, const BankEntry&) = default;
};

struct BankStatement {
  std::string account_iban;
  OptText account_name;
  std::string currency = "EUR";
  // Signed: an overdrawn account has a negative balance.
  std::optional<core::Decimal> opening_balance;
  std::optional<core::Decimal> closing_balance;
  std::optional<core::Date> from_date;
  std::optional<core::Date> to_date;
  std::vector<BankEntry> entries;

  friend bool operator==(const BankStatement&, const BankStatement&) = default;
};

struct BankStatementFile {
  std::vector<BankStatement> statements;
  SourceFormat source_format = SourceFormat::Csv;

  friend bool operator==(const BankStatementFile&, const BankStatementFile&) = default;
};

// The earliest and latest entry date become from_date and to_date (none without entries).
void set_statement_period(BankStatement& statement);

// The decimals an amount of the currency has in the books (currency::amount_decimals): every
// reader holds the amount of each entry to those of its currency, the statement's unless the
// entry names its own.
using CurrencyDecimals = std::function<int(const std::string& currency)>;

// An entry's amount held to `decimals`, those of its currency: rescaled to exactly that many
// places, so 12.5 and 12.500 are 12.50 in euros and 1000.00 is 1000 in yen (one beyond
// core::kMaxAmount stays as read). An amount with more (12.345 in euros) stays as read, and the
// reason it is refused is returned: "more decimals than EUR has (2)".
std::optional<std::string> hold_to_currency_decimals(core::Decimal& amount, std::string_view currency, int decimals);

// Why an entry's amount written with a sign is refused where a mark gives its direction.
inline constexpr std::string_view kSignedAmountReason = "a sign beside the debit/credit mark";

}  // namespace brevanto::bank
