// The layout store over a real database: the two rule views (global rules for every company,
// a company rule for its own company only) and the table's own guard on the parent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report/layout_store.h"
#include "core/error.h"
#include "support/test_db.h"

namespace brevanto::annual_report {
namespace {

// Each test gets its own database object, to which the constructor adds the test companies, and
// then works through one acquired connection. One test loads both kinds of rule before and after
// inserting rows, for two companies, to see which rows reach which company. The other inserts a
// section with a refused parent and then with an accepted one.
class LayoutStoreTest : public ::testing::Test {
 protected:
  LayoutStoreTest() { testing::add_test_companies(db.storage); }
  testing::TestDb db;
};

TEST_F(LayoutStoreTest, GlobalRulesCountForEveryCompanyAndACompanyRuleForItsOwn) {
  auto conn = db.storage.acquire();
  const std::vector<SuggestionRule> seeded = load_suggestion_rules(*conn, "acme");
  ASSERT_EQ(seeded.size(), 35u);
  EXPECT_EQ(seeded.front().prefix, "00");
  EXPECT_EQ(seeded.front().section_label, "Materiele vaste activa");
  EXPECT_EQ(seeded.back().prefix, "99");
  EXPECT_EQ(seeded.back().priority, 50);
  const std::vector<ExclusionRule> excluded = load_exclusion_rules(*conn, "acme");
  ASSERT_EQ(excluded.size(), 8u);
  EXPECT_EQ(excluded.front().pattern, "999");
  EXPECT_EQ(excluded.front().target_scope, "all");

  // The rows are told apart by scope, not by company_id alone. Prefix 82 has company scope but no
  // company, so neither load returns it, while 83 has global scope and reaches both companies
  // despite naming default.
  storage::execute(*conn,
                   "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label) "
                   "VALUES ('company', 'acme', '81', 'ProfitLoss', 'Netto-omzet'), "
                   "('company', NULL, '82', 'any', 'Nergens'), ('global', 'default', '83', 'any', 'Overal')");
  storage::execute(*conn,
                   "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern) "
                   "VALUES ('company', 'acme', 'keyword', 'tussen')");
  // acme sees the 35 seeded rules plus 81 and 83, which makes 37; default sees 35 plus 83, which
  // makes 36. The new rows come after the seeded ones.
  const std::vector<SuggestionRule> acme = load_suggestion_rules(*conn, "acme");
  const std::vector<SuggestionRule> other = load_suggestion_rules(*conn, "default");
  ASSERT_EQ(acme.size(), 37u);
  EXPECT_EQ(acme[35].prefix, "81");
  EXPECT_EQ(acme[35].scope, "company");
  EXPECT_EQ(acme[36].prefix, "83");
  ASSERT_EQ(other.size(), 36u);
  EXPECT_EQ(other.back().prefix, "83");
  EXPECT_EQ(load_exclusion_rules(*conn, "acme").size(), 9u);
  EXPECT_EQ(load_exclusion_rules(*conn, "default").size(), 8u);
}

TEST_F(LayoutStoreTest, TheTableRefusesAParentOutsideTheSeven) {
  auto conn = db.storage.acquire();
  AnnualReportSection section{0, "acme", "activa", 0, "Kas", true, false, std::nullopt};
  try {
    insert_section(*conn, section);
    FAIL() << "inserted";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
    // The storage kind alone could stand for another database error, so the text is searched as
    // well to tie the refusal to the CHECK constraint.
    EXPECT_NE(std::string(e.what()).find("CHECK constraint failed"), std::string::npos) << e.what();
  }
  // Only the parent changes between the two inserts, so it must be what the table refused. The
  // count of 1 afterwards shows that the failed insert left no row behind.
  section.parent = "pl_tax";
  EXPECT_GT(insert_section(*conn, section), 0);
  EXPECT_EQ(count_sections(*conn, "acme"), 1);
}

}  // namespace
}  // namespace brevanto::annual_report
