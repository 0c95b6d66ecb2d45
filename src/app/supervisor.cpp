/*
 * Keeps background loops alive, one thread per task. run_supervised hands the task to a new
 * jthread whose body, supervise, runs it, logs how the run ended and waits out the restart delay
 * before the next run. The jthread's own stop token reaches both the task and the wait, so one
 * stop request ends either. The destructor goes through stop(), so a Supervisor outlives its
 * threads.
 */
#include "app/supervisor.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <exception>
#include <mutex>

#include "app/logging.h"

namespace brevanto::app {

namespace {

// "60s" for whole seconds, else milliseconds.
std::string delay_text(std::chrono::milliseconds delay) {
  if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
  return std::to_string(delay.count()) + "ms";
}

void supervise(std::stop_token stop, const BackgroundTask& task, std::chrono::milliseconds restart_delay) {
  const std::string restart = "restart in " + delay_text(restart_delay);
  while (!stop.stop_requested()) {
    try {
      task.run(stop);
      // A run that ends because stop was requested leaves here without the restart message.
      if (stop.stop_requested()) return;
      log()->info("background-task '{}' returned normally \u2014 {}", task.name, restart);
    } catch (const std::exception& e) {
      log()->error("background-task '{}' panicked: {} \u2014 {}", task.name, e.what(), restart);
    } catch (...) {
      log()->error("background-task '{}' panicked: unknown fault \u2014 {}", task.name, restart);
    }
    if (!sleep_for(stop, restart_delay)) return;
  }
}

}  // namespace

bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // wait_for gives the predicate's value, true on a stop, so the result is negated. Nothing
  // notifies the condition variable: the stop token or the timeout ends the wait.
  return !wake.wait_for(lock, stop, duration, [&] { return stop.stop_requested(); });
}

Supervisor::Supervisor(std::chrono::milliseconds restart_delay) : restart_delay_(restart_delay) {}

Supervisor::~Supervisor() { stop(); }

void Supervisor::run_supervised(BackgroundTask task) {
  threads_.emplace_back([task = std::move(task), delay = restart_delay_](std::stop_token stop) {
    supervise(stop, task, delay);
  });
}

void Supervisor::stop() {
  // Every thread is asked to stop before the first join, so the tasks wind down together and not
  // one after another.
  for (std::jthread& t : threads_) t.request_stop();
  threads_.clear();  // joins
}

}  // namespace brevanto::app
