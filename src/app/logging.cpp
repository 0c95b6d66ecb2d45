/*
 * Sets up logging through one filtered sink, which writes to brevanto.log in a folder derived from
 * the database URL, or to standard output when that file cannot be opened. A message passes its
 * logger's level first, set to the lowest threshold in the filter, then the threshold for its
 * module in FilteredSink, and then the line formatter, which escapes the text. init_logging builds
 * this chain and reads the environment for it, so config.env has to be loaded earlier if its
 * settings are to count.
 */
#include "app/logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <system_error>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/unicode.h"
#include "app/config.h"

namespace brevanto::app {

namespace fs = std::filesystem;

namespace {

struct LevelName {
  std::string_view name;
  LogLevel level;
};

constexpr std::array<LevelName, 6> kLevelNames{{{"trace", LogLevel::Trace},
                                                 {"debug", LogLevel::Debug},
                                                 {"info", LogLevel::Info},
                                                 {"warn", LogLevel::Warn},
                                                 {"error", LogLevel::Error},
                                                 {"off", LogLevel::Off}}};

// Case and surrounding blanks do not matter, but the name must be whole: " Warn " reads, "warning"
// does not.
std::optional<LogLevel> parse_level(std::string_view text) {
  const std::string lower = core::ascii_lower(core::trim_ascii(text));
  for (const LevelName& l : kLevelNames) {
    if (l.name == lower) return l.level;
  }
  return std::nullopt;
}

// Both casts rely on LogLevel having the same numbers as spdlog's levels; a change to the order or
// values of either breaks filtering without a compile error.
spdlog::level::level_enum to_spdlog(LogLevel level) { return static_cast<spdlog::level::level_enum>(level); }
LogLevel from_spdlog(spdlog::level::level_enum level) { return static_cast<LogLevel>(level); }

// The level as a field of five characters: "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
class LevelField final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // Indexed by spdlog's level number, 0 for trace to 6 for off. Number 5 is critical, which has
    // no name in kLevelNames and is printed as ERROR.
    static constexpr std::array<std::string_view, 7> kNames{"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "ERROR", "  OFF"};
    const std::string_view name = kNames[static_cast<std::size_t>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones the custom flags whenever it clones the formatter. The flag has no state, so a
  // new object is a full copy.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelField>(); }
};

// Messages carry user names, file names and answers of outside services: escaped here, no
// value can start a line of its own in the log, whichever module logs it.
class MessageField final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string text = escape_log_text(std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<MessageField>(); }
};

// Drops messages by logger name and level before they reach the inner sink. It takes no lock of
// its own: filter_ is only read after construction, and the inner sink must be one that several
// threads may call, such as the _mt sinks used in init_logging.
class FilteredSink final : public spdlog::sinks::sink {
 public:
  FilteredSink(spdlog::sink_ptr inner, LogFilter filter) : inner_(std::move(inner)), filter_(std::move(filter)) {}

  void log(const spdlog::details::log_msg& msg) override {
    if (!filter_.allows(std::string_view(msg.logger_name.data(), msg.logger_name.size()), from_spdlog(msg.level))) {
      return;
    }
    inner_->log(msg);
    // Flushing after each message hands the line to the system at once, so the last lines before a
    // crash are not lost in the process's buffer.
    inner_->flush();
  }
  void flush() override { inner_->flush(); }
  void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    inner_->set_formatter(std::move(formatter));
  }

 private:
  spdlog::sink_ptr inner_;
  LogFilter filter_;
};

}  // namespace

