#pragma once
// What the connections of one pool know about the database file itself: whether it is still the
// file at its path, and whether it is damaged.
//
// SQLite writes through the descriptors it holds, so a file removed or replaced under a running
// server keeps taking commits that no restart finds again. Every commit therefore asks first
// whether the path still names the file the pool opened at its first connection; once it does
// not, every write is refused (with kFileGoneText, which the API answers 503) until the server
// starts again, while reads on the connections already open go on.

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;

namespace brevanto::storage {

// The start of the storage error text of a write refused because the file has gone.
inline constexpr std::string_view kFileGoneText = "database file has gone";
// Whether a storage error's text is that refusal.
inline bool is_file_gone_text(std::string_view text) { return text.starts_with(kFileGoneText); }

class FileWatch {
 public:
  explicit FileWatch(std::string path) : path_(std::move(path)) {}

  // Takes the file now at the path as the pool's file. Done once, by the pool's first connection.
  void remember();
  bool remembered() const { return remembered_.load(std::memory_order_acquire); }

  // True while the path names the remembered file and `db` (when given) has that file open.
  // The first false logs why and writes it on standard error; from then on it stays false.
  bool in_place(sqlite3* db) noexcept;
  bool gone() const { return gone_.load(std::memory_order_acquire); }
  // The storage error text that refuses a write once the file has gone.
  std::string refusal() const;

  // Refuses every write from now on, as if the file had gone, for the reason given (the log on
  // disk could not be synced): the first call logs it.
  void refuse_writes(std::string reason) noexcept;

  // A connection met damaged pages (SQLite reported the file malformed or not a database): the
  // first time the log says so, loudly.
  void report_damage(std::string_view message) noexcept;

 private:
  void lose(std::string reason) noexcept;
  // The first call sets the reason and says on the log and standard error what became of the file.
  void stop_writes(std::string reason, std::string_view what, std::string_view advice) noexcept;

  const std::string path_;
  std::atomic<bool> remembered_{false};
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::atomic<bool> gone_{false};
  std::atomic<bool> damage_reported_{false};
  mutable std::mutex mu_;
  std::string reason_;  // why the file counts as gone
};

}  // namespace brevanto::storage
