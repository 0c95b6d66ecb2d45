#pragma once
// The records of one read bank statement file. Every reader (CAMT.053, MT940, CSV) builds
// them with the match fields empty; the matcher fills those afterwards.

#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace brevanto::bank
