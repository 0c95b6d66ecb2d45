/*
 * Checks that enum names convert only on an exact match, and that page offsets do not wrap.
 */
#include <gtest/gtest.h>

#include "core/types.h"

namespace brevanto::core {
namespace {

TEST(EnumNames, RoundTripAndExactMatch) {
  EXPECT_STREQ(to_string(JournalType::Memorial), "Memorial");
  EXPECT_EQ(account_type_from_string("ProfitLoss"), AccountType::ProfitLoss);
  EXPECT_EQ(debit_credit_from_string("Credit"), DebitCredit::Credit);
  EXPECT_EQ(period_status_from_string("Closed"), PeriodStatus::Closed);
  // Stored names are compared case-sensitively, without trimming.
  EXPECT_FALSE(debit_credit_from_string("debit"));
  EXPECT_FALSE(period_status_from_string("open"));
  EXPECT_FALSE(journal_type_from_string(" Bank"));
}

TEST(ListParams, OffsetIsComputedIn64Bits) {
  // Pages count from 1, so the offset is (page - 1) * per_page. Here that is 3,999,999,999,000,
  // far beyond 32 bits.
  ListParams p;
  p.page = 4'000'000'000u;
  p.per_page = 1000;
  EXPECT_EQ(p.offset(), 3'999'999'999ull * 1000ull);
  p.page = 1;
  EXPECT_EQ(p.offset(), 0u);
}

}  // namespace
}  // namespace brevanto::core
