// Many clients booking at once through the whole API: each waits for its turn to write and
// none is refused for the database being locked.

#include <set>
#include <thread>

#include "core/decimal.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {

class JournalsConcurrencyTest : public JournalsStack {
 protected:
  // The pool waits as long as the server's does.
  JournalsConcurrencyTest() : JournalsStack(storage::PoolOptions{}) {}
};

TEST_F(JournalsConcurrencyTest, ThirtyTwoClientsBookingAtOnceAreAllBookedUnderDistinctNumbers) {
  constexpr int kClients = 32;
  constexpr int kEach = 8;
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                   "('acme', '4000', 'Huur', 'ProfitLoss'), ('acme', '1300', 'Crediteuren', 'Balance')");
  struct Outcome {
    int status = 0;
    std::int64_t id = 0;
    std::string amount;
    std::string body;
  };
  std::vector<std::vector<Outcome>> outcomes(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        const int cents = 100 + c * kEach + i;  // an amount of its own: no booking is a duplicate
        const std::string amount = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                                   std::to_string(cents % 100);
        const HttpResponse reply =
            book(booking("2024-03-05", {{"4000", "Debit", amount}, {"1300", "Credit", amount}}), "force=true");
        const Json answer = Json::parse(reply.body, nullptr, false);
        outcomes[c].push_back({reply.status, answer.is_object() ? answer.value("id", std::int64_t{0}) : 0, amount,
                               reply.body});
      }
    });
  }
  for (auto& t : clients) t.join();

  std::set<std::int64_t> ids;
  core::Decimal acknowledged;
  for (const auto& list : outcomes) {
    for (const Outcome& o : list) {
      ASSERT_EQ(o.status, 200) << o.body;
      ids.insert(o.id);
      acknowledged += core::Decimal::parse(o.amount);
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kClients * kEach));
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kClients * kEach);

  const HttpResponse report = get("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024");
  ASSERT_EQ(report.status, 200) << report.body;
  const Json tb = Json::parse(report.body);
  EXPECT_EQ(tb["total_debit"], acknowledged.to_string());
  EXPECT_EQ(tb["total_credit"], acknowledged.to_string());
}

}  // namespace
}  // namespace brevanto::testing
