/*
 * Turns a PDF into positioned text runs and drawn lines that tests can look up in millimetres. For
 * text, read_pdf_pages runs pdftotext, page_runs cuts its output into pages, and runs_of_page
 * converts, sorts and joins the words; at and page_rows then search those runs. Lines take a
 * separate path: rules_of scans the PDF bytes themselves, and has_rule searches the result.
 */
#include "support/pdf_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "support/process.h"

namespace brevanto::testing {
namespace {

constexpr double kMmPerPoint = 25.4 / 72;
constexpr double kTolerance = 1.0;  // mm

double attribute(const std::string& tag, const std::string& name) {
  // The leading space makes the whole attribute name match; the 3 skips that space, the equals
  // sign and the opening quote. stod then stops at the closing quote.
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return NAN;
  return std::stod(tag.substr(at + name.size() + 3));
}

std::string unescape(std::string text) {
  // The ampersand comes last: "&amp;lt;" must end as the text "&lt;", and decoding it first would
  // turn that into "<".
  const std::pair<std::string, std::string> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + plain.size())) {
      text.replace(at, entity.size(), plain);
    }
  }
  return text;
}

// The runs of one page's words. pdftotext's box of a Helvetica word reaches the descent, 0.207
// of the size and 0.224 of the box height, below the base line.
std::vector<TextRun> runs_of_page(const std::string& page_html, double page_height) {
  std::vector<TextRun> words;
  for (std::size_t at = page_html.find("<word "); at != std::string::npos; at = page_html.find("<word ", at + 1)) {
    const std::size_t open_end = page_html.find('>', at);
    const std::string tag = page_html.substr(at, open_end - at);
    const double y_min = attribute(tag, "yMin"), y_max = attribute(tag, "yMax");
    // The boxes measure y from the top of the page, in points. With yMin 100, yMax 110 and a page
    // 842 high, the base line is at 107.76, which becomes 734.24 points or about 259 mm from the
    // bottom.
    const double base = y_max - 0.224 * (y_max - y_min);
    words.push_back({unescape(page_html.substr(open_end + 1, page_html.find("</word>", open_end) - open_end - 1)),
                     attribute(tag, "xMin") * kMmPerPoint, (page_height - base) * kMmPerPoint,
                     attribute(tag, "xMax") * kMmPerPoint});
  }
  // Joining looks only at the last run, so the words of one line must be neighbours, left to
  // right. Heights up to 0.3 mm apart count as one line.
  std::sort(words.begin(), words.end(), [](const TextRun& a, const TextRun& b) {
    return std::abs(a.y - b.y) > 0.3 ? a.y > b.y : a.x < b.x;
  });
  std::vector<TextRun> runs;
  for (const TextRun& word : words) {
    // A word 1 mm after the previous one joins its run; one 10 mm further on, as in the next
    // column, starts a new run. The run keeps the x of its first word, which is what at() looks
    // for.
    if (!runs.empty() && std::abs(runs.back().y - word.y) < 0.3 && word.x - runs.back().x_end < 2.5) {
      runs.back().text += " " + word.text;
      runs.back().x_end = word.x_end;
    } else {
      runs.push_back(word);
    }
  }
  return runs;
}

}  // namespace

std::vector<std::vector<TextRun>> page_runs(const std::string& bbox_html) {
  std::vector<std::vector<TextRun>> pages;
  for (std::size_t at = bbox_html.find("<page "); at != std::string::npos;) {
    // A page's slice ends where the next page begins; the last one reaches the end of the text,
    // and next then ends the loop.
    const std::size_t next = bbox_html.find("<page ", at + 1);
    const double height = attribute(bbox_html.substr(at, bbox_html.find('>', at) - at), "height");
    pages.push_back(runs_of_page(bbox_html.substr(at, next == std::string::npos ? std::string::npos : next - at), height));
    at = next;
  }
  return pages;
}

std::vector<Rule> rules_of(const std::string& pdf) {
  std::istringstream in(pdf);
  std::vector<std::string> tokens;
  std::vector<Rule> rules;
  for (std::string token; in >> token;) {
    tokens.push_back(token);
    const std::size_t n = tokens.size();
    // Counting back from "l", the tokens are y2, x2, "m", y1 and x1. Only a line straight after
    // its move matches: a second "l" in the same path has "l" where "m" is expected.
    if (token == "l" && n >= 6 && tokens[n - 4] == "m") {
      const auto mm = [&](std::size_t i) { return std::stod(tokens[n - i]) * kMmPerPoint; };
      rules.push_back({mm(6), mm(5), mm(3), mm(2)});
    }
  }
  return rules;
}

std::string at(const std::vector<TextRun>& runs, double x, double y) {
  for (const TextRun& run : runs) {
    if (std::abs(run.x - x) < kTolerance && std::abs(run.y - y) < kTolerance) return run.text;
  }
  return "";
}

std::vector<std::string> page_rows(const std::vector<TextRun>& page) {
  std::vector<std::string> rows;
  double last_y = NAN;
  for (const TextRun& run : page) {
    if (run.y > 283 || run.y < 20) continue;
    if (!rows.empty() && std::abs(run.y - last_y) < 0.3) {
      rows.back() += " | " + run.text;
    } else {
      rows.push_back(run.text);
    }
    last_y = run.y;
  }
  return rows;
}

bool has_rule(const std::vector<Rule>& rules, double y) {
  // Testing the height of both ends rules out slanted lines, and the line must be drawn from left
  // to right.
  return std::any_of(rules.begin(), rules.end(), [&](const Rule& r) {
    return std::abs(r.x1 - 20) < kTolerance && std::abs(r.x2 - 190) < kTolerance && std::abs(r.y1 - y) < kTolerance &&
           std::abs(r.y2 - y) < kTolerance;
  });
}

std::vector<std::vector<TextRun>> read_pdf_pages(const std::string& pdf, const std::filesystem::path& dir) {
  const auto pdf_file = dir / "read.pdf", words_file = dir / "words.html", errors = dir / "pdftotext.err";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // pdftotext starts.
  std::ofstream(pdf_file, std::ios::binary) << pdf;
  Process pdftotext(ProcessOptions{"/usr/bin/pdftotext", {}, dir, {}, errors,
                                   {"-bbox", pdf_file.string(), words_file.string()}});
  const std::optional<int> status = pdftotext.wait_for_exit(std::chrono::seconds(60));
  // A timeout leaves the status empty, which also differs from 0 and fails the test. The function
  // still goes on, and an unreadable words file then gives no pages.
  EXPECT_EQ(status, 0) << read_file(errors);
  return page_runs(read_file(words_file));
}

}  // namespace brevanto::testing
