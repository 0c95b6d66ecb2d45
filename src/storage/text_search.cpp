#include "storage/text_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "storage/pool.h"

namespace brevanto::storage {
namespace {

// The next rows past what each index holds, in rowid order, so that the index again holds every
// row up to the highest it holds.
constexpr std::string_view kIndexBookings =
    "INSERT INTO transaction_search (rowid, description) SELECT rowid, description FROM transactions "
    "WHERE rowid > (SELECT IFNULL(MAX(id), 0) FROM transaction_search_docsize) ORDER BY rowid LIMIT ?1";
constexpr std::string_view kIndexLines =
    "INSERT INTO transaction_line_search (rowid, description, doc_ref) SELECT rowid, description, doc_ref "
    "FROM transaction_lines WHERE rowid > (SELECT IFNULL(MAX(id), 0) FROM transaction_line_search_docsize) "
    "ORDER BY rowid LIMIT ?1";

// Up to ?1 pages of work merging the pieces of an index, where a level holds enough of them;
// the index merges only so (migration 256), since a merge left to each write would take what
// the level holds in one step.
constexpr std::string_view kMergeBookings =
    "INSERT INTO transaction_search (transaction_search, rank) VALUES ('merge', ?1)";
constexpr std::string_view kMergeLines =
    "INSERT INTO transaction_line_search (transaction_line_search, rank) VALUES ('merge', ?1)";
constexpr std::int64_t kMergePages = 8;

constexpr std::string_view kLastBooking = "SELECT IFNULL(MAX(rowid), 0) FROM transactions";
constexpr std::string_view kLastLine = "SELECT IFNULL(MAX(rowid), 0) FROM transaction_lines";
constexpr std::string_view kBookingsIndexed = "SELECT IFNULL(MAX(id), 0) FROM transaction_search_docsize";
constexpr std::string_view kLinesIndexed = "SELECT IFNULL(MAX(id), 0) FROM transaction_line_search_docsize";

// The candidates of the whole file for a pattern ?1, and the rows past the mark, each counted up
// to one past the bound ?2 (a line that matches on both columns counts twice).
const std::string kBookingCandidates =
    "SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM transaction_search WHERE description LIKE ?1 LIMIT ?2 + 1)) + "
    "(SELECT COUNT(*) FROM (" + std::string(kBookingsNotIndexed) + " LIMIT ?2 + 1))";
const std::string kLineCandidates =
    "SELECT (SELECT COUNT(*) FROM (SELECT rowid FROM transaction_line_search WHERE description LIKE ?1 UNION ALL "
    "SELECT rowid FROM transaction_line_search WHERE doc_ref LIKE ?1 LIMIT ?2 + 1)) + "
    "(SELECT COUNT(*) FROM (" + std::string(kLinesNotIndexed) + " LIMIT ?2 + 1))";

// One step of merging both indexes, in a database transaction of its own; whether either had
// work left (a merge with work writes more than its own row).
bool merge_step(const SqliteStorage& storage) {
  DbTransaction db = storage.begin();
  sqlite3* handle = db.conn().handle();
  const sqlite3_int64 before = sqlite3_total_changes64(handle);
  execute(db.conn(), kMergeBookings, kMergePages);
  const sqlite3_int64 between = sqlite3_total_changes64(handle);
  execute(db.conn(), kMergeLines, kMergePages);
  const sqlite3_int64 after = sqlite3_total_changes64(handle);
  db.commit();
  return between - before >= 2 || after - between >= 2;
}

using Millis = std::chrono::duration<double, std::milli>;

Millis since(std::chrono::steady_clock::time_point start) { return std::chrono::steady_clock::now() - start; }

}  // namespace

bool index_narrows_bookings(Connection& conn, std::string_view text, const std::string& pattern) {
  return reads_text_index(text) && query_int(conn, kBookingCandidates, pattern, kIndexCandidates) <= kIndexCandidates;
}

bool index_narrows_lines(Connection& conn, std::string_view text, const std::string& pattern) {
  return reads_text_index(text) && query_int(conn, kLineCandidates, pattern, kIndexCandidates) <= kIndexCandidates;
}

bool reads_text_index(std::string_view text) {
  int run = 0;
  for (const char c : text) {
    if (c == '%' || c == '_') {
      run = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++run == 3) {  // a character's first byte
      return true;
    }
  }
  return false;
}

std::int64_t catch_up_text_index(const SqliteStorage& storage) {
  if (storage.pool().file_watch().gone()) return 0;  // nothing is written into a file that has gone
  std::int64_t last_booking = 0, last_line = 0;
  bool bookings_behind = false, lines_behind = false;
  {
    PooledConnection conn = storage.acquire();
    last_booking = query_int(*conn, kLastBooking);
    last_line = query_int(*conn, kLastLine);
    bookings_behind = query_int(*conn, kBookingsIndexed) < last_booking;
    lines_behind = query_int(*conn, kLinesIndexed) < last_line;
  }
  // Each index is done once a step took in fewer rows than it may (none are left) or passed the
  // row that was the last at the call.
  std::int64_t rows = 64;  // the first step's, small: the time of a row is not known yet
  const auto step = [&](Connection& conn, std::string_view sql, std::string_view indexed, std::int64_t last,
                        bool& behind, std::int64_t& taken) {
    if (!behind) return;
    execute(conn, sql, rows);
    const std::int64_t changed = conn.changes();
    taken += changed;
    behind = changed == rows && query_int(conn, indexed) < last;
  };
  std::int64_t taken = 0;
  while (bookings_behind || lines_behind) {
    const auto start = std::chrono::steady_clock::now();
    {
      DbTransaction db = storage.begin();
      step(db.conn(), kIndexBookings, kBookingsIndexed, last_booking, bookings_behind, taken);
      step(db.conn(), kIndexLines, kLinesIndexed, last_line, lines_behind, taken);
      db.commit();
    }
    // As many rows as fit the step's time at the pace of this one, at most twice as many.
    const Millis took = since(start);
    const double fit = static_cast<double>(rows) * static_cast<double>(kTextIndexStepTime.count()) /
                       std::max(took.count(), 0.01);
    rows = std::clamp<std::int64_t>(static_cast<std::int64_t>(fit), 16, std::min(2 * rows, kTextIndexStep));
    // Merging for twice as long as the rows took, so that the pieces never pile up into a level
    // that the index would merge whole, then three times as long for the other writers.
    const auto merging = std::chrono::steady_clock::now();
    while (merge_step(storage) && since(merging) < 2 * took) {
    }
    std::this_thread::sleep_for(3 * since(start));
  }
  // The merges left, each again followed by a pause of three times its work: back to back they
  // would hold the writers for as long as the pieces of a large index take to merge.
  if (taken > 0) {
    for (auto start = std::chrono::steady_clock::now(); merge_step(storage); start = std::chrono::steady_clock::now()) {
      std::this_thread::sleep_for(3 * since(start));
    }
  }
  return taken;
}

}  // namespace brevanto::storage
