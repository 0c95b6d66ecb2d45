#include "ocr/pdf.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace brevanto::ocr {
namespace {

// The reader's complaints about damaged files are not the server's log.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

bool is_dct_filter(QPDFObjectHandle filter) {
  if (filter.isNameAndEquals("/DCTDecode")) return true;
  if (!filter.isArray()) return false;
  for (QPDFObjectHandle element : filter.getArrayAsVector()) {
    if (element.isNameAndEquals("/DCTDecode")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> pdf_text_layer(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  silence_poppler();
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document || document->is_locked()) return std::nullopt;
  std::string text;
  for (int i = 0; i < document->pages(); ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text().to_utf8();
    if (i > 0) text += '\n';
    text.append(utf8.begin(), utf8.end());
  }
  return text;
}

std::vector<std::string> pdf_page_images(std::string_view bytes) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  std::vector<QPDFObjectHandle> objects;
  try {
    pdf.processMemoryFile("upload.pdf", bytes.data(), bytes.size());
    objects = pdf.getAllObjects();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("cannot load PDF: ") + e.what());
  }
  std::sort(objects.begin(), objects.end(),
            [](QPDFObjectHandle& a, QPDFObjectHandle& b) { return a.getObjGen() < b.getObjGen(); });
  std::vector<std::string> images;
  for (QPDFObjectHandle& object : objects) {
    try {
      if (!object.isStream()) continue;
      QPDFObjectHandle dict = object.getDict();
      if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !is_dct_filter(dict.getKey("/Filter"))) continue;
      const std::shared_ptr<Buffer> data = object.getRawStreamData();
      if (data && data->getSize() > 0) {
        images.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      }
    } catch (const std::exception&) {
      // A damaged object is one image less, not a failed file.
    }
  }
  return images;
}

}  // namespace brevanto::ocr
