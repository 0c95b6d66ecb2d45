#pragma once
// Supervision of the background loops: each loop runs on a thread of its own; when it
// returns or throws, the supervisor logs how it ended and starts it again after a delay
// (60 s in the server). Nothing stops a loop in the server; tests stop them through the
// stop token, which also ends every wait at once.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace brevanto::app {

// One run of a loop; it should return promptly once stop is requested.
using LoopRun = std::function<void(std::stop_token)>;

struct BackgroundTask {
  std::string name;  // "session_cleanup_loop", ...
  LoopRun run;
};

// Sleeps for the duration unless stop is requested first; true when the full time passed.
bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration);

class Supervisor {
 public:
  explicit Supervisor(std::chrono::milliseconds restart_delay = std::chrono::seconds(60));
  ~Supervisor();  // requests stop and joins every task
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Starts the task under supervision and returns at once.
  void run_supervised(BackgroundTask task);
  void stop();

 private:
  std::chrono::milliseconds restart_delay_;
  std::vector<std::jthread> threads_;
};

}  // namespace brevanto::app
