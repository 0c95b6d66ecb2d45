#pragma once
// Collects what the "storage" logger writes while the capture lives, at every level, in
// place of its usual output.
//
// spdlog does not guard a logger's list of sinks, and the pools' log keeper threads write to this
// logger while captures come and go. So the list is changed once, before main, while no thread
// logs: the logger's one sink from then on passes each message to its usual sinks, or to the
// capture of the moment, and a capture only changes where that sink passes them, under its lock.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/log.h"

namespace brevanto::testing {

struct LogLine {
  spdlog::level::level_enum level;
  std::string text;
};

class LogLines : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
};

// The storage logger's one sink in this program.
class StorageLogRoute : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static StorageLogRoute& get() {
    static const std::shared_ptr<StorageLogRoute> route = [] {
      const auto logger = storage::log();
      auto made = std::make_shared<StorageLogRoute>(logger->sinks());
      logger->sinks() = {made};
      return made;
    }();
    return *route;
  }

  explicit StorageLogRoute(std::vector<spdlog::sink_ptr> usual) : usual_(std::move(usual)) {}

  // Messages go to the capture from now on, or to the usual sinks when it is null; returns
  // where they went before.
  std::shared_ptr<LogLines> capture_into(std::shared_ptr<LogLines> capture) {
    std::lock_guard lock(mutex_);
    capture_.swap(capture);
    return capture;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (capture_) {
      capture_->log(msg);
      return;
    }
    for (const auto& sink : usual_) {
      if (sink->should_log(msg.level)) sink->log(msg);
    }
  }
  void flush_() override {
    for (const auto& sink : usual_) sink->flush();
  }

 private:
  const std::vector<spdlog::sink_ptr> usual_;
  std::shared_ptr<LogLines> capture_;
};

// Before main: no thread logs yet.
inline const bool kStorageLogRouted = (StorageLogRoute::get(), true);

class LogCapture {
 public:
  LogCapture()
      : logger_(storage::log()),
        level_(logger_->level()),
        lines_(std::make_shared<LogLines>()),
        outer_(StorageLogRoute::get().capture_into(lines_)) {
    logger_->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    logger_->set_level(level_);
    StorageLogRoute::get().capture_into(outer_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const { return lines_->lines(); }
  std::vector<std::string> at(spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (const LogLine& line : lines()) {
      if (line.level == level) out.push_back(line.text);
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum level_;
  std::shared_ptr<LogLines> lines_;
  std::shared_ptr<LogLines> outer_;  // the capture this one stands in for while it lives
};

}  // namespace brevanto::testing
