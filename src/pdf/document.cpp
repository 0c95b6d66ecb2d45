#include "pdf/document.h"

#include <hpdf.h>

#include <array>
#include <cstdio>

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::pdf {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr const char* kEncoding = "WinAnsiEncoding";

// The characters on the WinAnsi bytes 0x80-0x9F (0: a byte without one); the code points
// U+0080-U+009F themselves have no place in WinAnsi.
constexpr std::array<char32_t, 32> kWinAnsi80To9F = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char win_ansi_byte(char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  if (c > 0xFF) {
    for (std::size_t i = 0; i < kWinAnsi80To9F.size(); ++i) {
      if (kWinAnsi80To9F[i] == c) return static_cast<char>(0x80 + i);
    }
  }
  return '?';
}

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
      std::visit([&](const auto& o) { draw(out, o); }, op);
      check();
    }
  }

  void draw(HPDF_Page page, const Text& text) {
    HPDF_Font font = HPDF_GetFont(doc_, text.font == Font::HelveticaBold ? "Helvetica-Bold" : "Helvetica", kEncoding);
    check();
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(text.size_pt));
    HPDF_Page_MoveTextPos(page, static_cast<HPDF_REAL>(text.x_mm * kPointsPerMm),
                          static_cast<HPDF_REAL>(text.y_mm * kPointsPerMm));
    HPDF_Page_ShowText(page, to_win_ansi(text.text).c_str());
    HPDF_Page_EndText(page);
  }

  void draw(HPDF_Page page, const Line& line) {
    HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(line.x1_mm * kPointsPerMm),
                     static_cast<HPDF_REAL>(line.y1_mm * kPointsPerMm));
    HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(line.x2_mm * kPointsPerMm),
                     static_cast<HPDF_REAL>(line.y2_mm * kPointsPerMm));
    HPDF_Page_Stroke(page);
  }

  Failure failure_;  // before doc_: the document's callback points at it
  HPDF_Doc doc_;
};

}  // namespace

std::string render(const Document& document) { return Writer().write(document); }

std::string to_win_ansi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char32_t c : core::decode_utf8(utf8)) out += win_ansi_byte(c);
  return out;
}

}  // namespace brevanto::pdf
