#include "storage/text_search.h"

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

constexpr std::string_view kLastBooking = "SELECT IFNULL(MAX(rowid), 0) FROM transactions";
constexpr std::string_view kLastLine = "SELECT IFNULL(MAX(rowid), 0) FROM transaction_lines";
constexpr std::string_view kBookingsIndexed = "SELECT IFNULL(MAX(id), 0) FROM transaction_search_docsize";
constexpr std::string_view kLinesIndexed = "SELECT IFNULL(MAX(id), 0) FROM transaction_line_search_docsize";

}  // namespace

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
  const auto step = [&](Connection& conn, std::string_view sql, std::string_view indexed, std::int64_t last,
                        bool& behind, std::int64_t& taken) {
    if (!behind) return;
    execute(conn, sql, kTextIndexStep);
    const std::int64_t rows = conn.changes();
    taken += rows;
    behind = rows == kTextIndexStep && query_int(conn, indexed) < last;
  };
  std::int64_t taken = 0;
  while (bookings_behind || lines_behind) {
    DbTransaction db = storage.begin();
    step(db.conn(), kIndexBookings, kBookingsIndexed, last_booking, bookings_behind, taken);
    step(db.conn(), kIndexLines, kLinesIndexed, last_line, lines_behind, taken);
    db.commit();
  }
  return taken;
}

}  // namespace brevanto::storage