std::string escape_log_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::pair<std::string_view, std::string_view> kUnicodeBreaks[] = {
      {"\xC2\x85", "\\u0085"}, {"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // These are the lead bytes of the three Unicode line breaks in the table. Other characters
    // that share them, such as the pound sign (C2 A3), match no entry and are copied byte by byte
    // below.
    if (b == 0xC2 || b == 0xE2) {
      const auto found = std::find_if(std::begin(kUnicodeBreaks), std::end(kUnicodeBreaks),
                                      [&](const auto& entry) { return text.substr(i).starts_with(entry.first); });
      if (found != std::end(kUnicodeBreaks)) {
        out += found->second;
        // The loop's own ++i adds the remaining one.
        i += found->first.size() - 1;
        continue;
      }
    }
    // Bytes from 0x80 up pass unchanged, which keeps other UTF-8 text readable.
    if (b >= 0x20 && b != 0x7F) {
      out += static_cast<char>(b);
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else {
      // The two hex digits are the high and low half of the byte: 0x1B gives "\x1b".
      out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

bool LogFilter::allows(std::string_view module, LogLevel event) const {
  LogLevel threshold = level;
  for (const auto& [name, module_level] : modules) {
    // No break here, so the last entry for a module wins. Names must match exactly; "http" does
    // not cover "http.client".
    if (name == module) threshold = module_level;
  }
  // Off needs its own test, since an event whose level is itself Off would pass the comparison.
  return threshold != LogLevel::Off && event >= threshold;
}

LogLevel LogFilter::lowest() const {
  // Loggers take this as their level, so it must not lie above the threshold of a module, or
  // messages would be dropped before FilteredSink sees them. "warn,http=debug" gives Debug; the
  // sink then holds the other modules to Warn.
  LogLevel low = level;
  for (const auto& entry : modules) low = std::min(low, entry.second);
  return low;
}

std::optional<LogFilter> parse_log_filter(std::string_view text) {
  if (core::trim_ascii(text).empty()) return std::nullopt;
  LogFilter filter;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find(',', pos), text.size());
    const std::string_view directive = core::trim_ascii(text.substr(pos, end - pos));
    pos = end + 1;
    if (directive.empty()) continue;
    const std::size_t eq = directive.find('=');
    const auto level = parse_level(eq == std::string_view::npos ? directive : directive.substr(eq + 1));
    // One bad directive discards the whole list, so a filter is never applied in part. Blank text
    // gives nothing as well, and init_logging tells the two apart.
    if (!level) return std::nullopt;
    if (eq == std::string_view::npos) {
      filter.level = *level;
      continue;
    }
    const std::string_view module = core::trim_ascii(directive.substr(0, eq));
    if (module.empty()) return std::nullopt;
    filter.modules.emplace_back(std::string(module), *level);
  }
  return filter;
}

fs::path choose_log_folder(const std::optional<std::string>& database_url, const std::optional<std::string>& appdata,
                           const fs::path& start_dir) {
  const bool sqlite_url = database_url && database_url->starts_with("sqlite:");
  // "sqlite:./data/brevanto.db" gives "./data". A bare file name has an empty parent, and so has
  // the "." used when there is no sqlite URL; both end in the current folder.
  const fs::path parent = fs::path(sqlite_url ? database_path(*database_url) : ".").parent_path();
  if (parent.empty()) return ".";
  std::error_code ec;
  // create_directories also returns false when the folder already exists, for instance because
  // another process has just made it, hence the second look.
  if (fs::is_directory(parent, ec) || fs::create_directories(parent, ec) || fs::is_directory(parent, ec)) {
    return parent;
  }
  if (appdata) return fs::path(*appdata) / "Brevanto";
  if (!start_dir.empty()) return start_dir;
  return ".";
}

std::unique_ptr<spdlog::formatter> make_line_formatter(bool colour) {
  // The pattern writes a literal Z after the time, which is true only with the utc setting.
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  // The flags must be added before set_pattern, which compiles the pattern and looks up "*" and
  // "~" at that moment.
  formatter->add_flag<LevelField>('*').add_flag<MessageField>('~').set_pattern(
      colour ? "%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %~" : "%Y-%m-%dT%H:%M:%S.%fZ %* %n: %~");
  return formatter;
}

spdlog::sink_ptr make_filtered_sink(spdlog::sink_ptr inner, LogFilter filter) {
  return std::make_shared<FilteredSink>(std::move(inner), std::move(filter));
}

void init_logging(std::vector<UnreadableValue>& unreadable) {
  const std::optional<std::string> filter_text = env_text(kLogFilterVariable);
  const std::optional<LogFilter> parsed = parse_log_filter(filter_text.value_or(""));
  if (filter_text && !core::trim_ascii(*filter_text).empty() && !parsed) {
    unreadable.push_back({kLogFilterVariable, *filter_text,
                          "a list of levels (trace, debug, info, warn, error or off), each with an optional "
                          "module name and \"=\" before it",
                          "info"});
  }
  const LogFilter filter = parsed.value_or(LogFilter{});
  std::error_code ec;
  const fs::path start_dir = fs::current_path(ec);
  const fs::path folder = choose_log_folder(env_text("DATABASE_URL"), env_text("APPDATA"), ec ? fs::path() : start_dir);
  // The APPDATA choice may not exist yet. An error here is not examined, because opening the file
  // below reports the failure.
  fs::create_directories(folder, ec);

  spdlog::sink_ptr inner;
  const fs::path file = folder / "brevanto.log";
  try {
    // false means append, so earlier runs stay in the file.
    inner = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
    inner->set_formatter(make_line_formatter(false));
  } catch (const spdlog::spdlog_ex& e) {
    // The operator looks for the file: standard error says where it is not, and why.
    std::cerr << "Cannot write the log file " << file.string() << " (" << e.what()
              << "); the log goes to standard output instead\n";
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    const auto no_color = env_text("NO_COLOR");
    // An empty NO_COLOR counts as unset. Even with colour allowed, automatic mode colours only
    // when the output is a terminal.
    const bool colour = !no_color || no_color->empty();
    console->set_color_mode(colour ? spdlog::color_mode::automatic : spdlog::color_mode::never);
    console->set_formatter(make_line_formatter(colour));
    inner = console;
  }
  const spdlog::sink_ptr sink = make_filtered_sink(inner, filter);
  auto logger = std::make_shared<spdlog::logger>("brevanto", sink);
  logger->set_level(to_spdlog(filter.lowest()));
  spdlog::set_default_logger(logger);
  // Module loggers made before this point write through the same sink.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
    // Replacing a logger's sinks is not synchronised with logging, so init_logging belongs in
    // start-up, before other threads log.
    l->sinks() = {sink};
    l->set_level(to_spdlog(filter.lowest()));
  });
}

std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto"); }

}  // namespace brevanto::app
