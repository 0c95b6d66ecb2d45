// The statement upload as a whole (read, match, stage) of a file with one huge ":86:" text: what
// it holds at once stays a small multiple of the file, also when the line's relation has an
// open invoice for the matcher to look for in the text.

#include <gtest/gtest.h>

#include <string>

#include "bank/allocation_meter.h"
#include "bank/upload.h"
#include "support/chart_rows.h"
#include "support/test_db.h"

namespace brevanto::bank {
namespace {

TEST(StatementUpload, HoldsASmallMultipleOfAFileWithOneHugeText) {
  brevanto::testing::TestDb db;
  brevanto::testing::add_test_companies(db.storage);
  brevanto::testing::add_chart(db.storage, "acme", {"1300"}, {"MEMO"});
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Jansen')");
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('acme', 1, 'MEMO', 'factuur', 1, 2024, '2024-01-02')");
    storage::execute(*conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit, relation_id, invoice_ref) "
                     "VALUES ('acme', 1, 1, '1300', '2024-01-02', 'factuur', '50.00', 'Debit', 'R1', 'F-1')");
  }
  std::string file = ":20:P1\n:25:NL69INGB0123456789\n:61:240105C1,00NTRFNONREF\n:86:/NAME/Jansen/REMI/";
  while (file.size() < (std::size_t{16} << 20)) file += "ab ";
  file += "\n";

  std::size_t peak = 0;
  {
    testing::AllocationMeter meter;
    const BankStatementFile read =
        parse_bank_statement(db.storage, "acme", {file, "afschrift.sta", std::nullopt, std::nullopt});
    peak = meter.peak();
    ASSERT_EQ(read.statements.size(), 1u);
    EXPECT_EQ(read.statements[0].entries.at(0).matched_relation_id, "R1");
  }
  EXPECT_EQ(storage::query_int(*db.storage.acquire(), "SELECT COUNT(*) FROM bank_staging_lines"), 1);
  EXPECT_LT(peak, 4 * file.size()) << peak << " bytes for a file of " << file.size();
}

}  // namespace
}  // namespace brevanto::bank
