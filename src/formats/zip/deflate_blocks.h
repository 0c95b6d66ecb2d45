#pragma once
// One raw deflate stream made of pieces deflated apart, so that a large entry is compressed on
// several cores. Each piece but the last is primed with the 32 KiB of content before it (so
// the ratio barely suffers) and ends on a byte boundary with an empty stored block (a sync
// flush); the last piece ends the stream. Written one after another, the pieces are a
// standard deflate stream that every reader inflates in one go, and the same content cut at
// the same places always gives the same bytes, whichever thread made which piece.
//
// The pieces are deflated on one pool of threads for the whole process (at most four), so
// exports running at once share the cores instead of each adding threads.

#include <cstdint>
#include <future>
#include <string>
#include <string_view>

namespace brevanto::formats::zip {

// The content a piece holds: a few MiB under way at a time, each piece large beside the
// dictionary it repeats.
inline constexpr std::size_t kPiece = 256 * 1024;
// Deflate keeps 32 KiB of history: the most a piece can take from the content before it.
inline constexpr std::size_t kDeflateWindow = 32 * 1024;

struct DeflatedPiece {
  std::string bytes;
  std::uint32_t crc = 0;   // CRC-32 of the piece's content
  std::size_t size = 0;    // bytes of content
};

// Deflates the content at kCompressionLevel as the piece that follows `dictionary` (empty for
// the first); `last` ends the stream. Throws std::system_error when zlib refuses.
DeflatedPiece deflate_piece(std::string_view content, std::string_view dictionary, bool last);

// The same on the pool; the future holds the piece or what deflate_piece threw.
std::future<DeflatedPiece> deflate_piece_on_pool(std::string content, std::string dictionary);

// The number of threads of the pool: min(4, the cores this machine has), at least one.
std::size_t deflate_threads();

}  // namespace brevanto::formats::zip
