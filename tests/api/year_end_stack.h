#pragma once
// The annual-report cast (annual_report_stack.h: boss, bea, kees of group Klant, rita, the API
// key of "acme") with the year-end routes of "acme" and a chart to close: revenue 8000 and
// costs 4000 (ProfitLoss), the result account 99998 (ProfitLoss), bank 1000 and equity
// 99997 (Balance). Entries are stored directly in the journal's tables.

#include <cstdint>
#include <string>
#include <vector>

#include "annual_report_stack.h"
#include "core/types.h"
#include "journal/store.h"

namespace brevanto::testing {

class YearEndStack : public AnnualReportStack {
 protected:
  explicit YearEndStack(storage::PoolOptions options = fast_pool_options()) : AnnualReportStack(options) {
    for (const char* id : {"4000", "8000", "99998"}) account(id, "ProfitLoss");
    for (const char* id : {"1000", "99997"}) account(id, "Balance");
  }

  void account(const std::string& id, const std::string& type) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', ?1, ?1, ?2)",
                     id, type);
  }

  // A posted entry of "acme" dated `date`, in the fiscal year of the date and period 1.
  std::int64_t entry(const std::string& date, const std::vector<BodyLine>& lines,
                     const std::string& description = "boeking", const std::string& journal = "MEMO") {
    core::Transaction tx;
    tx.company_id = "acme";
    tx.journal_id = journal;
    tx.description = description;
    tx.date = core::Date::from_ymd(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)),
                                   std::stoi(date.substr(8, 2)));
    tx.fiscal_year = static_cast<std::int32_t>(tx.date.year());
    tx.period_number = 1;
    for (const BodyLine& l : lines) {
      core::TransactionLine line;
      line.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
      line.account_id = l.account;
      line.effective_date = tx.date;
      line.description = description;
      line.amount = core::Decimal::parse(l.amount);
      line.debit_credit = l.side == "Debit" ? core::DebitCredit::Debit : core::DebitCredit::Credit;
      tx.lines.push_back(line);
    }
    return journal::create_transaction(db.storage, tx);
  }

  HttpResponse close(std::int32_t year, const std::string& query = "", const HeaderList& headers = as("boss")) const {
    return client().send("POST", "/api/v1/yearend/" + std::to_string(year) + "/close?company_id=acme" +
                                     (query.empty() ? "" : "&" + query),
                         headers);
  }

  // "nr side account amount description" per line of the entry, joined by " | ".
  std::string lines_of(std::int64_t transaction_id) const {
    return text("SELECT group_concat(line, ' | ') FROM (SELECT line_nr || ' ' || debit_credit || ' ' || account_id "
                "|| ' ' || amount || ' ' || description AS line FROM transaction_lines WHERE company_id = 'acme' "
                "AND transaction_id = " + std::to_string(transaction_id) + " ORDER BY line_nr)")
        .value_or("");
  }
};

}  // namespace brevanto::testing
