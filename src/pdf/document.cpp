#include "pdf/document.h"

#include <hpdf.h>

#include <cmath>
#include <cstdio>

#include "core/error.h"

namespace brevanto::pdf {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr const char* kEncoding = "WinAnsiEncoding";
constexpr const char* kEllipsis = "\x85";  // "…" in WinAnsi

const char* font_name(Font font) { return font == Font::HelveticaBold ? "Helvetica-Bold" : "Helvetica"; }

// libharu reports errors through a callback; it must not throw across the C library, so it
// keeps the first error and the writer checks after each call.
struct Failure {
  HPDF_STATUS error = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void on_error(HPDF_STATUS error, HPDF_STATUS detail, void* data) noexcept {
  auto* failure = static_cast<Failure*>(data);
  if (failure->error == HPDF_OK) *failure = Failure{error, detail};
}

core::DomainError failed(const Failure& failure) {
  char codes[64];
  std::snprintf(codes, sizeof codes, "libharu error 0x%04X, detail %u", static_cast<unsigned>(failure.error),
                static_cast<unsigned>(failure.detail));
  return core::DomainError::internal("PDF could not be written", {codes});
}

// A libharu document of each thread's own, kept only to measure in the standard fonts: the
// widths are the library's, the ones the fonts are drawn with.
class Metrics {
 public:
  Metrics() : doc_(HPDF_New(on_error, &failure_)) {
    if (doc_ == nullptr) throw core::DomainError::internal("PDF could not be written", {"no PDF document"});
    for (const Font font : {Font::Helvetica, Font::HelveticaBold}) {
      fonts_[static_cast<int>(font)] = HPDF_GetFont(doc_, font_name(font), kEncoding);
    }
    if (failure_.error != HPDF_OK) {
      HPDF_Free(doc_);
      throw failed(failure_);
    }
  }
  ~Metrics() { HPDF_Free(doc_); }
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // In points, of WinAnsi bytes.
  double width_pt(Font font, double size_pt, std::string_view win_ansi) const {
    if (win_ansi.empty()) return 0;
    const HPDF_TextWidth width = HPDF_Font_TextWidth(fonts_[static_cast<int>(font)],
                                                     reinterpret_cast<const HPDF_BYTE*>(win_ansi.data()),
                                                     static_cast<HPDF_UINT>(win_ansi.size()));
    return width.width * size_pt / 1000.0;
  }

 private:
  Failure failure_;  // before doc_: the document's callback points at it
  HPDF_Doc doc_;
  HPDF_Font fonts_[2] = {};
};

const Metrics& metrics() {
  thread_local const Metrics m;
  return m;
}

struct Fitted {
  std::string text;  // WinAnsi
  double size_pt;
};

// The text as it fits a room of room_pt points: as it is when it fits, else set smaller down
// to the text's least size, else at that size shortened to the longest start that fits with
// "…" after it (nothing when not even "…" fits).
Fitted fit(const Text& text, std::string win_ansi, double room_pt) {
  const Metrics& m = metrics();
  double size = text.size_pt;
  const double width = m.width_pt(text.font, size, win_ansi);
  if (width <= room_pt) return {std::move(win_ansi), size};
  if (text.min_size_pt > 0 && text.min_size_pt < size) {
    // Whole tenths of a point, rounded down, so that the smaller text surely fits.
    const double smaller = std::floor(size * room_pt / width * 10) / 10;
    if (smaller >= text.min_size_pt) return {std::move(win_ansi), smaller};
    size = text.min_size_pt;
  }
  const double room_before_ellipsis = room_pt - m.width_pt(text.font, size, kEllipsis);
  if (room_before_ellipsis < 0) return {"", size};
  // Widths only grow with the length, so the longest start that fits is found by halving.
  std::size_t fits = 0, too_long = win_ansi.size();
  while (too_long - fits > 1) {
    const std::size_t middle = fits + (too_long - fits) / 2;
    if (m.width_pt(text.font, size, std::string_view(win_ansi).substr(0, middle)) <= room_before_ellipsis) {
      fits = middle;
    } else {
      too_long = middle;
    }
  }
  win_ansi.resize(fits);
  while (!win_ansi.empty() && win_ansi.back() == ' ') win_ansi.pop_back();
  return {win_ansi + kEllipsis, size};
}

class Writer {
 public:
  Writer() : doc_(HPDF_New(on_error, &failure_)) {
    if (doc_ == nullptr) throw core::DomainError::internal("PDF could not be written", {"no PDF document"});
  }
  ~Writer() { HPDF_Free(doc_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::string write(const Document& document) {
    HPDF_SetCurrentEncoder(doc_, kEncoding);  // the title is given in it
    HPDF_SetInfoAttr(doc_, HPDF_INFO_TITLE, to_win_ansi(document.title).c_str());
    check();
    for (const Page& page : document.pages) add_page(page);
    HPDF_SaveToStream(doc_);
    check();
    HPDF_UINT32 size = HPDF_GetStreamSize(doc_);
    std::string bytes(size, '\0');
    HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    check();
    bytes.resize(size);
    return bytes;
  }

 private:
  void check() const {
    if (failure_.error != HPDF_OK) throw failed(failure_);
  }

  void add_page(const Page& page) {
    HPDF_Page out = HPDF_AddPage(doc_);
    check();
    HPDF_Page_SetWidth(out, static_cast<HPDF_REAL>(page.width_mm * kPointsPerMm));
    HPDF_Page_SetHeight(out, static_cast<HPDF_REAL>(page.height_mm * kPointsPerMm));
    check();
    for (const Operation& op : page.operations) {
      std::visit([&](const auto& o) { draw(out, page, o); }, op);
      check();
    }
  }

  void draw(HPDF_Page out, const Page& page, const Text& text) {
    const double right_mm = text.max_x_mm != kToPageMargin ? text.max_x_mm : page.width_mm - kPageMarginMm;
    const Fitted fitted = fit(text, to_win_ansi(text.text), (right_mm - text.x_mm) * kPointsPerMm);
    HPDF_Font font = HPDF_GetFont(doc_, font_name(text.font), kEncoding);
    check();
    HPDF_Page_BeginText(out);
    HPDF_Page_SetFontAndSize(out, font, static_cast<HPDF_REAL>(fitted.size_pt));
    HPDF_Page_MoveTextPos(out, static_cast<HPDF_REAL>(text.x_mm * kPointsPerMm),
                          static_cast<HPDF_REAL>(text.y_mm * kPointsPerMm));
    HPDF_Page_ShowText(out, fitted.text.c_str());
    HPDF_Page_EndText(out);
  }

  void draw(HPDF_Page out, const Page&, const Line& line) {
    HPDF_Page_MoveTo(out, static_cast<HPDF_REAL>(line.x1_mm * kPointsPerMm),
                     static_cast<HPDF_REAL>(line.y1_mm * kPointsPerMm));
    HPDF_Page_LineTo(out, static_cast<HPDF_REAL>(line.x2_mm * kPointsPerMm),
                     static_cast<HPDF_REAL>(line.y2_mm * kPointsPerMm));
    HPDF_Page_Stroke(out);
  }

  Failure failure_;  // before doc_: the document's callback points at it
  HPDF_Doc doc_;
};

}  // namespace

std::string render(const Document& document) { return Writer().write(document); }

double text_width_mm(Font font, double size_pt, std::string_view utf8) {
  return metrics().width_pt(font, size_pt, to_win_ansi(utf8)) / kPointsPerMm;
}

}  // namespace brevanto::pdf
