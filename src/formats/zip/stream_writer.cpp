/*
 * Writes a ZIP archive front to back into a spool file, deflating large entries in pieces on a
 * shared thread pool. begin() puts down a local header with zero sums, write() cuts the content
 * into pieces, and end() deflates the last one, writes out those still under way and goes back to
 * fill in the header. Pieces reach the file in content order, since both the deflate stream and
 * the running CRC depend on it. One entry is open at a time; a failed one is cut off the file
 * again by truncating to its offset. finish() writes the central directory from the entries that
 * ended well, and nothing can be added after it.
 */
#include "formats/zip/stream_writer.h"

#include <zlib.h>

#include <chrono>
#include <deque>
#include <future>
#include <limits>
#include <system_error>
#include <utility>

#include "formats/zip/deflate_blocks.h"
#include "formats/zip/entry_stamp.h"

namespace brevanto::formats::zip {
namespace {

constexpr std::uint16_t kVersionMadeBy = 0x033F;  // Unix, 6.3
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kMax16 = std::numeric_limits<std::uint16_t>::max();

// ZIP numbers are little-endian; writing them byte by byte keeps the output the same on any host.
// 0x0021 comes out as 21 00.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// In a 32-bit ZIP field 0xFFFFFFFF means that the real value stands in a ZIP64 record, so larger
// values saturate instead of wrapping: 5 GiB gives 0xFFFFFFFF, not 1 GiB.
std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }

enum class NameKind { Ascii, Utf8, Invalid };

// The archive library's reading of a name: ASCII when every byte is printable (or CR, LF,
// tab); else UTF-8 when every other byte starts a sequence with its continuation bytes; else
// unusable for an entry named as UTF-8.
NameKind name_kind(std::string_view name) {
  NameKind kind = NameKind::Ascii;
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = s[i];
    if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t') continue;
    kind = NameKind::Utf8;
    std::size_t more;
    if ((c & 0xE0) == 0xC0) {
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
    } else {
      return NameKind::Invalid;
    }
    // A sequence cut short by the end of the name is invalid. For the bytes C3 A9, i is 0 and more
    // is 1, so 1 < 2 passes; C3 alone gives 1 >= 1 and is refused.
    if (i + more >= name.size()) return NameKind::Invalid;
    for (std::size_t j = 1; j <= more; ++j) {
      if ((s[i + j] & 0xC0) != 0x80) return NameKind::Invalid;
    }
    i += more;
  }
  return kind;
}

// The length is 30 bytes plus the name, whatever the sums are. That lets end() overwrite the
// header begin() wrote without moving the data behind it. The casts to 32 bits lose nothing
// because end() refuses larger entries first.
std::string local_header(const std::string& name, bool utf8, std::uint32_t crc, std::uint64_t compressed,
                         std::uint64_t size) {
  std::string h;
  put32(h, 0x04034b50);
  put16(h, kVersionNeeded);
  put16(h, utf8 ? kFlagUtf8 : 0);
  put16(h, kDeflated);
  put16(h, 0);  // time
  put16(h, kDosDate1980);
  put32(h, crc);
  put32(h, static_cast<std::uint32_t>(compressed));
  put32(h, static_cast<std::uint32_t>(size));
  put16(h, static_cast<std::uint16_t>(name.size()));
  put16(h, 0);  // extra field
  h += name;
  return h;
}

std::string system_message(const std::system_error& e) { return e.code().message(); }

}  // namespace

// State of the open entry's compression. The futures in in_flight stand in content order, oldest
// at the front, and an empty history marks the entry's first piece, which gets no dictionary.
struct ZipStreamWriter::Deflater {
  std::string piece;    // content not yet handed on
  std::string history;  // the last 32 KiB handed on: the next piece's dictionary
  std::deque<std::future<DeflatedPiece>> in_flight;

  void reset() {
    piece.clear();
    history.clear();
    in_flight.clear();  // a piece still being deflated owns its content; its result is dropped
  }
};

ZipStreamWriter::ZipStreamWriter(core::SpoolFile& out) : out_(out), deflater_(std::make_unique<Deflater>()) {}

// Defaulted here, where Deflater is a complete type, as destroying the unique_ptr requires. It
// writes no directory, so finish() has to be called for a readable archive.
ZipStreamWriter::~ZipStreamWriter() = default;

