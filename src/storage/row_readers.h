#pragma once
// Row readers: one result row of a table into its record. Columns are looked up by name,
// so queries may select "*". A stored value that cannot be read throws
// core::DomainError::storage with the text that names the fault.

#include "core/types.h"
#include "storage/sqlite.h"

namespace brevanto::storage {

core::Journal row_to_journal(const Row& row);
// The lines are left empty; the repository fills them.
core::Transaction row_to_transaction(const Row& row);
core::TransactionLine row_to_transaction_line(const Row& row);
core::LedgerAccount row_to_ledger_account(const Row& row);
core::VatCode row_to_vat_code(const Row& row);
core::FiscalPeriod row_to_fiscal_period(const Row& row);
// The bank accounts are left empty; the repository fills them.
core::Relation row_to_relation(const Row& row);
core::BankAccount row_to_bank_account(const Row& row);

}  // namespace brevanto::storage
