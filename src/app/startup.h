#pragma once
// The server's start-up: configuration, log, waiting restore, database, seeds, integrations,
// background tasks, and serving until the process ends.

namespace brevanto::app {

// Runs every start-up step in order and serves. Returns the exit status when serving ends;
// throws StartupError on a fatal failure.
int run_server();

}  // namespace brevanto::app