std::optional<ZipFailure> ZipStreamWriter::begin(std::string_view requested) {
  if (finished_) return ZipFailure{ZipFailure::Step::Entry, "archive already finished"};
  if (open_) return ZipFailure{ZipFailure::Step::Entry, "an entry is still open"};
  // Names are C strings to the archive library: a name ends at its first NUL there too.
  const std::string name(requested.substr(0, requested.find('\0')));
  const NameKind kind = name_kind(name);
  if (kind == NameKind::Invalid) return ZipFailure{ZipFailure::Step::Entry, "Invalid argument"};
  if (names_.contains(name)) return ZipFailure{ZipFailure::Step::Entry, "File already exists"};
  // The name length has a 16-bit field in both headers.
  if (name.size() > kMax16) return ZipFailure{ZipFailure::Step::Entry, "Invalid argument"};

  Entry entry;
  entry.name = name;
  entry.utf8 = kind == NameKind::Utf8;
  // Taken before the header is written: it is where the directory entry will point, where end()
  // rewrites the header and where a failed entry is truncated.
  entry.offset = out_.size();
  entry.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  deflater_->reset();
  try {
    out_.write(local_header(entry.name, entry.utf8, 0, 0, 0));
  } catch (const std::system_error& e) {
    out_.truncate(entry.offset);
    return ZipFailure{ZipFailure::Step::Entry, system_message(e)};
  }
  // Set only once the header is written, so a failed begin() leaves no entry open.
  open_ = std::move(entry);
  return std::nullopt;
}

void ZipStreamWriter::append(const DeflatedPiece& piece) {
  // crc32_combine joins the CRCs of two adjacent stretches from the second one's length, so the
  // content need not be read again. It is right only if pieces are appended in content order.
  open_->crc = static_cast<std::uint32_t>(crc32_combine(open_->crc, piece.crc, static_cast<z_off_t>(piece.size)));
  out_.write(piece.bytes);
  open_->compressed += piece.bytes.size();
}

void ZipStreamWriter::append_oldest() {
  std::future<DeflatedPiece> oldest = std::move(deflater_->in_flight.front());
  deflater_->in_flight.pop_front();
  // get() blocks until the piece is ready and rethrows what deflating it threw.
  append(oldest.get());
}

