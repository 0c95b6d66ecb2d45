#pragma once
// Aging: per relation, the posted lines of a fiscal year on the debtor (or creditor) accounts
// spread over four buckets by the age of their booking's date on the reference date. Each line
// is aged by itself: a payment lowers the bucket of its own date, not that of the invoice it
// settles, so only a relation's total shows what is still open.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct AgingTotals {
  core::Decimal bucket_0_30;  // 30 days or less, future dates included
  core::Decimal bucket_31_60;
  core::Decimal bucket_61_90;
  core::Decimal bucket_90_plus;  // 91 days or more
  core::Decimal total;
};

struct AgingItem {
  std::string relation_id;
  std::optional<std::string> relation_name;  // none when the company has no such relation
  core::Decimal bucket_0_30;
  core::Decimal bucket_31_60;
  core::Decimal bucket_61_90;
  core::Decimal bucket_90_plus;
  core::Decimal total;
};

struct AgingReport {
  std::string type;  // as asked
  std::int32_t fiscal_year = 0;
  core::Date date;               // the reference date
  std::vector<AgingItem> items;  // relations whose total is not zero, by relation id
  AgingTotals totals;
};

// `type` "creditors" takes the creditor accounts (ledger/relation_accounts.h) with credit lines
// positive; any other text the debtor accounts, debit positive. Lines count at their
// base-currency amount where one is stored, as in the debtors and creditors reports. `today`
// is the reference date. Validation "error.ledger.no_debtor_accounts|setting=..." (or the
// creditors' key) when the chart has no account of the side.
AgingReport aging_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         std::int32_t fiscal_year, const std::string& type, core::Date today);

}  // namespace brevanto::reports
