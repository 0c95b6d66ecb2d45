#pragma once
// How the server and its PDF reader program (reader/main.cpp) talk. The server starts
//   brevanto-pdf-reader <mode> <memory bytes> <most pages or images> <most output bytes>
// with the PDF on standard input. The reader limits its own address space to the memory bytes
// before it reads anything, and answers on standard output with an exit code below. A reader
// killed by a signal (its memory exhausted, or the server's time limit) has no code.

namespace brevanto::ocr::pdf_reader {

inline constexpr const char* kProgramName = "brevanto-pdf-reader";

// The text layer of every page, the pages joined by a line feed.
inline constexpr const char* kTextMode = "text";
// The stored bytes of every DCTDecode image stream in object order, each written as its size
// (8 bytes, big-endian) followed by the bytes.
inline constexpr const char* kImagesMode = "images";

enum ExitCode : int {
  kDone = 0,
  kNotAPdf = 10,         // no document could be loaded (damaged, not a PDF, or locked)
  kTooManyPages = 11,    // more pages than allowed (text mode)
  kTooMuchText = 12,     // the text is larger than the output limit
  kTooManyImages = 13,   // more images than allowed (images mode)
  kTooManyBytes = 14,    // the images together are larger than the output limit
  kOutOfMemory = 15,     // an allocation failed within the memory limit
  kUsage = 64,           // arguments the reader does not understand
};

}  // namespace brevanto::ocr::pdf_reader
