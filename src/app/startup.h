#pragma once
// The server's start-up: configuration, log, waiting restore, database, seeds, integrations,
// background tasks, and serving until the process ends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"
#include "app/config.h"

namespace brevanto::app {

// The database steps of a start: a waiting restore activated, the file opened and migrated,
// the scan for orphan rows, what an ended server left behind removed, and the seeds. Throws
// StartupError on a fatal failure.
storage::SqliteStorage prepare_database(const DatabaseLocation& db);

// Runs every start-up step in order and serves. Returns the exit status when serving ends;
// throws StartupError on a fatal failure, which the log records too once it exists.
int run_server();

// What the program prints instead of starting, and its exit status.
struct CommandLineAnswer {
  std::string text;
  bool on_standard_error = false;
  int exit_status = 0;
};
// For arguments other than none: an unknown one is named with the usage on standard error
// (status 2); else the usage for "--help" or "-h", the version line for "--version" or "-V"
// (status 0). Nothing for no arguments: the server starts.
std::optional<CommandLineAnswer> command_line_answer(const std::vector<std::string_view>& arguments);

}  // namespace brevanto::app
