#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brevanto::testing {

// A fresh folder under the system temp directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A fresh folder that stands in for the system temp directory (TMPDIR) while it lives, so a
// test can see what the code under test leaves there.
class PrivateSystemTemp {
 public:
  PrivateSystemTemp();
  ~PrivateSystemTemp();
  PrivateSystemTemp(const PrivateSystemTemp&) = delete;
  PrivateSystemTemp& operator=(const PrivateSystemTemp&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> saved_;
};

}  // namespace brevanto::testing
