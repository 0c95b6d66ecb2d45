#pragma once
// PDFs read back as a reader would: pdftotext gives the words with their boxes, which are
// joined into the runs a page wrote (mm from the bottom-left corner, y on the base line); the
// rules are read from the pages' drawing.

#include <filesystem>
#include <string>
#include <vector>

namespace brevanto::testing {

// A text as written on the page: words on one base line with no more than a space between them.
struct TextRun {
  std::string text;
  double x = 0, y = 0, x_end = 0;
};

// A straight line of the drawing, in mm.
struct Rule {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The runs of each page of pdftotext's "-bbox" output, top to bottom, then left to right.
std::vector<std::vector<TextRun>> page_runs(const std::string& bbox_html);

// The lines of all pages' drawing ("x y m x y l"); the PDF writer leaves its streams uncompressed.
std::vector<Rule> rules_of(const std::string& pdf);

// The text of the run that starts at (x, y), within 1 mm; empty when none does.
std::string at(const std::vector<TextRun>& runs, double x, double y);

// Whether a rule runs from x 20 to x 190 at height y, within 1 mm.
bool has_rule(const std::vector<Rule>& rules, double y);

// The page's rows top to bottom without its frame (the running header at 287 mm, the page
// number at 15 mm), the runs of one base line joined by " | ".
std::vector<std::string> page_rows(const std::vector<TextRun>& page);

// The pages' runs of the PDF bytes, through pdftotext on files in the folder; fails the test
// when pdftotext does.
std::vector<std::vector<TextRun>> read_pdf_pages(const std::string& pdf, const std::filesystem::path& dir);

}  // namespace brevanto::testing
