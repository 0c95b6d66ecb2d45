#include "support/background_writes.h"

#include <chrono>
#include <exception>

namespace brevanto::testing {

BackgroundWrites::BackgroundWrites(std::function<std::string()> write)
    : thread_([this, write = std::move(write)](std::stop_token stop) {
        constexpr int kMostWrites = 100'000;
        for (int i = 0; i < kMostWrites && !stop.stop_requested(); ++i) {
          std::string refusal;
          try {
            refusal = write();
          } catch (const std::exception& e) {
            // A client that throws (a reply that does not read, say) ends the writes as a refusal,
            // so that the test fails on it rather than the whole program ending.
            refusal = std::string("threw: ") + e.what();
          }
          const std::lock_guard lock(mutex_);
          if (refusal.empty()) {
            ++taken_;
          } else {
            refused_ = std::move(refusal);
          }
          progress_.notify_all();
          if (!refused_.empty()) return;
        }
      }) {}

BackgroundWrites::~BackgroundWrites() { stop(); }

bool BackgroundWrites::another() {
  std::unique_lock lock(mutex_);
  const bool moved =
      progress_.wait_for(lock, std::chrono::seconds(60), [&] { return taken_ > seen_ || !refused_.empty(); });
  seen_ = taken_;
  return moved && refused_.empty();
}

std::string BackgroundWrites::refused() {
  const std::lock_guard lock(mutex_);
  return refused_;
}

void BackgroundWrites::stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace brevanto::testing
