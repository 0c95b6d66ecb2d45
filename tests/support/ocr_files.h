#pragma once
// Receipt files made at test time: PDF pages of text written with libharu, pictures of them
// rendered by poppler (PNG, JPEG), and PDFs whose pages are such pictures. Header-only, since
// test_support links neither library: the test programs that include it do.

#include <hpdf.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/png_header.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::testing {

namespace ocr_files_detail {

struct Doc {
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  ~Doc() { HPDF_Free(pdf); }
  std::string bytes() {
    if (HPDF_SaveToStream(pdf) != HPDF_OK) throw std::runtime_error("libharu cannot save");
    std::string out(HPDF_GetStreamSize(pdf), '\0');
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(out.size());
    HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
    out.resize(size);
    return out;
  }
};

inline void add_image_page(HPDF_Doc pdf, HPDF_Image image) {
  HPDF_Page page = HPDF_AddPage(pdf);
  HPDF_Page_SetWidth(page, HPDF_Image_GetWidth(image));
  HPDF_Page_SetHeight(page, HPDF_Image_GetHeight(image));
  HPDF_Page_DrawImage(page, image, 0, 0, HPDF_Image_GetWidth(image), HPDF_Image_GetHeight(image));
}

}  // namespace ocr_files_detail

// One page per entry, each A6-sized with its lines in Helvetica, one under the other.
inline std::string text_pages_pdf(const std::vector<std::vector<std::string>>& pages, float size = 14) {
  ocr_files_detail::Doc doc;
  for (const std::vector<std::string>& lines : pages) {
    HPDF_Page page = HPDF_AddPage(doc.pdf);
    HPDF_Page_SetWidth(page, 300);
    HPDF_Page_SetHeight(page, 60 + size * 1.6f * static_cast<float>(lines.size()));
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, HPDF_GetFont(doc.pdf, "Helvetica", nullptr), size);
    float y = HPDF_Page_GetHeight(page) - 30 - size;
    for (const std::string& line : lines) {
      HPDF_Page_TextOut(page, 20, y, line.c_str());
      y -= size * 1.6f;
    }
    HPDF_Page_EndText(page);
  }
  return doc.bytes();
}

// One page with the lines.
inline std::string text_pdf(const std::vector<std::string>& lines, float size = 14) { return text_pages_pdf({lines}, size); }

// The first page of the PDF as a picture: format "png" or "jpeg".
inline std::string render_first_page(const std::string& pdf, const std::string& format, double dpi = 200) {
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!document) throw std::runtime_error("poppler cannot load the PDF");
  std::unique_ptr<poppler::page> page(document->create_page(0));
  poppler::page_renderer renderer;
  const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
  TempDir dir;
  const auto file = dir.file("page." + format);
  if (!image.save(file.string(), format, static_cast<int>(dpi))) throw std::runtime_error("poppler cannot save " + format);
  return read_file(file);
}

// A scanned PDF: one page per JPEG, embedded as it is (DCTDecode).
inline std::string jpeg_pages_pdf(const std::vector<std::string>& jpegs) {
  ocr_files_detail::Doc doc;
  for (const std::string& jpeg : jpegs) {
    HPDF_Image image = HPDF_LoadJpegImageFromMem(doc.pdf, reinterpret_cast<const HPDF_BYTE*>(jpeg.data()),
                                                 static_cast<HPDF_UINT>(jpeg.size()));
    if (image == nullptr) throw std::runtime_error("libharu cannot read the JPEG");
    ocr_files_detail::add_image_page(doc.pdf, image);
  }
  return doc.bytes();
}

// A PDF whose only image is a PNG, which libharu stores Flate-compressed.
inline std::string png_page_pdf(const std::string& png) {
  ocr_files_detail::Doc doc;
  HPDF_Image image = HPDF_LoadPngImageFromMem(doc.pdf, reinterpret_cast<const HPDF_BYTE*>(png.data()),
                                              static_cast<HPDF_UINT>(png.size()));
  if (image == nullptr) throw std::runtime_error("libharu cannot read the PNG");
  ocr_files_detail::add_image_page(doc.pdf, image);
  return doc.bytes();
}

}  // namespace brevanto::testing
