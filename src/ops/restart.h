#pragma once
// Restarting the server from the front-end. A detached helper (a POSIX shell in a session of
// its own, holding no descriptor of the server) waits 2.5 s and then runs the server's
// executable again, with the same arguments and environment; the server itself ends with
// exit code 0 half a second after it has answered. The server only ends once the helper
// runs: without one nothing would start it again.

#include <optional>
#include <string>
#include <vector>

namespace brevanto::ops {

// The path of the running executable (/proc/self/exe). A file replaced since the start (an
// update) counts by its path. Nothing when the link cannot be read.
std::optional<std::string> running_executable();
// The arguments the process was started with, after the program's name.
std::vector<std::string> running_arguments();

// Starts the helper: checks that the executable may be run, then forks a process that leaves
// the server's session, points its standard streams at /dev/null, closes every other
// inherited descriptor, and execs "/bin/sh" to sleep 2.5 s and exec the
// executable with the arguments. Returns once the shell runs (its pid); throws
// std::runtime_error with the reason when it cannot be started.
int spawn_restart_helper(const std::string& executable, const std::vector<std::string>& arguments);

// The restart route's work: starts the helper for the running executable and schedules the
// end of the process (exit code 0, 500 ms later, from a thread of its own). A restart
// requested while one is under way starts nothing more. Throws DomainError::internal when the
// helper cannot be started; the server then keeps running.
void restart_server();

}  // namespace brevanto::ops
