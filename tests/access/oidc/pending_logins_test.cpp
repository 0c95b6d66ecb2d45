/*
 * Checks the store that keeps a started login until its state comes back: a record is handed out
 * once, for the exact state it was put under, and leaves earlier when it expires or newer ones
 * need the room. Expiry is tested by advancing a core::FixedClock instead of waiting.
 */
#include <gtest/gtest.h>

#include <thread>

#include "access/oidc/pending_logins.h"
#include "core/clock.h"

namespace brevanto::testing {
namespace {

using oidc::PendingOidcLogin;
using oidc::PendingOidcLogins;

// The verifier contains the state, so a test can tell which record came back.
PendingOidcLogin login(const std::string& state) { return {state, "p", "verifier-" + state, "https://app/cb"}; }

TEST(PendingOidcLogins, TakenOnceByExactState) {
  PendingOidcLogins store;
  store.put(login("p|1"));
  EXPECT_FALSE(store.take("p|2"));
  EXPECT_FALSE(store.take("p"));
  const auto taken = store.take("p|1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->code_verifier, "verifier-p|1");
  EXPECT_FALSE(store.take("p|1"));
  EXPECT_EQ(store.size(), 0u);
}

TEST(PendingOidcLogins, RecordsExpireAndMakeRoom) {
  core::FixedClock clock(core::now());
  PendingOidcLogins store(100, std::chrono::minutes(10));
  store.put(login("a"));
  clock.advance(std::chrono::minutes(9));
  store.put(login("b"));
  // At minute 10 record a has reached the full lifetime and is already refused, while b, put at
  // minute 9, is one minute old. After the put of c, the two left are b and c.
  clock.advance(std::chrono::minutes(1));
  EXPECT_FALSE(store.take("a"));  // ten minutes old
  store.put(login("c"));          // a put clears what expired
  EXPECT_EQ(store.size(), 2u);
  EXPECT_TRUE(store.take("b"));
}

TEST(PendingOidcLogins, TheNumberOfRecordsIsCapped) {
  PendingOidcLogins store(3);
  for (int i = 0; i < 10; ++i) store.put(login("s" + std::to_string(i)));
  EXPECT_EQ(store.size(), 3u);
  // Ten puts into three places: a put on a full store succeeds and pushes out the oldest, so s0 to
  // s6 are gone.
  EXPECT_FALSE(store.take("s6"));
  for (const char* kept : {"s7", "s8", "s9"}) EXPECT_TRUE(store.take(kept)) << kept;
  EXPECT_EQ(PendingOidcLogins::kCapacity, 10'000u);
  EXPECT_EQ(PendingOidcLogins::kLifetime, std::chrono::minutes(10));
}

TEST(PendingOidcLogins, ConcurrentTakesOfOneStateGiveOneRecord) {
  PendingOidcLogins store;
  store.put(login("race"));
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  // Each successful take adds 1, so a sum of 1 means that finding and removing a record happen as
  // one step. The threads use store and winners by reference and must be joined before the count
  // is read.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { winners += store.take("race") ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners, 1);
}

}  // namespace
}  // namespace brevanto::testing
