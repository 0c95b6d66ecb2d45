#pragma once
// The tesseract program: the presence test and one recognition run. Both start the program
// from an argument vector, never through a shell, and end it past a time limit.
//
// A run writes the image into a private folder (mkdtemp, mode 0700; the file 0600) under the
// system's temporary folder and removes the folder afterwards. The file's extension comes from
// the uploaded name only when it is plain ([a-z0-9]{1,8} after ASCII lower-casing), so no name
// can place a file anywhere else.

#include <chrono>
#include <string>
#include <string_view>

namespace brevanto::ocr {

inline constexpr std::chrono::milliseconds kTesseractTimeLimit{120'000};
inline constexpr const char* kNotAPicture = "the file is no picture that tesseract reads";

// The extension the input file gets: the part of the name after its last "." (a leading dot
// starts no extension), ASCII lower-cased, when it is 1 to 8 ASCII letters or digits; else "bin".
std::string tesseract_input_extension(std::string_view file_name);

// The first line of the program's "--version" output (standard output, then standard error),
// trimmed. Throws std::runtime_error with "cannot run tesseract at <program>: <cause>" (a
// program still running at the time limit is killed and counts as not started) or "tesseract
// returned no version banner".
std::string tesseract_version(const std::string& program,
                              std::chrono::milliseconds time_limit = kTesseractTimeLimit);

// The recognised text of the image. languages blank means "eng". Only a picture of a format
// that read_image_header knows, with a readable size, is handed to the program. Throws
// std::runtime_error with kNotAPicture, "cannot write temp file: ", "tesseract failed to
// launch: ", "tesseract exited with " (a non-zero exit, or killed past the time, CPU or memory
// limit) or "cannot read tesseract output: "; both calls throw ChildrenBusy (ocr/process.h)
// when too many programs run.
std::string run_tesseract(const std::string& program, const std::string& languages, std::string_view bytes,
                          std::string_view file_name, std::chrono::milliseconds time_limit = kTesseractTimeLimit);

}  // namespace brevanto::ocr