// Hands the full piece to the pool, its last 32 KiB kept as the next one's dictionary, and
// writes out in order what the pool has finished; waits when too many pieces are under way.
void ZipStreamWriter::hand_on_piece() {
  Deflater& d = *deflater_;
  // Needs a piece of at least 32 KiB; write() calls this only at 256 KiB. The tail must be copied
  // out before the next line moves the piece away, and the old history goes along as this piece's
  // own dictionary.
  std::string dictionary = std::exchange(d.history, d.piece.substr(d.piece.size() - kDeflateWindow));
  d.in_flight.push_back(deflate_piece_on_pool(std::exchange(d.piece, std::string()), std::move(dictionary)));
  d.piece.reserve(kPiece);
  // Two pieces a thread keep the pool busy while the oldest is written out.
  while (d.in_flight.size() > 2 * deflate_threads() ||
         (!d.in_flight.empty() &&
          d.in_flight.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
    append_oldest();
  }
}

// Throws when the pool or the file fails and leaves the entry open; the caller must then abandon()
// it, as add() does, since a piece may be lost. 600 KiB in one call hands on two pieces of 256 KiB
// and keeps 88 KiB for end(); exactly 256 KiB hands on none.
void ZipStreamWriter::write(std::string_view bytes) {
  if (!open_) throw std::logic_error("no open ZIP entry");
  std::string& piece = deflater_->piece;
  while (!bytes.empty()) {
    // A piece is handed on only once more content follows it: the entry's last piece, which
    // ends the stream, is deflated by end().
    if (piece.size() == kPiece) hand_on_piece();
    const std::size_t n = std::min(kPiece - piece.size(), bytes.size());
    piece.append(bytes.substr(0, n));
    open_->size += n;
    bytes.remove_prefix(n);
  }
}

std::optional<ZipFailure> ZipStreamWriter::end() {
  if (!open_) return ZipFailure{ZipFailure::Step::Write, "no open entry"};
  try {
    // The last piece is deflated here while the pool finishes the others.
    const DeflatedPiece last = deflate_piece(deflater_->piece, deflater_->history, true);
    while (!deflater_->in_flight.empty()) append_oldest();
    // The last piece carries the end of the deflate stream, so it may go out only after the queue
    // is empty.
    append(last);
    deflater_->reset();
    // The local header has no ZIP64 field, so both sizes must stay below 0xFFFFFFFF. The
    // compressed size is known only now, with the data already written, hence the abandon().
    if (open_->size >= kMax32 || open_->compressed >= kMax32) {
      abandon();
      return ZipFailure{ZipFailure::Step::Write, "entry of 4 GiB or more"};
    }
    out_.overwrite(open_->offset, local_header(open_->name, open_->utf8, open_->crc, open_->compressed, open_->size));
  } catch (const std::system_error& e) {
    abandon();
    return ZipFailure{ZipFailure::Step::Write, system_message(e)};
  }
  // Names are recorded only on success, so an abandoned entry's name can be used again. The insert
  // copies the name before the entry is moved from.
  names_.insert(open_->name);
  entries_.push_back(std::move(*open_));
  open_.reset();
  return std::nullopt;
}

void ZipStreamWriter::abandon() {
  if (!open_) return;
  deflater_->reset();
  // The offset is saved because open_ is emptied first; should the truncate throw, no entry is
  // left open.
  const std::uint64_t offset = open_->offset;
  open_.reset();
  out_.truncate(offset);
}

std::optional<ZipFailure> ZipStreamWriter::add(std::string_view name, std::string_view bytes) {
  // Only write() needs cleaning up after here: begin() and end() undo their own failures.
  if (auto failure = begin(name)) return failure;
  try {
    write(bytes);
  } catch (const std::system_error& e) {
    abandon();
    return ZipFailure{ZipFailure::Step::Write, system_message(e)};
  }
  return end();
}

std::optional<ZipFailure> ZipStreamWriter::finish() {
  if (finished_) return ZipFailure{ZipFailure::Step::Finish, "archive already finished"};
  if (open_) abandon();
  // Set before anything is written, so a finish() that fails halfway cannot be run again and
  // append a second directory.
  finished_ = true;
  try {
    const std::uint64_t directory_offset = out_.size();
    bool zip64 = entries_.size() > kMax16;
    std::string record;
    for (const Entry& e : entries_) {
      record.clear();
      std::string extra;
      // The ZIP64 field holds just the values whose 32-bit slot is saturated, in this fixed order.
      // An entry at offset 5 GiB gets 8 bytes of extra and so a 12-byte field with its id and
      // length.
      if (e.size >= kMax32) put64(extra, e.size);
      if (e.compressed >= kMax32) put64(extra, e.compressed);
      if (e.offset >= kMax32) put64(extra, e.offset);
      std::string field;
      if (!extra.empty()) {
        zip64 = true;
        put16(field, 0x0001);
        put16(field, static_cast<std::uint16_t>(extra.size()));
        field += extra;
      }
      put32(record, 0x02014b50);
      put16(record, kVersionMadeBy);
      put16(record, field.empty() ? kVersionNeeded : kVersionNeededZip64);
      put16(record, e.utf8 ? kFlagUtf8 : 0);
      put16(record, kDeflated);
      put16(record, 0);  // time
      put16(record, kDosDate1980);
      put32(record, e.crc);
      put32(record, clamp32(e.compressed));
      put32(record, clamp32(e.size));
      put16(record, static_cast<std::uint16_t>(e.name.size()));
      put16(record, static_cast<std::uint16_t>(field.size()));
      put16(record, 0);  // comment
      put16(record, 0);  // disk
      put16(record, 0);  // internal attributes
      // The Unix mode sits in the upper 16 bits; readers take it as such because kVersionMadeBy
      // names Unix as the host.
      put32(record, kRegularFileMode << 16);
      put32(record, clamp32(e.offset));
      record += e.name;
      record += field;
      out_.write(record);
    }
    // Measured before the end records are added, which are not part of the directory's size.
    const std::uint64_t directory_size = out_.size() - directory_offset;
    zip64 = zip64 || directory_size > kMax32 || directory_offset >= kMax32;
    record.clear();
    if (zip64) {
      // The record is still only buffered, so the file's present size is where it will start; the
      // locator after it points there.
      const std::uint64_t zip64_end = out_.size();
      put32(record, 0x06064b50);
      // Counts the bytes of this record after the length field itself: 2 + 2 + 4 + 4 + 4 × 8 = 44.
      put64(record, 44);
      put16(record, kVersionNeededZip64);
      put16(record, kVersionNeededZip64);
      put32(record, 0);
      put32(record, 0);
      put64(record, entries_.size());
      put64(record, entries_.size());
      put64(record, directory_size);
      put64(record, directory_offset);
      put32(record, 0x07064b50);
      put32(record, 0);
      put64(record, zip64_end);
      put32(record, 1);
    }
    // With 70000 entries this holds 65535, and the true count stands in the ZIP64 record above.
    const auto count = static_cast<std::uint16_t>(entries_.size() >= kMax16 ? kMax16 : entries_.size());
    put32(record, 0x06054b50);
    put16(record, 0);
    put16(record, 0);
    put16(record, count);
    put16(record, count);
    put32(record, clamp32(directory_size));
    put32(record, clamp32(directory_offset));
    put16(record, 0);  // comment
    out_.write(record);
    out_.flush();
  } catch (const std::system_error& e) {
    return ZipFailure{ZipFailure::Step::Finish, system_message(e)};
  }
  return std::nullopt;
}

}  // namespace brevanto::formats::zip
