#pragma once
// Test programs open their SQLite files through a file layer that skips the flushes to disk.
// A test cannot tell a flushed file from an unflushed one (the data stays in the operating
// system's cache, which outlives a killed process too), but on a busy machine every commit's
// flush can take tens of milliseconds, and a test commits hundreds of times.

namespace brevanto::testing {

// Makes the layer SQLite's default for this process; call once, before any file is opened.
void use_no_sync_files();

}  // namespace brevanto::testing
