/*
 * Checks that a supervised loop which ends, by an exception or by a plain return, is run again
 * after the supervisor's delay, and that a stop cuts both that delay and a sleeping loop short.
 * The loops run beside the test and count their runs in atomics, which the test polls through
 * eventually. The log text shows which kind of ending was seen.
 */
#include "app/supervisor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "log_capture.h"
#include "app/logging.h"

namespace brevanto::app {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;

// Polls until the condition holds or five seconds pass.
template <class F>
bool eventually(F&& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The condition is tested before the clock, so one that has become true passes even after the
  // deadline.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(Supervisor, LoopThatThrowsOrReturnsIsStartedAgain) {
  LogCapture capture(log());
  // Declared outside the block because the loops hold references to the counters until the
  // supervisor is gone.
  std::atomic<int> flaky_runs{0}, returning_runs{0};
  {
    Supervisor supervisor(20ms);
    supervisor.run_supervised({"flaky_loop", [&](std::stop_token stop) {
                                 if (++flaky_runs == 1) throw std::runtime_error("boom");
                                 sleep_for(stop, 1h);
                               }});
    supervisor.run_supervised({"returning_loop", [&](std::stop_token stop) {
                                 if (++returning_runs == 1) return;
                                 sleep_for(stop, 1h);
                               }});
    EXPECT_TRUE(eventually([&] { return flaky_runs == 2 && returning_runs == 2; }));
  }
  const std::string text = capture.text();
  EXPECT_NE(text.find("background-task 'flaky_loop' panicked: boom \u2014 restart in 20ms"), std::string::npos) << text;
  EXPECT_NE(text.find("background-task 'returning_loop' returned normally \u2014 restart in 20ms"), std::string::npos);
  // Stopping ends the runs without another restart or line.
  EXPECT_EQ(flaky_runs, 2);
  EXPECT_EQ(text.find("'flaky_loop' returned normally"), std::string::npos);
}

TEST(Supervisor, RestartWaitsForTheDelay) {
  std::atomic<int> runs{0};
  Supervisor supervisor(1h);
  supervisor.run_supervised({"failing_loop", [&](std::stop_token) {
                               ++runs;
                               throw std::runtime_error("always");
                             }});
  EXPECT_TRUE(eventually([&] { return runs == 1; }));
  // Far shorter than the delay of an hour, but long enough for a restart that skipped the wait to
  // raise the count to 2.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 1);
  const auto before = std::chrono::steady_clock::now();
  supervisor.stop();  // ends the restart wait at once
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST(Supervisor, SleepEndsEarlyOnlyOnStop) {
  std::stop_source source;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(sleep_for(source.get_token(), 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);
  source.request_stop();
  // The stop was requested before this call, so the hour must not be waited at all.
  EXPECT_FALSE(sleep_for(source.get_token(), 1h));
}

}  // namespace
}  // namespace brevanto::app
