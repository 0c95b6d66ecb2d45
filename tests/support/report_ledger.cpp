/*
 * Writes a fixed set of accounts, journals, one dimension and six bookings through one connection,
 * after the companies have been made. Each booking becomes a transactions row and two lines of the
 * same amount, so it balances. The dimension tag comes last, on a line the loop has already
 * written.
 */
#include "support/report_ledger.h"

#include <string>

#include "support/test_db.h"

namespace brevanto::testing {

void fill_report_ledger(const storage::SqliteStorage& storage) {
  add_test_companies(storage);
  auto conn = storage.acquire();
  for (const char* sql : {
           "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
           "('acme', '1300', 'Debiteuren', 'Balance'), ('acme', '4000', 'Huur', 'ProfitLoss'), "
           "('acme', '8000', 'Omzet', 'ProfitLoss')",
           "INSERT OR REPLACE INTO journals (company_id, id, description, journal_type) VALUES "
           "('acme', 'VK', 'Verkoop', 'Sales'), ('acme', 'MEMO', 'Memoriaal', 'Memorial')",
           "INSERT INTO analysis_dimensions (company_id, id, code, name) VALUES ('acme', 'proj', 'PROJ', 'Project')",
           "INSERT INTO analysis_values (company_id, id, dimension_id, code, name) "
           "VALUES ('acme', 'p1', 'proj', 'P1', 'Project 1')",
       }) {
    storage::execute(*conn, sql);
  }
  // The amount goes to the debit account on one line and to the credit account on the other.
  struct Booking {
    int id;
    const char* date;
    const char* journal;
    int posted;
    const char* debit_account;
    const char* credit_account;
    const char* amount;
  };
  // Over the posted bookings account 1300 moves by 1000.00 - 1000.00 = 0 in 2023 and by 1500.00 -
  // 700.00 + 250.00 = 1050.00 in 2024; counting booking 5 by mistake would add 999.00.
  for (const Booking& b : {Booking{1, "2023-03-10", "VK", 1, "1300", "8000", "1000.00"},
                           Booking{2, "2023-06-05", "MEMO", 1, "4000", "1300", "1000.00"},
                           Booking{3, "2024-02-15", "VK", 1, "1300", "8000", "1500.00"},
                           Booking{4, "2024-05-20", "MEMO", 1, "4000", "1300", "700.00"},
                           Booking{5, "2024-08-01", "VK", 0, "1300", "8000", "999.00"},
                           Booking{6, "2024-11-30", "VK", 1, "1300", "8010", "250.00"}}) {
    const std::string date = b.date;
    // The period is the calendar month: "2024-02-15" gives period 2 from the two characters at
    // offset 5 and year 2024 from the first four.
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, is_posted) VALUES ('acme', ?1, ?2, 'Boeking', ?3, ?4, ?5, ?6)",
                     b.id, b.journal, std::stoi(date.substr(5, 2)), std::stoi(date.substr(0, 4)), date, b.posted);
    int line = 1;
    for (const auto& [account, side] : {std::pair{b.debit_account, "Debit"}, std::pair{b.credit_account, "Credit"}}) {
      storage::execute(*conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                       "description, amount, debit_credit) VALUES ('acme', ?1, ?2, ?3, ?4, 'regel', ?5, ?6)",
                       b.id, line++, account, date, b.amount, side);
    }
  }
  storage::execute(*conn,
                   "INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, value_id) "
                   "VALUES ('acme', 3, 2, 'proj', 'p1')");
}

}  // namespace brevanto::testing
