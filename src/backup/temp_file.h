#pragma once
// Owner-only scratch files and folders of the backup work, removed again however the work ends.

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace brevanto::backup {

// The cause of a failure: the system's text for a file error, a DomainError's text (SQLite's
// message for storage errors), else the exception's own text.
std::string reason_of(const std::exception& e);

// The names of the scratch files below: a snapshot being taken, an encrypted backup being
// written, a backup being staged for restore. They begin with "." and never end in ".db", so no
// listing or retention pass, and no start-up looking for the waiting restore, takes them.
inline constexpr std::string_view kSnapshotScratch = ".brevanto_snapshot_";
inline constexpr std::string_view kEncryptedScratch = ".brevanto_encrypted_";
inline constexpr std::string_view kRestoreScratch = ".pending_restore_";

// A file made owner-only (0600) under a fresh name in dir: prefix, this process's id, "_" and six
// random characters (core/owned_files.h); removed when the guard ends unless it was renamed into
// place. Throws std::system_error.
class TempFile {
 public:
  TempFile(const std::filesystem::path& dir, std::string_view prefix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write_all(std::string_view data);
  // Flushes the content to disk and moves the file to its final name (replacing one there).
  void commit_as(const std::filesystem::path& target);
  // Gives the file the modification time `written_at`, flushes it and moves it to `target` only
  // when no file has that name: false, with the file still here, when one has.
  bool commit_as_new(const std::filesystem::path& target, core::Timestamp written_at);

 private:
  void close();
  std::filesystem::path path_;
  int fd_ = -1;
};

// A folder made owner-only (0700) under a fresh name (prefix + six random characters) in
// parent, removed with its content when the guard ends. Throws std::system_error.
class TempFolder {
 public:
  TempFolder(const std::filesystem::path& parent, const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a new owner-only file of that name into the folder; its path.
  std::filesystem::path put(const std::string& name, std::string_view data) const;

 private:
  std::filesystem::path path_;
};

}  // namespace brevanto::backup
