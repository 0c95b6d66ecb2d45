/*
 * Checks how settings reach the server: config.env text is split into name and value pairs, one
 * config.env is chosen to fill the process environment, and variables are then read as a port, a
 * single-user switch, transport limits and a database location, beside the parsing of bind
 * addresses. Parsers run on tables of input and expected result, while functions that read the
 * environment run under an EnvGuard so that one case does not leak into the next. The port and
 * transport readers also collect each rejected value, which unreadable_text turns into the message
 * compared here.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "env_guard.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;
using testing::EnvGuard;
using testing::TempDir;
using testing::write_file;

// A line is cut at its first equals sign and both sides are trimmed, so "KEY = a=b  " gives KEY
// and a=b. Quotes and text behind a value stay part of it, and an empty name survives parsing.
TEST(ConfigEnv, LineRules) {
  struct Case {
    std::string text;
    Settings expected;
  };
  const std::vector<Case> cases = {
      {"A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"# C=3\n   # D=4\n\nno equals sign\n", {}},
      {"KEY = a=b  ", {{"KEY", "a=b"}}},
      {"EMPTY=", {{"EMPTY", ""}}},
      {"Q=\"quoted\"", {{"Q", "\"quoted\""}}},
      {"PORT = 9090 # test", {{"PORT", "9090 # test"}}},
      {"CR=1\r\nLF=2\r\n", {{"CR", "1"}, {"LF", "2"}}},
      {"=value", {{"", "value"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_config_env(c.text), c.expected) << c.text;
}

TEST(ConfigEnv, FileBesideExecutableWinsAndReplacesInherited) {
  TempDir exe_dir, cwd;
  write_file(exe_dir.file("config.env"), "BREVANTO_T_A=from-exe\n");
  write_file(cwd.file("config.env"), "BREVANTO_T_A=from-cwd\nBREVANTO_T_B=from-cwd\n");
  // The guard restores only names passed to set, so both names that load_config_env might write
  // are registered before the call, even the one expected to stay absent.
  EnvGuard env;
  env.set("BREVANTO_T_A", "inherited");
  env.set("BREVANTO_T_B", std::nullopt);
  load_config_env(exe_dir.path(), cwd.path());
  EXPECT_STREQ(std::getenv("BREVANTO_T_A"), "from-exe");
  // The files are not merged: B stands only in the working folder's file, which is not read once
  // the first file is found.
  EXPECT_EQ(std::getenv("BREVANTO_T_B"), nullptr);
}

TEST(ConfigEnv, WorkingFolderFileWhenNoneBesideExecutable) {
  TempDir exe_dir, cwd;
  // The parser passes a line without a name on as a pair, and setenv refuses an empty name, so
  // loading has to get past it.
  write_file(cwd.file("config.env"), "BREVANTO_T_A=from-cwd\n=skipped\n");
  EnvGuard env;
  env.set("BREVANTO_T_A", std::nullopt);
  load_config_env(exe_dir.path(), cwd.path());
  EXPECT_STREQ(std::getenv("BREVANTO_T_A"), "from-cwd");
}

TEST(ConfigEnv, UnusableFirstFileLoadsNothing) {
  TempDir exe_dir, cwd;
  // The bytes FF FE are not valid UTF-8. The file exists but cannot be used, and that ends the
  // search: the variable stays unset instead of becoming from-cwd.
  write_file(exe_dir.file("config.env"), "BREVANTO_T_A=\xff\xfe\n");
  write_file(cwd.file("config.env"), "BREVANTO_T_A=from-cwd\n");
  EnvGuard env;
  env.set("BREVANTO_T_A", std::nullopt);
  load_config_env(exe_dir.path(), cwd.path());
  EXPECT_EQ(std::getenv("BREVANTO_T_A"), nullptr);
}

// One leading plus is taken, but no space, sign alone or trailing text. Both ends of the range
// count as valid: 0 and 65535 are read, 65536 is not.
TEST(ConfigEnv, PortRules) {
  const std::vector<std::pair<std::string, std::optional<int>>> texts = {
      {"8081", 8081},         {"+8081", 8081},        {"0", 0},     {"65535", 65535},
      {"65536", std::nullopt}, {"70000", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
      {"80a", std::nullopt},  {" 8081", std::nullopt}, {"+", std::nullopt}, {"9090 # test", std::nullopt}};
  for (const auto& [text, port] : texts) EXPECT_EQ(parse_port(text), port) << text;

  // From the environment: 8080 when the value does not read, and then it is named.
  struct Case {
    std::optional<std::string> value;
    int port;
    // The whole message expected, or nothing where the default must be used silently, as for an
    // absent or empty value.
    std::optional<std::string> said;
  };
  const Case cases[] = {
      {std::nullopt, 8080, std::nullopt},
      {"", 8080, std::nullopt},
      {"+9091", 9091, std::nullopt},
      {"abc", 8080, "PORT value \"abc\" is not a port number from 0 to 65535; the default 8080 is used"},
      {"58363 # mijn poort", 8080,
       "PORT value \"58363 # mijn poort\" is not a port number from 0 to 65535; the default 8080 is used "
       "(config.env takes no comment behind a value: put it on a line of its own)"},
  };
  for (const Case& c : cases) {
    EnvGuard env;
    env.set("PORT", c.value);
    std::vector<UnreadableValue> unreadable;
    EXPECT_EQ(port_from_env(unreadable), c.port) << c.value.value_or("<absent>");
    std::vector<std::string> said;
    for (const UnreadableValue& u : unreadable) said.push_back(unreadable_text(u));
    // Whole lists are compared, so a message given twice fails as much as a missing one.
    EXPECT_EQ(said, c.said ? std::vector<std::string>{*c.said} : std::vector<std::string>{});
  }
}

TEST(ConfigEnv, BindAddressRules) {
  struct Case {
    std::string text;
    bool valid;
    bool loopback;
    std::string socket;  // with port 8080
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true, true, "127.0.0.1:8080"}, {"127.1.2.3", true, true, "127.1.2.3:8080"},
      {"0.0.0.0", true, false, "0.0.0.0:8080"},    {"::1", true, true, "[::1]:8080"},
      {"0:0:0:0:0:0:0:1", true, true, "[::1]:8080"}, {"::", true, false, "[::]:8080"},
      {"localhost", false, false, ""},             {"", false, false, ""},
      {" 127.0.0.1", false, false, ""},            {"1.2.3", false, false, ""},
      {"127.0.0.1:80", false, false, ""},
  };
  for (const Case& c : cases) {
    const auto address = parse_bind_address(c.text);
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->loopback, c.loopback) << c.text;
    EXPECT_EQ(socket_address_text(*address, 8080), c.socket);
  }
}

// Surrounding blanks are dropped, then the case must match exactly: "  yes \t" is on, YES is off.
// A value that is not recognised leaves the mode off.
TEST(ConfigEnv, SingleUserRules) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"1", true},  {"on", true},    {"yes", true},  {"true", true}, {"  yes \t", true}, {"YES", false},
      {"True", false}, {"2", false}, {"", false},    {std::nullopt, false}};
  for (const auto& [value, on] : cases) {
    EnvGuard env;
    env.set("BREVANTO_SINGLE_USER", value);
    EXPECT_EQ(single_user_enabled(), on) << value.value_or("<absent>");
  }
}

TEST(ConfigEnv, TransportLimitRules) {
  const api::TransportLimits defaults;
  struct Case {
    std::optional<std::string> value;
    std::optional<std::uint32_t> taken;  // nothing: the default stays
  };
  const Case cases[] = {{"3", 3},          {"3600", 3600},        {"100000", 100000}, {"0", std::nullopt},
                        {"-5", std::nullopt}, {"+5", std::nullopt}, {"5s", std::nullopt}, {" 5", std::nullopt},
                        {"", std::nullopt},   {"99999999999999999999", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<absent>"));
    EnvGuard env;
    env.set("BREVANTO_HEADER_TIMEOUT_SECS", c.value);
    env.set("BREVANTO_MAX_CONNECTIONS_PER_CLIENT", c.value);
    std::vector<UnreadableValue> unreadable;
    const api::TransportLimits limits = transport_limits_from_env(unreadable);
    // Both variables hold the same text but have different upper bounds. With 100000 the
    // connection limit is taken, while the timeout keeps its default and is the one value named.
    const bool seconds_ok = c.taken && *c.taken <= 3600;
    EXPECT_EQ(limits.header_timeout, seconds_ok ? std::chrono::seconds(*c.taken) : defaults.header_timeout);
    EXPECT_EQ(limits.max_connections_per_client, c.taken ? *c.taken : defaults.max_connections_per_client);
    EXPECT_EQ(limits.workers, defaults.workers);
    // A value that is set, not empty and not taken is named with the default kept.
    std::vector<std::string> said;
    for (const UnreadableValue& u : unreadable) said.push_back(unreadable_text(u));
    // Filled in the order in which the messages must come, header timeout first, because the lists
    // are compared element by element.
    std::vector<std::string> expected;
    if (c.value && !c.value->empty() && !seconds_ok) {
      expected.push_back("BREVANTO_HEADER_TIMEOUT_SECS value \"" + *c.value +
                         "\" is not a whole number from 1 to 3600; the default 10 is used");
    }
    if (c.value && !c.value->empty() && !c.taken) {
      expected.push_back("BREVANTO_MAX_CONNECTIONS_PER_CLIENT value \"" + *c.value +
                         "\" is not a whole number from 1 to 100000; the default 128 is used");
    }
    EXPECT_EQ(said, expected);
  }
}

TEST(ConfigEnv, DatabaseLocation) {
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"sqlite:./data/brevanto.db", "./data/brevanto.db"},
      {"sqlite:/var/lib/b.db", "/var/lib/b.db"},
      {"sqlite://data/b.db?mode=rwc", "data/b.db"},
      {"books.db", "books.db"},
  };
  for (const auto& [url, path] : paths) EXPECT_EQ(database_path(url), path) << url;

  EnvGuard env;
  env.set("DATABASE_URL", std::nullopt);
  EXPECT_EQ(database_from_env().url, "sqlite:./data/brevanto.db");
  env.set("DATABASE_URL", "sqlite:./db/books.db");
  EXPECT_EQ(database_from_env().path, "./db/books.db");
  env.set("DATABASE_URL", "sqlite:\xff.db");  // not UTF-8: absent
  EXPECT_EQ(database_from_env().url, "sqlite:./data/brevanto.db");
}

}  // namespace
}  // namespace brevanto::app
