#include "api/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brevanto::api {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

core::Timestamp start_time() { return core::Timestamp(seconds(1'700'000'000)); }

TEST(RateLimiter, FeatureLimiterPassesTwentyThenRefusesWithoutRecording) {
  core::FixedClock clock(start_time());
  auto limiter = make_feature_limiter();
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(limiter->check_and_record("sess:abc", "xaf_import")) << i;
    clock.advance(seconds(1));
  }
  EXPECT_TRUE(limiter->check_and_record("sess:abc", "xaf_import"));
  EXPECT_FALSE(limiter->check_and_record("sess:abc", "xaf_export"));  // another feature counts apart
  // The first attempt leaves the window 5 minutes after it was made: one more passes, then
  // the 21st counted attempt is refused again (the refusals were never recorded).
  clock.set(start_time() + minutes(5) + nanoseconds(1));
  EXPECT_FALSE(limiter->check_and_record("sess:abc", "xaf_import"));
  EXPECT_TRUE(limiter->check_and_record("sess:abc", "xaf_import"));
}

TEST(RateLimiter, AttemptExactlyOneWindowOldNoLongerCounts) {
  core::FixedClock clock(start_time());
  auto limiter = make_login_limiter();
  for (int i = 0; i < 5; ++i) limiter->record_attempt("user:anna");
  EXPECT_TRUE(limiter->is_limited("user:anna"));
  clock.advance(minutes(15) - nanoseconds(1));
  EXPECT_TRUE(limiter->is_limited("user:anna"));
  clock.advance(nanoseconds(1));
  EXPECT_FALSE(limiter->is_limited("user:anna"));
  // The expired key was removed: five new attempts are needed again.
  for (int i = 0; i < 4; ++i) limiter->record_attempt("user:anna");
  EXPECT_FALSE(limiter->is_limited("user:anna"));
  limiter->record_attempt("user:anna");
  EXPECT_TRUE(limiter->is_limited("user:anna"));
  limiter->reset("user:anna");
  EXPECT_FALSE(limiter->is_limited("user:anna"));
  EXPECT_FALSE(limiter->is_limited("never-seen"));
}

TEST(RateLimiter, CheckAndRecordHoldsUnderParallelBursts) {
  auto limiter = make_feature_limiter();
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (!limiter->check_and_record("api:token", "ocr_extract")) ++passed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(passed.load(), 20);
}

TEST(RateLimiter, SeveralKeysAreTestedAndRecordedAsOneStep) {
  auto limiter = make_login_limiter();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(limiter->check_and_record({"ip", "user:anna"}), std::nullopt) << i;
  EXPECT_EQ(limiter->check_and_record({"ip", "user:bob"}), 0u);        // the first limited key
  EXPECT_EQ(limiter->check_and_record({"other-ip", "user:anna"}), 1u);
  // A refusal recorded nothing on the other key: bob and the other address are untouched.
  EXPECT_FALSE(limiter->is_limited("other-ip"));
  EXPECT_FALSE(limiter->is_limited("user:bob"));
}

// Held attempts fill the limit with the recorded ones, so no more are let in while they are
// checked; yet they never refuse: one that finds no room waits until a held one ends. Only a
// release that counts records an attempt.
TEST(RateLimiter, HeldAttemptsMakeLaterOnesWaitNotFail) {
  auto limiter = make_login_limiter();
  const std::vector<std::string> keys{"ip", "user:anna"};
  constexpr std::chrono::milliseconds kNoWait{0};
  constexpr std::chrono::milliseconds kLongWait{std::chrono::minutes(5)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(limiter->hold_attempt(keys, kNoWait), std::nullopt) << i;
  EXPECT_EQ(limiter->hold_attempt({"user:bob", "ip"}, kNoWait), 1u);  // no room, and no time to wait for it
  EXPECT_FALSE(limiter->is_limited("ip"));

  std::optional<std::size_t> waited = 0;
  std::thread waiter([&] { waited = limiter->hold_attempt({"ip", "user:bob"}, kLongWait); });
  limiter->release_attempt(keys, false);  // a right password: its place is free again
  waiter.join();
  EXPECT_EQ(waited, std::nullopt);
  EXPECT_FALSE(limiter->is_limited("ip"));

  // Failures are recorded as their checks end: who waits for them is refused once they fill the
  // limit.
  limiter->record_attempt("ip");
  std::thread refused([&] { waited = limiter->hold_attempt({"ip", "user:carl"}, kLongWait); });
  for (int i = 0; i < 4; ++i) limiter->release_attempt(keys, true);
  refused.join();
  EXPECT_EQ(waited, 0u);
  EXPECT_TRUE(limiter->is_limited("ip"));
  EXPECT_FALSE(limiter->is_limited("user:anna"));  // four failures of hers
  limiter->release_attempt({"ip", "user:bob"}, true);
  EXPECT_FALSE(limiter->is_limited("user:bob"));
}

TEST(RateLimiter, ParallelHoldsPassOnlyAsManyFailuresAsTheMaximum) {
  auto limiter = make_login_limiter();
  const std::vector<std::string> keys{"203.0.113.7", "user:anna"};
  std::atomic<int> right{0};
  std::atomic<int> checked{0};
  std::vector<std::thread> threads;
  // Eight right passwords at once all get their check; then twenty wrong ones get five.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      if (limiter->hold_attempt(keys, std::chrono::minutes(5))) return;
      ++right;
      limiter->reset(keys[0]);
      limiter->reset(keys[1]);
      limiter->release_attempt(keys, false);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 8);
  threads.clear();
  for (int t = 0; t < 20; ++t) {
    threads.emplace_back([&] {
      if (limiter->hold_attempt(keys, std::chrono::minutes(5))) return;
      ++checked;
      limiter->release_attempt(keys, true);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(checked.load(), 5);
}

TEST(RateLimiter, BurstsOverTwoKeysPassExactlyTheMaximum) {
  auto limiter = make_login_limiter();
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        if (!limiter->check_and_record({"203.0.113.7", "user:anna"})) ++passed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(passed.load(), 5);
}

TEST(RateLimitActor, FromTheRequestHeaders) {
  struct Case {
    const char* name;
    Headers headers;
    const char* actor;
  };
  const Case cases[] = {
      {"session", {{"X-Session-Id", "s-1"}}, "sess:s-1"},
      {"empty session", {{"x-session-id", ""}}, "sess:"},
      // A key caller is its key, whatever session header it adds (the layer ignores it too).
      {"bearer wins over session", {{"authorization", "Bearer abc"}, {"x-session-id", "s-2"}}, "api:abc"},
      {"empty bearer leaves the session", {{"authorization", "Bearer "}, {"x-session-id", "s-3"}}, "sess:s-3"},
      {"first session header counts", {{"x-session-id", "one"}, {"x-session-id", "two"}}, "sess:one"},
      {"bad session byte falls to bearer", {{"x-session-id", "s\xc3\xa9"}, {"authorization", "Bearer tok"}}, "api:tok"},
      {"long token", {{"authorization", "Bearer 0123456789abcdefXYZ"}}, "api:0123456789abcdef"},
      {"no blank", {{"authorization", "Bearer"}}, "anon"},
      {"lower case", {{"authorization", "bearer 0123"}}, "anon"},
      {"nothing", {}, "anon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rate_limit_actor(c.headers), c.actor);
  }
}

}  // namespace
}  // namespace brevanto::api
