/*
 * Gets the text layer or the scanned images of a PDF by running a separate reader program on its
 * bytes. Both public calls go through read_with_reader, which finds the program, passes it the
 * limits, and turns a breached limit into an import error and a failed start or unexpected exit
 * into an internal one. Just two exit codes come back to the callers, done and not a PDF, and each
 * caller handles the second in its own way.
 */
#include "ocr/pdf.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/error.h"
#include "ocr/log.h"
#include "ocr/pdf_reader_protocol.h"
#include "ocr/process.h"

namespace brevanto::ocr {
namespace fs = std::filesystem;
namespace {

namespace reader = pdf_reader;

// Room for the images' size prefixes and for a short complaint on standard error.
constexpr std::size_t kOutputSlack = 64 * 1024;

bool is_executable(const fs::path& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// Rounds down to whole MiB.
std::string mib(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// Never returns, which is why the refusing cases of the switch below need no break.
[[noreturn]] void refuse(const std::string& why) {
  log()->warn("PDF refused: {}", why);
  throw core::DomainError::import_error("PDF refused: " + why);
}

std::string limits_text(const PdfLimits& limits) {
  return "it cannot be read within " + mib(limits.memory_bytes) + " of memory and " +
         std::to_string(limits.time_limit.count() / 1000) + " s";
}

// One run of the reader program over the bytes; a run past the time, memory or output limit is
// refused here, the exit codes are the caller's.
ProgramRun read_with_reader(const char* mode, std::string_view bytes, const PdfLimits& limits,
                            std::uint64_t max_items, std::uint64_t max_output) {
  const std::optional<std::string> program = pdf_reader_program();
  if (!program) {
    throw core::DomainError::internal(std::string("the PDF reader program ") + reader::kProgramName +
                                      " is not installed beside the server");
  }
  ProgramOptions options;
  options.time_limit = limits.time_limit;
  options.memory_bytes = limits.memory_bytes;
  options.input = bytes;
  // The reader is told max_output without the slack, so it can stop with its own exit code before
  // run_program cuts it off.
  options.max_output_bytes = max_output + kOutputSlack;
  ProgramRun run;
  try {
    run = run_program(*program, {mode, std::to_string(limits.memory_bytes), std::to_string(max_items),
                                 std::to_string(max_output)},
                      options);
  } catch (const std::system_error& e) {
    throw core::DomainError::internal("cannot run the PDF reader " + *program + ": " + e.what());
  }
  // Must come before the switch: a run ended by a signal has no exit code from the reader. The
  // message is the same for all four causes; the log line keeps the actual status.
  if (run.timed_out || run.output_overflow || run.signal || run.exit_code == reader::kOutOfMemory) {
    log()->info("PDF reader ended with {}{}", run.status_text(), run.timed_out ? " past its time limit" : "");
    refuse(limits_text(limits));
  }
  switch (run.exit_code) {
    case reader::kDone:
    case reader::kNotAPdf:
      return run;
    case reader::kTooManyPages:
      // max_items counts pages in text mode and images in images mode, so the two modes have
      // separate codes.
      refuse("more than " + std::to_string(max_items) + " pages");
    case reader::kTooMuchText:
      refuse("its text is larger than " + std::to_string(max_output) + " bytes");
    case reader::kTooManyImages:
      refuse("more than " + std::to_string(max_items) + " images");
    case reader::kTooManyBytes:
      refuse("its images are larger than " + std::to_string(max_output) + " bytes");
    default:
      throw core::DomainError::internal("the PDF reader " + *program + " ended with " + run.status_text());
  }
}

}  // namespace

std::optional<std::string> pdf_reader_program() {
  std::error_code ec;
  // The link names the running executable whatever the working directory; with the error code a
  // failed read falls through instead of throwing.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / reader::kProgramName;
    if (is_executable(beside)) return beside.string();
  }
#ifdef BREVANTO_PDF_READER_BUILD_PATH
  // Test programs run from their own folders of the build tree.
  if (is_executable(BREVANTO_PDF_READER_BUILD_PATH)) return std::string(BREVANTO_PDF_READER_BUILD_PATH);
#endif
  return std::nullopt;
}

std::optional<std::string> pdf_text_layer(std::string_view bytes, const PdfLimits& limits) {
  ProgramRun run = read_with_reader(reader::kTextMode, bytes, limits, limits.max_pages, limits.max_text_bytes);
  if (run.exit_code == reader::kNotAPdf) return std::nullopt;
  // Empty output is still returned as a string, so an absent result means only that the file could
  // not be loaded.
  return std::move(run.out);
}

std::vector<std::string> pdf_page_images(std::string_view bytes, const PdfLimits& limits) {
  // max_pages serves here as the limit on the number of images.
  ProgramRun run = read_with_reader(reader::kImagesMode, bytes, limits, limits.max_pages, limits.max_image_bytes);
  if (run.exit_code == reader::kNotAPdf) {
    // In this case the output holds the reader's message; the prefix is added only if it is not
    // there yet.
    throw std::runtime_error(run.out.starts_with("cannot load PDF: ") ? run.out : "cannot load PDF: " + run.out);
  }
  std::vector<std::string> images;
  std::string_view out = run.out;
  while (out.size() >= 8) {
    std::uint64_t size = 0;
    // Big-endian: a prefix ending in bytes 1 and 2 after six zeros gives 258. The cast keeps bytes
    // above 127 from sign-extending over the higher bits.
    for (std::size_t i = 0; i < 8; ++i) size = (size << 8) | static_cast<unsigned char>(out[i]);
    out.remove_prefix(8);
    if (size > out.size()) break;  // the reader always writes whole images
    // Copied, because out only views run.out, which is gone when the function returns.
    images.emplace_back(out.substr(0, size));
    out.remove_prefix(size);
  }
  return images;
}

}  // namespace brevanto::ocr
