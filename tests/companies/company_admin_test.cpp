/*
 * Lets six threads create a company with the same id at once, then checks that one succeeded, the
 * others were told it exists, and the database holds one company with twelve fiscal periods.
 */
#include "companies/company_admin.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "core/error.h"
#include "support/test_db.h"

namespace brevanto::companies {
namespace {

using core::DomainError;

TEST(CompanyCreation, OfSimultaneousCreationsOfOneIdOneWins) {
  testing::TestDb db{storage::PoolOptions{}};  // the pool's own waits: the threads queue for the writer
  testing::add_test_companies(db.storage);
  constexpr int kThreads = 6;
  // Holds the threads until all six have arrived, so that their creations compete.
  std::latch start(kThreads);
  // Sized beforehand, with a slot per thread, so the threads can write without a lock.
  std::vector<std::string> outcomes(kThreads);
  {
    // Leaving this block joins the threads, so the outcomes are complete before they are counted.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        CompanyPayload company;
        company.id = "samen";
        company.name = "Samen " + std::to_string(i);
        start.arrive_and_wait();
        try {
          create_company(db.storage, company, std::nullopt);
          outcomes[i] = "created";
        } catch (const DomainError& e) {
          outcomes[i] = e.text();
        }
      });
    }
  }
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "created"), 1);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "error.company.exists"), kThreads - 1);
  auto conn = db.storage.acquire();
  EXPECT_EQ(storage::query_int(*conn, "SELECT COUNT(*) FROM companies WHERE id = 'samen'"), 1);
  EXPECT_EQ(storage::query_int(*conn, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'samen'"), 12);
}

}  // namespace
}  // namespace brevanto::companies
