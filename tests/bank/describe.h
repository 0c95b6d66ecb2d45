#pragma once
// Short texts of read bank entries, so tables of cases compare one line per entry.

#include <string>

#include "bank/model.h"
#include "core/error.h"

namespace brevanto::bank::testing {

// "2024-03-15 Debit 12.50 'Factuur 12' name=Jansen BV iban=NL20... bic=- ref=-"
inline std::string describe(const BankEntry& e) {
  auto opt = [](const OptText& t) { return t ? *t : std::string("-"); };
  return e.date.to_string() + " " + (e.credit_debit == CreditDebit::Credit ? "Credit " : "Debit ") +
         e.amount.to_string() + " '" + e.description + "' name=" + opt(e.counterparty_name) +
         " iban=" + opt(e.counterparty_iban) + " bic=" + opt(e.counterparty_bic) + " ref=" + opt(e.reference);
}

// The decimals the readers are given for a currency: two, and none for the yen, as the seeded
// currency list has them.
inline int decimals_of(const std::string& currency) { return currency == "JPY" ? 0 : 2; }

// The text of a reader's refusal, which is always an Import error.
inline std::string import_text(const core::DomainError& e) {
  return e.kind() == core::DomainError::Kind::Import ? e.text() : std::string("not an import error: ") + e.what();
}

}  // namespace brevanto::bank::testing
