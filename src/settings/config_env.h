#pragma once
// The config.env file beside the executable, which start-up (and a launcher outside the
// server) reads: one "KEY=value" per line. Saving some settings copies them into it.

#include <filesystem>
#include <string>
#include <string_view>

namespace brevanto::settings {

// The file text with the key's line set to "key=value": every line that begins with "key="
// after its leading white space is replaced, and the lines are joined by CR LF with none after
// the last (a line ends at LF, one CR before it dropped, an empty piece after the last LF
// dropped); when no line begins so, the line is appended after the text without its trailing
// white space, with a CR LF before and after it.
std::string set_config_env_line(std::string_view text, std::string_view key, std::string_view value);

// Sets the key's line in the file when the file exists (it is never created here). The new
// text goes to a temporary file in the same folder that then replaces the file, so a failed
// write leaves the old file whole; the file keeps its permission bits. Throws
// std::runtime_error with the reason ("exe parent" for an empty path, a file that is no
// UTF-8, a failed read or write).
void sync_config_env_entry(const std::filesystem::path& file, std::string_view key, std::string_view value);

}  // namespace brevanto::settings
