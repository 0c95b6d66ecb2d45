// The PDF reader program: reads an uploaded PDF on behalf of the server, in a process of its
// own, so that a file built to expand (a small file whose content unpacks to gigabytes) costs
// this process its memory limit and never the server. The server judges the exit code
// (ocr/pdf_reader_protocol.h) and enforces the time limit.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/pdf_reader_protocol.h"

namespace {

using namespace brevanto::ocr::pdf_reader;

struct Limits {
  std::uint64_t memory_bytes = 0;
  std::uint64_t max_items = 0;  // pages (text) or images
  std::uint64_t max_output_bytes = 0;
};

bool parse_number(std::string_view text, std::uint64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

// Applied before any byte of the file is read. A damaged file never leaves a core file, and
// the reader writes no files at all.
bool limit_self(const Limits& limits) {
  const rlimit memory{limits.memory_bytes, limits.memory_bytes};
  const rlimit none{0, 0};
  return ::setrlimit(RLIMIT_AS, &memory) == 0 && ::setrlimit(RLIMIT_CORE, &none) == 0 &&
         ::setrlimit(RLIMIT_FSIZE, &none) == 0;
}

std::string read_input() {
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

bool write_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int read_text(const std::string& bytes, const Limits& limits) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return kNotAPdf;
  // The reader's complaints about damaged files are nobody's business.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document || document->is_locked()) return kNotAPdf;
  const int pages = document->pages();
  if (pages < 0 || static_cast<std::uint64_t>(pages) > limits.max_items) return kTooManyPages;
  std::string text;
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text().to_utf8();
    if (i > 0) text += '\n';
    text.append(utf8.begin(), utf8.end());
    if (text.size() > limits.max_output_bytes) return kTooMuchText;
  }
  return write_all(text) ? kDone : kNotAPdf;
}

bool is_dct_filter(QPDFObjectHandle filter) {
  if (filter.isNameAndEquals("/DCTDecode")) return true;
  if (!filter.isArray()) return false;
  for (QPDFObjectHandle element : filter.getArrayAsVector()) {
    if (element.isNameAndEquals("/DCTDecode")) return true;
  }
  return false;
}

int read_images(const std::string& bytes, const Limits& limits) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  std::vector<QPDFObjectHandle> objects;
  try {
    pdf.processMemoryFile("upload.pdf", bytes.data(), bytes.size());
    objects = pdf.getAllObjects();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    const std::string message = std::string("cannot load PDF: ") + e.what();
    write_all(message);
    return kNotAPdf;
  }
  std::sort(objects.begin(), objects.end(),
            [](QPDFObjectHandle& a, QPDFObjectHandle& b) { return a.getObjGen() < b.getObjGen(); });
  std::string out;
  std::uint64_t count = 0;
  for (QPDFObjectHandle& object : objects) {
    try {
      if (!object.isStream()) continue;
      QPDFObjectHandle dict = object.getDict();
      if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !is_dct_filter(dict.getKey("/Filter"))) continue;
      const std::shared_ptr<Buffer> data = object.getRawStreamData();
      if (!data || data->getSize() == 0) continue;
      if (++count > limits.max_items) return kTooManyImages;
      if (out.size() + 8 + data->getSize() > limits.max_output_bytes) return kTooManyBytes;
      const std::uint64_t size = data->getSize();
      for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
      out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A damaged object is one image less, not a failed file.
    }
  }
  return write_all(out) ? kDone : kNotAPdf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return kUsage;
  const std::string_view mode = argv[1];
  Limits limits;
  if ((mode != kTextMode && mode != kImagesMode) || !parse_number(argv[2], limits.memory_bytes) ||
      !parse_number(argv[3], limits.max_items) || !parse_number(argv[4], limits.max_output_bytes)) {
    return kUsage;
  }
  if (!limit_self(limits)) return kUsage;
  try {
    const std::string bytes = read_input();
    return mode == kTextMode ? read_text(bytes, limits) : read_images(bytes, limits);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (const std::exception&) {
    return kNotAPdf;
  }
}
