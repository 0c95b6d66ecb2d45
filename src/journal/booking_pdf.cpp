#include "journal/booking_pdf.h"

#include <optional>
#include <string_view>
#include <utility>

#include "companies/store.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/money.h"
#include "journal/store.h"
#include "pdf/document.h"

namespace brevanto::journal {
namespace {

using pdf::Font;

constexpr std::size_t kDescriptionBytes = 40;
constexpr double kFirstLineY = 223;
constexpr double kLineStep = 5;
constexpr double kLowestLineY = 30;  // lines stop before going lower, so one page always holds them
// Columns (mm from the left edge).
constexpr double kNrX = 20, kAccountX = 30, kDescriptionX = 65, kDebitX = 140, kCreditX = 165, kRightX = 190;

// At most `max` bytes, never ending inside a multi-byte character.
std::string_view cut_utf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

pdf::Page booking_page(const core::Transaction& tx, const std::string& company_name, std::int64_t id) {
  pdf::Page page{210, 297, {}};
  const auto text = [&](Font font, double size, double x, double y, std::string run) {
    page.operations.emplace_back(std::in_place_type<pdf::Text>, font, size, x, y, std::move(run));
  };
  const auto rule = [&](double y) { page.operations.emplace_back(std::in_place_type<pdf::Line>, kNrX, y, kRightX, y); };

  text(Font::HelveticaBold, 16, 20, 277, company_name);
  rule(267);
  text(Font::HelveticaBold, 14, 20, 259, "Boeking #" + std::to_string(id));
  text(Font::Helvetica, 10, 20, 251, "Datum: " + tx.date.to_string());
  text(Font::Helvetica, 10, 100, 251, "Dagboek: " + tx.journal_id);
  text(Font::Helvetica, 10, 20, 246,
       "Periode: " + std::to_string(tx.period_number) + " / Boekjaar: " + std::to_string(tx.fiscal_year));
  text(Font::Helvetica, 10, 20, 241, "Omschrijving: " + tx.description);

  text(Font::HelveticaBold, 9, kNrX, 231, "#");
  text(Font::HelveticaBold, 9, kAccountX, 231, "Rekening");
  text(Font::HelveticaBold, 9, kDescriptionX, 231, "Omschrijving");
  text(Font::HelveticaBold, 9, kDebitX, 231, "Debet");
  text(Font::HelveticaBold, 9, kCreditX, 231, "Credit");
  rule(228);

  double y = kFirstLineY;
  core::Decimal debit_total, credit_total;
  for (const core::TransactionLine& line : tx.lines) {
    const bool debit = line.debit_credit == core::DebitCredit::Debit;
    (debit ? debit_total : credit_total) += line.amount;
    text(Font::Helvetica, 9, kNrX, y, std::to_string(line.line_nr));
    text(Font::Helvetica, 9, kAccountX, y, line.account_id);
    text(Font::Helvetica, 9, kDescriptionX, y, std::string(cut_utf8(line.description, kDescriptionBytes)));
    if (!line.amount.is_zero()) {
      text(Font::Helvetica, 9, debit ? kDebitX : kCreditX, y, core::truncated_amount_text(line.amount));
    }
    y -= kLineStep;
    if (y < kLowestLineY) break;
  }

  rule(y - 2);
  text(Font::HelveticaBold, 9, kDescriptionX, y - 7, "Totaal");
  text(Font::HelveticaBold, 9, kDebitX, y - 7, core::truncated_amount_text(debit_total));
  text(Font::HelveticaBold, 9, kCreditX, y - 7, core::truncated_amount_text(credit_total));

  text(Font::Helvetica, 7, 20, 10, "Gegenereerd op " + core::format_local_minute(core::now()));
  return page;
}

}  // namespace

std::string booking_pdf(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  const std::optional<core::Transaction> tx = get_transaction(storage, company_id, id);
  if (!tx) throw core::DomainError::not_found("Transaction", std::to_string(id));
  const std::string name = companies::company_name(storage, company_id).value_or(company_id);
  pdf::Document document{"Boeking " + std::to_string(id), {}};
  document.pages.push_back(booking_page(*tx, name, id));  // moved: a brace list would copy every operation
  return pdf::render(document);
}

}  // namespace brevanto::journal
