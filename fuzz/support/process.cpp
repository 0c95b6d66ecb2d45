/*
 * Sets process-wide switches before inputs run, and holds the list that target registrations
 * append to.
 */
#include <glib.h>
#include <spdlog/spdlog.h>

#include <csignal>

#include "core/clock.h"
#include "fuzz/fuzz.h"
#include "support/no_sync_vfs.h"

namespace brevanto::fuzz {

void prepare_process() {
  // A write to a closed connection then returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Millions of inputs: a log line each would be most of the run.
  spdlog::set_level(spdlog::level::off);
  testing::use_no_sync_files();
  core::load_time_zones();
  make_library_faults_fatal();
}

void make_library_faults_fatal() {
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
}

namespace {

// Built at first use, so a registration during another file's static initialisation finds it
// constructed.
std::vector<Target>& registry() {
  static std::vector<Target> targets;
  return targets;
}

}  // namespace

bool register_target(std::string_view name, TargetBody body) {
  registry().push_back({name, body});
  return true;
}

const std::vector<Target>& registered_targets() { return registry(); }

}  // namespace brevanto::fuzz
