#pragma once
// Debtors and creditors: per relation, the posted debit and credit totals of a fiscal year on
// the accounts that the company's account-number pattern selects, and the net still open.
// Lines are netted per relation over the year, not matched to invoices; the totals are read as
// the triggers keep them (reports/relation_totals.h), a relation's lines only where those
// cannot give its totals exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

enum class OpenItemsKind { Debtors, Creditors };

struct OpenItem {
  std::string relation_id;
  std::optional<std::string> relation_name;  // none when the company has no such relation
  core::Decimal debit;
  core::Decimal credit;
  core::Decimal balance;  // debtors: debit - credit; creditors: credit - debit
};

struct OpenItemsReport {
  std::string type;  // "debtors" or "creditors"
  std::int32_t fiscal_year = 0;
  std::vector<OpenItem> items;  // relations with a net other than zero, by relation id
  core::Decimal total_open;
};

// The debtor or the creditor accounts (ledger/relation_accounts.h). A chart without any is
// refused with Validation "error.ledger.no_debtor_accounts|setting=..." (or the creditors'
// key) when the list stands on its own (required), and reads as an empty list inside a report
// that shows more. Each line counts at its base-currency amount where one is stored, as in the
// balances.
OpenItemsReport open_items_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::int32_t fiscal_year, OpenItemsKind kind, bool required = true);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements open_items_statements();

}  // namespace brevanto::reports
