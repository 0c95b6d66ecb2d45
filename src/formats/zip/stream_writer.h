#pragma once
// A ZIP archive written entry by entry into a temporary file, each entry's content deflated as
// it arrives, so that neither the content nor the archive is ever held whole in memory. An
// entry's content is cut into pieces of 256 KiB that are deflated on several cores and written
// in order (deflate_blocks.h), a few pieces under way at a time. The archive is laid out as
// the in-memory writer's (writer.h) and gives its very bytes for entries up to one piece:
// deflate at level 6, stamped 1980-01-01 00:00, regular files of mode 100644, names flagged
// UTF-8 when not ASCII, no directory entries, no data descriptors (each local header is filled
// in once its entry is complete). The same entries always give the same bytes. ZIP64 records
// are written when the archive needs them; an entry of 4 GiB or more is refused.
//
//   core::SpoolFile file(folder);
//   ZipStreamWriter zip(file);
//   if (auto failure = zip.begin("a.txt")) ...;
//   zip.write("hello");
//   if (auto failure = zip.end()) ...;
//   if (auto failure = zip.finish()) ...;

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/spool_file.h"
#include "formats/zip/writer.h"  // ZipFailure

namespace brevanto::formats::zip {

struct DeflatedPiece;

class ZipStreamWriter final : public core::ByteSink {
 public:
  explicit ZipStreamWriter(core::SpoolFile& out);
  ~ZipStreamWriter() override;
  ZipStreamWriter(const ZipStreamWriter&) = delete;
  ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

  // Starts an entry after the ones before it. Refused (Step::Entry) while another entry is
  // open, after finish(), for a name already taken and for a name the archive format cannot
  // carry (control characters, broken UTF-8); nothing is written then.
  std::optional<ZipFailure> begin(std::string_view name);
  // Content of the open entry; throws std::system_error when the file refuses it.
  void write(std::string_view bytes) override;
  // Completes the open entry. Step::Write when it reached 4 GiB; the entry is then taken back.
  std::optional<ZipFailure> end();
  // Takes back the open entry as if it had never been begun.
  void abandon();
  // begin, write and end in one; the entry is taken back when it fails.
  std::optional<ZipFailure> add(std::string_view name, std::string_view bytes);

  // Writes the central directory. The writer takes no entries afterwards.
  std::optional<ZipFailure> finish();

 private:
  struct Entry {
    std::string name;
    bool utf8 = false;
    std::uint64_t offset = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
  };
  struct Deflater;

  void hand_on_piece();
  void append_oldest();
  void append(const DeflatedPiece& piece);

  core::SpoolFile& out_;
  std::vector<Entry> entries_;
  std::set<std::string, std::less<>> names_;
  std::optional<Entry> open_;
  std::unique_ptr<Deflater> deflater_;
  bool finished_ = false;
};

}  // namespace brevanto::formats::zip
