#pragma once
// A client that keeps writing on a thread of its own while a test reads, and a wait for its
// next write, so that the test's reads interleave with writes without any timing.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace brevanto::testing {

class BackgroundWrites {
 public:
  // write makes one write and answers "" when it was taken, else what refused it (a write that
  // throws is refused by its exception's text); the writes end at the first refusal, when the
  // object goes, or after 100,000 writes.
  explicit BackgroundWrites(std::function<std::string()> write);
  ~BackgroundWrites();
  // Waits (a minute at most) for a write taken after those seen by the last call; false when
  // none came or one was refused.
  bool another();
  // What refused a write, empty while none was.
  std::string refused();
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable progress_;
  std::int64_t taken_ = 0;
  std::int64_t seen_ = 0;
  std::string refused_;
  std::jthread thread_;
};

}  // namespace brevanto::testing
