#pragma once
// Wire form of the ledger card's lines; the accounts and balances are shared records
// (json/shared_records.h).

#include <string_view>

#include "json/record.h"
#include "json/shared_records.h"
#include "ledger/model.h"

namespace brevanto::json {

template <>
struct JsonRecord<ledger::Entry> {
  using T = ledger::Entry;
  static constexpr std::string_view name = "LedgerEntry";
  static constexpr MemberDesc members[] = {
      field<&T::transaction_id>("transaction_id"),
      field<&T::line_nr>("line_nr"),
      field<&T::journal_id>("journal_id"),
      field<&T::date>("date"),
      field<&T::tx_description>("tx_description"),
      field<&T::description>("description"),
      field<&T::amount>("amount"),
      documented_as<core::DebitCredit>(field<&T::debit_credit>("debit_credit")),
      field<&T::relation_id>("relation_id"),
      field<&T::doc_ref>("doc_ref"),
  };
};

}  // namespace brevanto::json
