#pragma once
// The one process-wide log: a level filter from BREVANTO_LOG, the file "brevanto.log" beside
// the database (or standard output when it cannot be opened), one line per event. Every
// module logger is a clone of the default logger and so shares its sink and filter.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
class formatter;
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace brevanto::app {

struct UnreadableValue;

// The filter variable: comma-separated directives, each a level ("info") or a module target
// with a level ("storage=debug"). Levels: trace, debug, info, warn, error, off.
inline constexpr const char* kLogFilterVariable = "BREVANTO_LOG";

// In the order of spdlog's levels.
enum class LogLevel { Trace, Debug, Info, Warn, Error, Critical, Off };

struct LogFilter {
  LogLevel level = LogLevel::Info;                         // modules without a directive
  std::vector<std::pair<std::string, LogLevel>> modules;  // the last directive of a module wins

  bool allows(std::string_view module, LogLevel level) const;
  // The lowest level any module lets through: the loggers' own threshold.
  LogLevel lowest() const;
};

// Nothing when the text is empty or any directive cannot be read.
std::optional<LogFilter> parse_log_filter(std::string_view text);

// The folder of "brevanto.log": the parent folder of an "sqlite:" DATABASE_URL's file when it
// exists or can be made ("." for a bare file name or no such URL); else APPDATA/Brevanto;
// else the start folder; else ".".
std::filesystem::path choose_log_folder(const std::optional<std::string>& database_url,
                                        const std::optional<std::string>& appdata,
                                        const std::filesystem::path& start_dir);

// The text with every character that could end or disguise a line of the log written as an
// escape: CR, LF, tab, the other C0 controls and DEL as "\r", "\n", "\t" or "\xHH", and the
// Unicode line breaks NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR as "\u0085", "\u2028",
// "\u2029". Everything else, invalid UTF-8 included, stays as it is.
std::string escape_log_text(std::string_view text);

// "2026-01-31T09:15:02.123456Z  INFO brevanto: text" (UTC, microseconds), the text escaped
// by escape_log_text.
std::unique_ptr<spdlog::formatter> make_line_formatter(bool colour);
// Passes to inner only the events that the filter lets through, and flushes each line.
std::shared_ptr<spdlog::sinks::sink> make_filtered_sink(std::shared_ptr<spdlog::sinks::sink> inner, LogFilter filter);

// Installs the process-wide log from the environment. Never fails: a filter variable that is
// set but does not read gives the filter "info" and is added to unreadable.
void init_logging(std::vector<UnreadableValue>& unreadable);

// Start-up's and the background loops' logger (module target "brevanto").
std::shared_ptr<spdlog::logger> log();

}  // namespace brevanto::app
