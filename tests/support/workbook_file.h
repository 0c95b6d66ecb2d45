#pragma once
// Spreadsheet and ZIP fixtures made at test time: an .xlsx written by libxlsxwriter into a
// temp folder and read back as bytes, and ZIP archives built in memory with libzip.

#include <xlsxwriter.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace brevanto::testing {

class WorkbookFile {
 public:
  // With constant_memory, libxlsxwriter writes strings inline and rows must come in order.
  explicit WorkbookFile(bool constant_memory = false);
  ~WorkbookFile();
  WorkbookFile(const WorkbookFile&) = delete;
  WorkbookFile& operator=(const WorkbookFile&) = delete;

  lxw_format* format(const std::string& number_format);  // a custom number format code
  lxw_format* format(std::uint8_t builtin_index);         // a built-in number format
  // Closes the workbook (once) and returns the file's bytes.
  std::string bytes();

  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;  // the first sheet, "Brugstaat"

 private:
  TempDir dir_;
  std::string bytes_;
};

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name, content

// A ZIP archive of the entries, in order, deflated or stored as they are.
std::string zip_archive(const ZipEntries& entries, bool deflate = true);
// The archive with the named entry's content replaced.
std::string replace_zip_entry(const std::string& archive, const std::string& name, const std::string& content);

}  // namespace brevanto::testing
