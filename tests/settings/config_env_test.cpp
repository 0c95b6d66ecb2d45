// The browser_path line of config.env: the line rewrite, and the file kept whole.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "settings/config_env.h"
#include "support/temp_dir.h"

namespace brevanto::settings {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ConfigEnvLine, ReplacesTheKeysLinesOrAppendsOne) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      // an indented line of the key is replaced, the lines joined by CR LF, none after the last
      {"A=1\n  browser_path=old\n", "A=1\r\nbrowser_path=new"},
      // no line of the key: appended after the text without its trailing white space
      {"A=1\n\n", "A=1\r\nbrowser_path=new\r\n"},
      {"# browser_path=old\n", "# browser_path=old\r\nbrowser_path=new\r\n"},
      {"", "\r\nbrowser_path=new\r\n"},
      // every line of the key; CR LF read as a line end; blank lines between kept
      {"browser_path=a\r\n\r\nB=2\r\nbrowser_path=b", "browser_path=new\r\n\r\nB=2\r\nbrowser_path=new"},
      // a longer key is another key
      {"browser_path_x=1\n", "browser_path_x=1\r\nbrowser_path=new\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_config_env_line(c.text, "browser_path", "new"), c.expected) << c.text;
  }
}

class ConfigEnvFile : public ::testing::Test {
 protected:
  fs::path file() const { return dir.file("config.env"); }
  testing::TempDir dir;
};

TEST_F(ConfigEnvFile, RewritesTheFileInPlaceKeepingItsMode) {
  write_text(file(), "A=1\n  browser_path=old\n");
  ::chmod(file().c_str(), 0640);
  sync_config_env_entry(file(), "browser_path", "C:/Apps/browser.exe");
  EXPECT_EQ(read_text(file()), "A=1\r\nbrowser_path=C:/Apps/browser.exe");
  struct stat st {};
  ::stat(file().c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.env"});  // no temporary file left
}

TEST_F(ConfigEnvFile, NeverCreatesTheFile) {
  sync_config_env_entry(file(), "browser_path", "x");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigEnvFile, RefusesAFileThatIsNoUtf8AndLeavesItAlone) {
  const std::string latin1 = "A=caf\xe9\nbrowser_path=old\n";
  write_text(file(), latin1);
  EXPECT_THROW(sync_config_env_entry(file(), "browser_path", "new"), std::runtime_error);
  EXPECT_EQ(read_text(file()), latin1);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.env"});
}

TEST_F(ConfigEnvFile, AnUnreadableFileIsLeftAlone) {
  fs::create_directory(file());
  write_text(file() / "inside", "x");
  EXPECT_THROW(sync_config_env_entry(file(), "browser_path", "new"), std::runtime_error);
  EXPECT_EQ(read_text(file() / "inside"), "x");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.env"});
}

TEST(ConfigEnvPlace, AnUnknownExecutableFolderFails) {
  try {
    sync_config_env_entry({}, "browser_path", "x");
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "exe parent");
  }
}

}  // namespace
}  // namespace brevanto::settings
