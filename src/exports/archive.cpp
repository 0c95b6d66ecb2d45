#include "exports/archive.h"

#include <system_error>
#include <variant>

#include "core/error.h"
#include "core/file.h"
#include "exports/log.h"
#include "formats/zip/writer.h"

namespace brevanto::exports {

std::string sanitize_export_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '/' || c == '\\') {
      out.push_back('_');
    } else if (c == '.' && !out.empty() && out.back() == '.') {
      out.push_back('_');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string attachment_disposition(std::string_view file_name) {
  std::string clean;
  for (char c : file_name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '/' || c == '\\') continue;
    clean.push_back(c);
  }
  return "attachment; filename=\"" + clean + "\"";
}

void add_required_entry(formats::zip::ZipWriter& zip, std::string_view name, std::string bytes) {
  if (auto failure = zip.add(name, std::move(bytes))) {
    const char* prefix = failure->step == formats::zip::ZipFailure::Step::Entry ? "zip: " : "zip write: ";
    throw core::DomainError::storage(prefix + failure->message);
  }
}

std::string finish_archive(formats::zip::ZipWriter& zip) {
  auto result = zip.finish();
  if (auto* failure = std::get_if<formats::zip::ZipFailure>(&result)) {
    throw core::DomainError::storage("zip finish: " + failure->message);
  }
  return std::move(std::get<std::string>(result));
}

std::optional<std::string> document_content(const DocumentSource& doc) {
  if (!doc.storage_path) return doc.data;
  try {
    return core::read_whole_file(*doc.storage_path);
  } catch (const std::system_error& e) {
    log()->warn("Document {} left out of the export: its file cannot be read: {}", doc.id, e.code().message());
    return std::nullopt;
  }
}

std::string left_out_lines(const std::vector<LeftOut>& left_out) {
  if (left_out.empty()) return {};
  std::string out = "\nNiet opgenomen documenten (bestand niet leesbaar):\n";
  for (const LeftOut& doc : left_out) {
    std::string line = "- " + doc.id + "  " + doc.filename;
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';  // one line per document
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace brevanto::exports
