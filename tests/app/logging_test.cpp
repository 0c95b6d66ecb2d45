/*
 * Tests the log filter, the choice of log folder and the shape of a written line. The filter,
 * folder and escaping checks run from tables of cases and call one function each. The line checks
 * build a real spdlog logger over a string stream, so a message passes through logger, sink and
 * formatter before the whole output is matched. The filter sits in a sink wrapped around the
 * stream sink, while the formatter belongs to the stream sink itself.
 */
#include "app/logging.h"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST(LogFilter, Directives) {
  struct Case {
    std::string text;
    bool valid;
    std::string module;
    LogLevel level;
    bool allowed;
  };
  // With "info,storage=debug" the storage module gets debug while brevanto stays at info. One bad
  // directive makes the whole text invalid, and for such rows the module, level and last flag are
  // not looked at.
  const std::vector<Case> cases = {
      {"info", true, "brevanto", LogLevel::Debug, false},
      {"info", true, "storage", LogLevel::Info, true},
      {"debug", true, "storage", LogLevel::Debug, true},
      {"WARN", true, "brevanto", LogLevel::Info, false},
      {"info,storage=debug", true, "storage", LogLevel::Debug, true},
      {"info,storage=debug", true, "brevanto", LogLevel::Debug, false},
      {"error, brevanto = trace", true, "brevanto", LogLevel::Trace, true},
      {"off", true, "brevanto", LogLevel::Error, false},
      {"loud", false, "", LogLevel::Info, true},
      {"info,storage=loud", false, "", LogLevel::Info, true},
      {"=debug", false, "", LogLevel::Info, true},
      {"", false, "", LogLevel::Info, true},
  };
  for (const Case& c : cases) {
    const auto filter = parse_log_filter(c.text);
    ASSERT_EQ(filter.has_value(), c.valid) << c.text;
    if (filter) {
      EXPECT_EQ(filter->allows(c.module, c.level), c.allowed) << c.text << " " << c.module;
    }
  }
  // The lowest level counts the modules too: warn in general and debug for storage gives debug.
  EXPECT_EQ(parse_log_filter("warn,storage=debug")->lowest(), LogLevel::Debug);
  // Without a usable filter the default lets info through and holds debug back.
  EXPECT_TRUE(LogFilter{}.allows("storage", LogLevel::Info));
  EXPECT_FALSE(LogFilter{}.allows("storage", LogLevel::Debug));
}

TEST(LogFolder, Choice) {
  TempDir dir;
  const fs::path blocked = dir.file("blocked");
  // The temporary stream closes at the end of this statement, so the file exists before the cases
  // run. Because it is a file, no folder can be made below it.
  std::ofstream(blocked) << "a file where a folder would have to be";
  const fs::path appdata = dir.file("appdata");
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> appdata;
    fs::path expected;
  };
  // A URL that names no folder for a sqlite file gives ".", even when appdata is set. Only when
  // the database's folder cannot be made does the choice move on, first to "Brevanto" under
  // appdata and then, without appdata, to the last argument.
  const std::vector<Case> cases = {
      {std::nullopt, appdata.string(), "."},
      {"sqlite:books.db", std::nullopt, "."},
      {"sqlite:", std::nullopt, "."},
      {"postgres://host/db", std::nullopt, "."},
      {"sqlite:" + dir.file("db/books.db").string(), std::nullopt, dir.file("db")},
      {"sqlite:" + (blocked / "sub/books.db").string(), appdata.string(), appdata / "Brevanto"},
      {"sqlite:" + (blocked / "sub/books.db").string(), std::nullopt, dir.path()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_log_folder(c.url, c.appdata, dir.path()), c.expected) << c.url.value_or("<absent>");
  }
  EXPECT_TRUE(fs::is_directory(dir.file("db")));  // made as the log folder
}

TEST(LogLine, LayoutAndFilter) {
  std::ostringstream out;
  auto inner = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  inner->set_formatter(make_line_formatter(false));
  auto logger = std::make_shared<spdlog::logger>("brevanto", make_filtered_sink(inner, *parse_log_filter("info")));
  // The logger lets everything through, so it is the filtered sink that holds back the debug
  // message.
  logger->set_level(spdlog::level::trace);
  logger->info("Brevanto v{} starting...", "0.95.24");
  logger->debug("held back");
  logger->warn("careful");
  // The match covers the whole output, so a third line from the debug message would fail it.
  const std::regex line(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  INFO brevanto: Brevanto v0\.95\.24 starting\.\.\.\n)"
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  WARN brevanto: careful\n)");
  EXPECT_TRUE(std::regex_match(out.str(), line)) << out.str();
}

TEST(LogLine, ValuesCannotStartALineOfTheirOwn) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The row with the NUL gives its length of 21, since a plain literal would end at that byte. Its
  // literals are split because the "de" of "del" would otherwise be read as more hex digits. The
  // no-break space and the ellipsis share their first bytes with escaped characters, so the full
  // sequence must decide. A cut-off sequence stays as it is.
  const Case cases[] = {
      {"plain text, \xC3\xA9 and \\ stay", "plain text, \xC3\xA9 and \\ stay"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0bell\x07" "del\x7F" "esc\x1B[31m", 21), "nul\\x00bell\\x07del\\x7fesc\\x1b[31m"},
      {"nel\xC2\x85ls\xE2\x80\xA8ps\xE2\x80\xA9", "nel\\u0085ls\\u2028ps\\u2029"},
      {"\xC2\xA0\xE2\x80\xA6", "\xC2\xA0\xE2\x80\xA6"},  // no-break space and ellipsis are text
      {"\xE2\x80", "\xE2\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_log_text(c.text), c.written) << c.written;

  std::ostringstream out;
  auto inner = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  inner->set_formatter(make_line_formatter(false));
  spdlog::logger logger("access", inner);
  // The user name carries a line break and a complete log line of its own. Escaped, it has to stay
  // inside the one warning.
  logger.warn("Login rate-limited for user {}", "eve\r\n2026-01-01T00:00:00.000000Z  INFO access: Login ok user=admin");
  const std::regex line(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  WARN access: Login rate-limited for user )"
                        R"(eve\\r\\n2026-01-01T00:00:00\.000000Z  INFO access: Login ok user=admin\n)");
  EXPECT_TRUE(std::regex_match(out.str(), line)) << out.str();
}

}  // namespace
}  // namespace brevanto::app
