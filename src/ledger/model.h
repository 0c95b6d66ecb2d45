#pragma once
// The ledger's own records: the filter of the chart of accounts and a line of the ledger card.
// The account itself and its balance are core records (core/types.h), shared by the journal
// and the reports.

#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"

namespace brevanto::ledger {

// Absent members filter nothing.
struct AccountFilter {
  std::optional<std::string> search;  // part of the id or the description
  std::optional<core::AccountType> account_type;
  std::optional<std::string> category;  // exactly
};

// What another program's audit file groups an account under: its lead code and description,
// and its lead reference (an RGS code with some programs, a side of the balance with others).
struct AccountLead {
  std::optional<std::string> code;
  std::optional<std::string> description;
  std::optional<std::string> reference;

  friend bool operator==(const AccountLead&, const AccountLead&) = default;
};

// One posted line on an account, with the journal, date and description of its transaction.
// The amount is in the line's own currency, with the scale it was stored with.
struct Entry {
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string journal_id;
  core::Date date;
  std::string tx_description;
  std::string description;
  core::Decimal amount;
  std::string debit_credit;
  std::optional<std::string> relation_id;
  std::optional<std::string> doc_ref;

  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace brevanto::ledger
