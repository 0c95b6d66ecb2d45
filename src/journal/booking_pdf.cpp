/*
 * Turns a stored booking into drawing operations on A4 pages and hands them to the PDF renderer.
 * The booking and the company's name are read first; a page builder then walks the lines
 * downwards, starts a further page when the next line would stand too low, and sums debit and
 * credit on the way. Text and rules are added to the newest page, so a page must have been started
 * before anything is drawn.
 */
#include "journal/booking_pdf.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "companies/store.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/money.h"
#include "journal/store.h"
#include "pdf/document.h"

namespace brevanto::journal {
namespace {

using pdf::Font;

// A limit in bytes: two-byte letters in the part that is kept leave fewer than 40 characters.
constexpr std::size_t kDescriptionBytes = 40;
// Heights are in mm from the bottom edge, so lines stand at 223, 218, ... down to 33. That makes
// 39 lines; the next would stand at 28, under the limit of 30.
constexpr double kFirstLineY = 223;
constexpr double kLineStep = 5;
constexpr double kLowestLineY = 30;  // a line that would stand lower goes on the next page
// Columns (mm from the left edge).
constexpr double kNrX = 20, kAccountX = 30, kDescriptionX = 65, kDebitX = 140, kCreditX = 165, kRightX = 190;
constexpr double kJournalX = 100;
// Numbers are set smaller rather than shortened; the company's name down to half its size.
constexpr double kLeastNumberPt = 5, kLeastNamePt = 8;

// Where a text in the column before the one at x ends at the latest.
constexpr double before(double x) { return x - pdf::kColumnGapMm; }

// At most `max` bytes, never ending inside a multi-byte character.
std::string_view cut_utf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // The byte at end is the first one dropped; while it continues a character, the cut moves back
  // to that character's first byte. With max 40 and a two-byte character in bytes 39 and 40, the
  // result is 39 bytes long.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Keeps references to the booking and the name, so both must outlive it. The time stamp is taken
// once, at construction, so the footers of all pages agree.
class BookingPages {
 public:
  BookingPages(const core::Transaction& tx, const std::string& company_name, std::int64_t id)
      : tx_(tx), company_name_(company_name), id_(id),
        generated_("Gegenereerd op " + core::format_local_minute(core::now())) {}

  // Moves the pages out, hence callable on an expiring builder only.
  std::vector<pdf::Page> lay_out() && {
    start_page();
    double y = kFirstLineY;
    core::Decimal debit_total, credit_total;
    for (const core::TransactionLine& line : tx_.lines) {
      // Tested before a line is drawn, so a page is opened only for a line that needs it: 39 lines
      // fill one page, the 40th starts the second.
      if (y < kLowestLineY) {
        start_page();
        y = kFirstLineY;
      }
      const bool debit = line.debit_credit == core::DebitCredit::Debit;
      (debit ? debit_total : credit_total) += line.amount;
      text(Font::Helvetica, 9, kNrX, y, std::to_string(line.line_nr), before(kAccountX), kLeastNumberPt);
      text(Font::Helvetica, 9, kAccountX, y, line.account_id, before(kDescriptionX));
      text(Font::Helvetica, 9, kDescriptionX, y, std::string(cut_utf8(line.description, kDescriptionBytes)),
           before(kDebitX));
      if (!line.amount.is_zero()) amount(Font::Helvetica, debit, y, line.amount);
      y -= kLineStep;
    }
    // y is already one step below the last line. After a full page it is 28, which puts the rule
    // at 26 and the totals at 21, still above the footer at 10, so no page check is needed here.
    rule(y - 2);
    text(Font::HelveticaBold, 9, kDescriptionX, y - 7, "Totaal", before(kDebitX));
    amount(Font::HelveticaBold, true, y - 7, debit_total);
    amount(Font::HelveticaBold, false, y - 7, credit_total);
    return std::move(pages_);
  }

 private:
  // least_size is passed for the texts that may be set smaller to fit before max_x: the numbers
  // and the company's name.
  void text(Font font, double size, double x, double y, std::string run, double max_x, double least_size = 0) {
    pages_.back().operations.emplace_back(std::in_place_type<pdf::Text>, font, size, x, y, std::move(run), max_x,
                                          least_size);
  }

  void amount(Font font, bool debit, double y, const core::Decimal& value) {
    text(font, 9, debit ? kDebitX : kCreditX, y, core::truncated_amount_text(value),
         debit ? before(kCreditX) : pdf::kToPageMargin, kLeastNumberPt);
  }

  void rule(double y) { pages_.back().operations.emplace_back(std::in_place_type<pdf::Line>, kNrX, y, kRightX, y); }

  // A new page under the booking's heading, with the column heads and the footer.
  void start_page() {
    pages_.push_back(pdf::Page{210, 297, {}});
    text(Font::HelveticaBold, 16, 20, 277, company_name_, kRightX, kLeastNamePt);
    rule(267);
    text(Font::HelveticaBold, 14, 20, 259, "Boeking #" + std::to_string(id_), kRightX);
    text(Font::Helvetica, 10, 20, 251, "Datum: " + tx_.date.to_string(), before(kJournalX));
    text(Font::Helvetica, 10, kJournalX, 251, "Dagboek: " + tx_.journal_id, kRightX);
    text(Font::Helvetica, 10, 20, 246,
         "Periode: " + std::to_string(tx_.period_number) + " / Boekjaar: " + std::to_string(tx_.fiscal_year), kRightX);
    text(Font::Helvetica, 10, 20, 241, "Omschrijving: " + tx_.description, kRightX);

    text(Font::HelveticaBold, 9, kNrX, 231, "#", before(kAccountX));
    text(Font::HelveticaBold, 9, kAccountX, 231, "Rekening", before(kDescriptionX));
    text(Font::HelveticaBold, 9, kDescriptionX, 231, "Omschrijving", before(kDebitX));
    text(Font::HelveticaBold, 9, kDebitX, 231, "Debet", before(kCreditX));
    text(Font::HelveticaBold, 9, kCreditX, 231, "Credit", pdf::kToPageMargin);
    rule(228);
    text(Font::Helvetica, 7, 20, 10, generated_, kRightX);
  }

  const core::Transaction& tx_;
  const std::string& company_name_;
  const std::int64_t id_;
  const std::string generated_;
  std::vector<pdf::Page> pages_;
};

}  // namespace

// The booking is looked up before the name, so an unknown id is refused without the second read.
std::string booking_pdf(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  const std::optional<core::Transaction> tx = get_transaction(storage, company_id, id);
  if (!tx) throw core::DomainError::not_found("Transaction", std::to_string(id));
  const std::string name = companies::company_name(storage, company_id).value_or(company_id);
  return pdf::render(pdf::Document{"Boeking " + std::to_string(id), BookingPages(*tx, name, id).lay_out()});
}

}  // namespace brevanto::journal
