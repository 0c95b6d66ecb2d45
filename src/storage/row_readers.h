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

// A stored date or amount (a column, or a text kept elsewhere, a setting's), read by the one
// reader of its kind as the records above read theirs; the opt_ forms give none for a missing or
// NULL column.
core::Date stored_date(std::string_view text);
core::Decimal stored_decimal(std::string_view text);
core::Date stored_date(const Row& row, std::string_view column);
core::Decimal stored_decimal(const Row& row, std::string_view column);
std::optional<core::Date> stored_opt_date(const Row& row, std::string_view column);
std::optional<core::Decimal> stored_opt_decimal(const Row& row, std::string_view column);

}  // namespace brevanto::storage
