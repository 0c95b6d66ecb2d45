/*
 * Puts ledger accounts and journals into the database over one acquired connection, one insert per
 * id, with the id also serving as the description.
 */
#include "support/chart_rows.h"

namespace brevanto::testing {

void add_chart(const storage::SqliteStorage& storage, const std::string& company_id,
               const std::vector<std::string>& accounts, const std::vector<std::string>& journals) {
  auto conn = storage.acquire();
  for (const std::string& id : accounts) {
    // "1000" becomes Balance and "8000" ProfitLoss; the text comparison makes "10000" Balance too,
    // since "1" sorts before "4".
    storage::execute(*conn,
                     "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES (?1, ?2, ?2, ?3)",
                     company_id, id, id >= "4000" ? "ProfitLoss" : "Balance");
  }
  for (const std::string& id : journals) {
    storage::execute(*conn,
                     "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                     "VALUES (?1, ?2, ?2, 'Memorial')",
                     company_id, id);
  }
}

}  // namespace brevanto::testing
