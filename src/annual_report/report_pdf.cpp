#include "annual_report/report_pdf.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "annual_report/report_data.h"
#include "core/clock.h"
#include "core/money.h"
#include "core/unicode.h"
#include "pdf/document.h"

namespace brevanto::annual_report {
namespace {

// Millimetres from the bottom-left corner of an A4 page.
constexpr float kPageTop = 280;    // the first line under the running header
constexpr float kPageBottom = 25;  // no line goes lower
constexpr double kLeft = 20, kAccountX = 24, kCurrentX = 145, kPreviousX = 175, kRight = 190;
// Where a label ends at the latest: before the current year's amounts; those end before the
// previous year's, which reach to the page margin.
constexpr double kLabelEnd = kCurrentX - pdf::kColumnGapMm, kCurrentEnd = kPreviousX - pdf::kColumnGapMm;
// An amount is set smaller rather than shortened; the cover's title and city down to half
// their size.
constexpr double kLeastAmountPt = 5, kLeastNamePt = 11, kLeastCityPt = 7;
constexpr std::size_t kWrapBytes = 95;
constexpr double kWrapWidth = kRight - kLeft;

// One rendering: the finished pages, the page being drawn and the height of its next line (a
// 32-bit float, the precision the page breaks are reckoned in).
struct PdfReportWriter {
  std::string header;
  std::vector<pdf::Page> pages;
  pdf::Page page{210, 297, {}};
  float y = kPageTop;
  int page_count = 1;
};

// The text of the key; empty when there is none.
std::string_view text_of(const ReportTexts& texts, std::string_view key) {
  const auto found = std::ranges::find(texts.texts, key, &ReportText::key);
  return found == texts.texts.end() ? std::string_view() : std::string_view(found->value);
}

// A text that ends at max_x at the latest (the right-hand rule unless said otherwise), set
// smaller down to least_pt or else shortened when it is wider.
void pdf_text_at(PdfReportWriter& w, std::string run, double size_pt, double x, double y, bool bold,
                 double max_x = kRight, double least_pt = 0) {
  w.page.operations.emplace_back(std::in_place_type<pdf::Text>, bold ? pdf::Font::HelveticaBold : pdf::Font::Helvetica,
                                 size_pt, x, y, std::move(run), max_x, least_pt);
}

// The two amounts of a row, each within its column.
void pdf_amounts_at(PdfReportWriter& w, std::string current, std::string previous, bool bold) {
  pdf_text_at(w, std::move(current), 9, kCurrentX, w.y, bold, kCurrentEnd, kLeastAmountPt);
  pdf_text_at(w, std::move(previous), 9, kPreviousX, w.y, bold, pdf::kToPageMargin, kLeastAmountPt);
}

void pdf_rule(PdfReportWriter& w, double y) {
  w.page.operations.emplace_back(std::in_place_type<pdf::Line>, kLeft, y, kRight, y);
}

void pdf_page_frame(PdfReportWriter& w) {
  pdf_text_at(w, w.header, 8, kLeft, 287, false);
  pdf_rule(w, 285);
  pdf_text_at(w, "Pagina " + std::to_string(w.page_count), 8, kPreviousX, 15, false);
  w.y = kPageTop;
}

void pdf_new_page(PdfReportWriter& w) {
  w.pages.push_back(std::exchange(w.page, pdf::Page{210, 297, {}}));
  ++w.page_count;
  pdf_page_frame(w);
}

// Lowers y; a line that would stand below the bottom margin goes to the next page.
void down(PdfReportWriter& w, float mm) {
  w.y -= mm;
  if (w.y < kPageBottom) pdf_new_page(w);
}

// Starts the next page first when a block of this height would reach below the bottom margin.
void need(PdfReportWriter& w, float mm) {
  if (w.y - mm < kPageBottom) pdf_new_page(w);
}

void pdf_heading(PdfReportWriter& w, std::string heading) {
  need(w, 12);
  down(w, 4);
  pdf_text_at(w, std::move(heading), 13, kLeft, w.y, true);
  down(w, 1.5f);
  pdf_rule(w, w.y);
  down(w, 6);
}

void pdf_year_header(PdfReportWriter& w, std::int32_t year) {
  pdf_amounts_at(w, std::to_string(year), std::to_string(std::int64_t{year} - 1), true);
  down(w, 5);
  pdf_rule(w, w.y);
  down(w, 4);
}

void pdf_amount_row(PdfReportWriter& w, std::string label, std::string current, std::string previous, bool bold) {
  need(w, 6);
  pdf_text_at(w, std::move(label), 9, kLeft, w.y, bold, kLabelEnd);
  pdf_amounts_at(w, std::move(current), std::move(previous), bold);
  down(w, 5);
}

// A row of both years' amounts.
void pdf_amount_row(PdfReportWriter& w, std::string label, const core::Decimal& current, const core::Decimal& previous,
                    bool bold) {
  pdf_amount_row(w, std::move(label), format_amount_nl(current), format_amount_nl(previous), bold);
}

// A row of the current year alone (asset movements, capital movements).
void pdf_year_row(PdfReportWriter& w, std::string label, const core::Decimal& amount, bool bold = false) {
  pdf_amount_row(w, std::move(label), format_amount_nl(amount), "", bold);
}

void pdf_group_block(PdfReportWriter& w, const ReportGroup& group, std::string total_label) {
  for (const ReportSection& section : group.sections) {
    // A calculated row's formula is never worked out, so its "0" would be printed as fact; the
    // results it stands for (the gross margin of the default layout) have rows of their own.
    if (section.calculated) continue;
    pdf_amount_row(w, section.label, section.current_total, section.previous_total, false);
  }
  down(w, 1);
  pdf_rule(w, w.y);
  down(w, 4);
  pdf_amount_row(w, std::move(total_label), group.total_current, group.total_previous, true);
  down(w, 2);
}

// An indented line: an account with its amounts of both years, or the year's result.
void pdf_detail_row(PdfReportWriter& w, std::string label, const core::Decimal& current,
                    const core::Decimal& previous) {
  need(w, 6);
  pdf_text_at(w, std::move(label), 9, kAccountX, w.y, false, kLabelEnd);
  pdf_amounts_at(w, format_amount_nl(current), format_amount_nl(previous), false);
  down(w, 5);
}

void pdf_section_details(PdfReportWriter& w, const ReportGroup& group) {
  for (const ReportSection& section : group.sections) {
    if (!section.show_detail || section.calculated || section.accounts.empty()) continue;
    need(w, 10);
    down(w, 2);
    pdf_text_at(w, section.label, 10, kLeft, w.y, true);
    down(w, 5);
    for (const AccountLine& line : section.accounts) {
      pdf_detail_row(w, line.account_id + "  " + line.description, line.current, line.previous);
    }
    // The result the section holds beside its accounts, so that its lines add up to its total.
    if (section.year_result) {
      pdf_detail_row(w, "Resultaat boekjaar", section.year_result->current, section.year_result->previous);
    }
    down(w, 1);
    pdf_rule(w, w.y);
    down(w, 4);
    pdf_amount_row(w, "Totaal " + section.label, section.current_total, section.previous_total, true);
    down(w, 3);
  }
}

// A report an accountant cannot sign as it stands: accounts with a balance outside it,
// accounts whose place in it was only guessed, or a column of the balance sheet that does not
// balance.
bool is_incomplete(const AnnualReportData& data) {
  const BalanceCheck& check = data.balance.check;
  return !data.unmapped_accounts.accounts.empty() || !data.guessed_accounts.accounts.empty() ||
         !check.balanced_current || !check.balanced_previous;
}

constexpr std::string_view kIncomplete = "Let op: deze jaarrekening is onvolledig";

// Under the balance sheet: what the report leaves out and by how much the columns differ.
void pdf_incomplete_notice(PdfReportWriter& w, const AnnualReportData& data) {
  need(w, 20);
  down(w, 4);
  pdf_text_at(w, std::string(kIncomplete), 11, kLeft, w.y, true);
  down(w, 6);
  const UnmappedAccounts& unmapped = data.unmapped_accounts;
  if (!unmapped.accounts.empty()) {
    need(w, 12);
    pdf_text_at(w, "Rekeningen met een saldo die in geen rubriek staan (debet min credit)", 9, kLeft, w.y, false);
    down(w, 5);
    for (const UnmappedLine& line : unmapped.accounts) {
      pdf_detail_row(w, line.account_id + "  " + line.description, line.current, line.previous);
    }
    down(w, 1);
    pdf_rule(w, w.y);
    down(w, 4);
    pdf_amount_row(w, "Totaal niet opgenomen", unmapped.total_current, unmapped.total_previous, true);
  }
  if (!data.guessed_accounts.accounts.empty()) {
    need(w, 12);
    down(w, 2);
    pdf_text_at(w, "Rekeningen die alleen op hun nummer in een rubriek zijn geplaatst", 9, kLeft, w.y, false);
    down(w, 5);
    for (const GuessedLine& line : data.guessed_accounts.accounts) {
      pdf_detail_row(w, line.account_id + "  " + line.description + " (" + line.section + ")", line.current,
                     line.previous);
    }
    down(w, 2);
  }
  const BalanceCheck& check = data.balance.check;
  if (!check.balanced_current || !check.balanced_previous) {
    pdf_amount_row(w, "Verschil activa en passiva", check.diff_current, check.diff_previous, true);
  }
}

// The words of a paragraph, split at every run of white space.
std::vector<std::string> words_of(std::string_view paragraph) {
  std::vector<std::string> words(1);
  for (const char32_t c : core::decode_utf8(paragraph)) {
    if (!core::is_white_space(c)) {
      core::append_utf8(words.back(), c);
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

double wrap_width(std::string_view line) { return pdf::text_width_mm(pdf::Font::Helvetica, 9, line); }

// The word in pieces as wide as a line at most: one piece unless the word is wider than a
// line, which is then broken between characters.
std::vector<std::string> line_pieces(const std::string& word) {
  if (wrap_width(word) <= kWrapWidth) return {word};
  std::vector<std::string> pieces(1);
  for (const char32_t c : core::decode_utf8(word)) {
    std::string longer = pieces.back();
    core::append_utf8(longer, c);
    if (!pieces.back().empty() && wrap_width(longer) > kWrapWidth) {
      pieces.emplace_back();
      core::append_utf8(pieces.back(), c);
    } else {
      pieces.back() = std::move(longer);
    }
  }
  return pieces;
}

// Paragraphs at every line feed, lines of at most 95 bytes that fit between the margins (a
// longer word stands alone, and is broken only where it is wider than a line); a blank
// paragraph leaves a gap.
void pdf_wrap_text(PdfReportWriter& w, std::string_view wrapped) {
  const auto print = [&](std::string line) {
    need(w, 5);
    pdf_text_at(w, std::move(line), 9, kLeft, w.y, false);
    down(w, 4.5f);
  };
  for (std::size_t start = 0; start <= wrapped.size();) {
    const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
    const std::vector<std::string> words = words_of(wrapped.substr(start, end - start));
    start = end + 1;
    if (words.empty()) {
      down(w, 3);
      continue;
    }
    std::string line;
    for (const std::string& word : words) {
      for (std::string& piece : line_pieces(word)) {
        if (line.empty()) {
          line = std::move(piece);
        } else if (line.size() + 1 + piece.size() <= kWrapBytes && wrap_width(line + ' ' + piece) <= kWrapWidth) {
          line += ' ';
          line += piece;
        } else {
          print(std::exchange(line, std::move(piece)));
        }
      }
    }
    print(std::move(line));
  }
}

std::string pdf_finish(PdfReportWriter& w, std::string title) {
  w.pages.push_back(std::move(w.page));
  pdf::Document document{std::move(title), std::move(w.pages)};
  return pdf::render(document);
}

std::string today_text() {
  const core::Date today = core::today_local();
  char text[32];
  std::snprintf(text, sizeof text, "%02u-%02u-%04lld", today.day(), today.month(),
                static_cast<long long>(today.year()));
  return text;
}

// The company id as part of a file name that goes into a header value as it is.
std::string file_name_part(std::string_view company_id) {
  std::string out;
  for (const char32_t c : core::decode_utf8(company_id)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    out += kept ? static_cast<char>(c) : '_';
  }
  return out;
}

std::string lay_out(const AnnualReportData& data) {
  const std::string& name = data.company_name;
  const std::string& city = data.company_city;
  const std::string& legal_form = data.legal_form;
  const std::int32_t fiscal_year = data.fiscal_year;
  const std::string year = std::to_string(fiscal_year);
  const BalanceSheet& balance = data.balance;
  const ProfitAndLoss& pl = data.profit_loss;
  const ReportTexts& texts = data.texts;

  PdfReportWriter w;
  w.header = name + (city.empty() ? "" : " \u2014 " + city) + " \u2014 Jaarrekening " + year;
  pdf_page_frame(w);

  // Cover.
  down(w, 40);
  pdf_text_at(w, name, 22, kLeft, w.y, true, kRight, kLeastNamePt);
  down(w, 10);
  if (!city.empty()) {
    pdf_text_at(w, city, 14, kLeft, w.y, false, kRight, kLeastCityPt);
    down(w, 8);
  }
  if (!legal_form.empty()) {
    pdf_text_at(w, legal_form, 12, kLeft, w.y, false);
    down(w, 20);
  } else {
    down(w, 12);
  }
  pdf_text_at(w, "Jaarrekening " + year, 18, kLeft, w.y, true);
  down(w, 12);
  pdf_text_at(w, "Gegenereerd op " + today_text(), 10, kLeft, w.y, false);
  const bool incomplete = is_incomplete(data);
  if (incomplete) {
    down(w, 12);
    pdf_text_at(w, std::string(kIncomplete) + " (zie de balans)", 12, kLeft, w.y, true);
  }

  // Balance sheet.
  pdf_new_page(w);
  pdf_heading(w, "Balans per 31 december " + year);
  pdf_text_at(w, "Activa", 11, kLeft, w.y, true);
  down(w, 6);
  pdf_year_header(w, fiscal_year);
  pdf_group_block(w, balance.assets, "Totaal activa");
  down(w, 4);
  need(w, 20);
  pdf_text_at(w, "Passiva", 11, kLeft, w.y, true);
  down(w, 6);
  pdf_year_header(w, fiscal_year);
  pdf_group_block(w, balance.liabilities, "Totaal passiva");
  if (incomplete) pdf_incomplete_notice(w, data);

  // Profit and loss.
  const auto result_row = [&](std::string label, const ResultPair& result) {
    pdf_amount_row(w, std::move(label), result.current, result.previous, true);
  };
  pdf_new_page(w);
  pdf_heading(w, "Winst- en verliesrekening over " + year);
  pdf_year_header(w, fiscal_year);
  pdf_group_block(w, pl.revenue, "Som der bedrijfsopbrengsten");
  pdf_group_block(w, pl.cost_of_sales, "Inkoopwaarde van de omzet");
  result_row("Bruto-marge", pl.gross_margin);
  down(w, 3);
  pdf_group_block(w, pl.expenses, "Som van de bedrijfskosten");
  result_row("Bedrijfsresultaat", pl.operating_result);
  down(w, 3);
  pdf_group_block(w, pl.financial, "Som van de financiele baten en lasten");
  result_row("Resultaat voor belastingen", pl.result_before_tax);

  // General notes.
  pdf_new_page(w);
  pdf_heading(w, "Algemene toelichting");
  for (const auto& [title, key] : {std::pair{"Aard van de bedrijfsactiviteiten", "business_activity"},
                                   std::pair{"Grondslagen van waardering", "valuation_principles"},
                                   std::pair{"Grondslagen van resultaatbepaling", "result_principles"}}) {
    need(w, 15);
    down(w, 3);
    pdf_text_at(w, title, 11, kLeft, w.y, true);
    down(w, 6);
    const std::string_view note = text_of(texts, key);
    if (!core::is_blank(note)) {
      pdf_wrap_text(w, note);
    } else {
      pdf_text_at(w, "\u2014", 9, kLeft, w.y, false);
      down(w, 5);
    }
    down(w, 3);
  }

  // Notes to the balance sheet.
  pdf_new_page(w);
  pdf_heading(w, "Toelichting op de balans per 31 december " + year);
  pdf_section_details(w, balance.assets);
  pdf_section_details(w, balance.liabilities);

  // Fixed-asset movements per category.
  if (!data.fixed_assets.categories.empty()) {
    pdf_new_page(w);
    pdf_heading(w, "Mutatie-overzicht materiele vaste activa");
    for (const AssetCategory& category : data.fixed_assets.categories) {
      need(w, 60);
      down(w, 3);
      pdf_text_at(w, category.name, 11, kLeft, w.y, true);
      down(w, 6);
      pdf_year_row(w, "Aanschafwaarde per 1 januari", category.opening_cost);
      pdf_year_row(w, "Afschrijvingen per 1 januari", category.opening_depreciation);
      pdf_year_row(w, "Boekwaarde per 1 januari", category.opening_book_value, true);
      down(w, 2);
      pdf_year_row(w, "(Des)investeringen/correcties", category.additions);
      pdf_year_row(w, "Afschrijvingen", category.depreciation_this_year);
      down(w, 2);
      pdf_year_row(w, "Aanschafwaarde per 31 december", category.closing_cost);
      pdf_year_row(w, "Afschrijvingen per 31 december", category.closing_depreciation);
      pdf_year_row(w, "Boekwaarde per 31 december", category.closing_book_value, true);
      pdf_amount_row(w, "Afschrijvingspercentage", std::to_string(category.depreciation_pct) + "%", "", false);
      down(w, 4);
    }
  }

  // Capital movements per stakeholder.
  if (!data.stakeholders.empty()) {
    pdf_new_page(w);
    pdf_heading(w, "Kapitaal-mutaties per belanghebbende");
    for (const StakeholderCapital& stakeholder : data.stakeholders) {
      const CapitalMutation& mutation = stakeholder.capital_mutation;
      need(w, 45);
      down(w, 3);
      pdf_text_at(w, stakeholder.name, 11, kLeft, w.y, true);
      down(w, 6);
      pdf_year_row(w, "Stand per 1 januari", mutation.opening_balance);
      pdf_year_row(w, "Af: opnamen", mutation.withdrawals);
      pdf_year_row(w, "Bij: stortingen", mutation.deposits);
      pdf_year_row(w, "Bij: rentevergoeding over boekjaar", mutation.interest);
      pdf_year_row(w, "Aandeel in resultaat over boekjaar", mutation.share_of_result);
      pdf_year_row(w, "Stand per 31 december", mutation.closing_balance, true);
      down(w, 4);
    }
  }

  // Off-balance-sheet obligations.
  const std::string_view obligations = text_of(texts, "off_balance_obligations");
  if (!core::is_blank(obligations)) {
    pdf_new_page(w);
    pdf_heading(w, "Niet in de balans opgenomen verplichtingen");
    pdf_wrap_text(w, obligations);
  }

  // Notes to the profit and loss.
  pdf_new_page(w);
  pdf_heading(w, "Toelichting op de winst- en verliesrekening over " + year);
  for (const ReportGroup* area : {&pl.revenue, &pl.cost_of_sales, &pl.expenses, &pl.financial}) {
    pdf_section_details(w, *area);
  }

  // Other information: the continuity statement belongs to medium and large companies only.
  const std::string_view destination = text_of(texts, "profit_destination");
  const std::string_view continuity = text_of(texts, "continuity_statement");
  const std::string_view size = data.company_size;
  const bool show_destination = !core::is_blank(destination);
  const bool show_continuity = (size == "groot" || size == "middelgroot") && !core::is_blank(continuity);
  if (show_destination || show_continuity) {
    pdf_new_page(w);
    pdf_heading(w, "Overige gegevens");
    if (show_destination) {
      pdf_text_at(w, "Bestemming van het resultaat", 11, kLeft, w.y, true);
      down(w, 6);
      pdf_wrap_text(w, destination);
    }
    if (show_continuity) {
      if (show_destination) down(w, 8);
      pdf_text_at(w, "Continu\u00efteitsverklaring", 11, kLeft, w.y, true);
      down(w, 6);
      pdf_wrap_text(w, continuity);
    }
  }

  return pdf_finish(w, "Jaarrekening " + year + " \u2014 " + name);
}

}  // namespace

AnnualReportPdf render_annual_report_pdf(const storage::SqliteStorage& storage, const std::string& company_id,
                                         std::int32_t fiscal_year, bool post_result_destination,
                                         bool exclude_result_accounts) {
  const AnnualReportData data =
      build_annual_report_data(storage, company_id, fiscal_year, post_result_destination, exclude_result_accounts);
  return {lay_out(data),
          "jaarrekening-" + std::to_string(fiscal_year) + "-" + file_name_part(company_id) + ".pdf"};
}

std::string format_amount_nl(const core::Decimal& amount) {
  if (amount.is_zero()) return "-";
  const std::string digits = core::format_mail_amount(amount.abs());
  return amount.is_negative() ? "(" + digits + ")" : digits;
}

}  // namespace brevanto::annual_report
