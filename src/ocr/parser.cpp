/*
 * Turns the recognised text of a receipt, with optional line boxes, into the fields of a
 * ParsedInvoice by keyword matching and digit scanning. parse_invoice_text drives the rest in a
 * fixed order: VAT is read first, from the box table or else from the text lines, because
 * find_total leaves the VAT amount out of its count; validate_receipt runs last because it reads
 * the total and VAT already stored. The scanners keep no state between calls and report a miss as
 * an empty optional. Keywords are matched against ASCII-lowered text, so a caller of the keyword
 * tests lowers its line first.
 */
#include "ocr/parser.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <stdexcept>

#include "core/unicode.h"

namespace brevanto::ocr {
namespace {

using core::Decimal;

// Searched as substrings, so "btw-nummer" also makes a VAT line; such a line adds nothing unless a
// rate or an amount is found on it.
constexpr std::array<std::string_view, 8> kVatWords = {"btw", "b.t.w", "vat", "tax", "omzetbelasting",
                                                       "mwst", "mehrwertsteuer", "tva"};
constexpr std::array<std::string_view, 6> kSubtotalWords = {"subtotaal", "subtotal", "sub-total",
                                                            "surtotaal", "zwischensumme", "sous-total"};
// "subtotaal" contains "totaal", so find_total has to drop subtotal lines before it tests these
// words.
constexpr std::array<std::string_view, 3> kTotalWords = {"totaal", "te betalen", "bedrag"};
// Compared with the whole line, not searched in it: "Datum" alone is skipped, while "Datum Groep"
// can still be the supplier.
constexpr std::array<std::string_view, 7> kSupplierStopWords = {"btw", "ref", "bon", "tijd", "datum", "kassa", "factuur"};
constexpr std::array<std::string_view, 4> kAmountHeaderWords = {"netto", "nettu", "bruto", "brut0"};
constexpr std::int64_t kTableReach = 250;  // pixels below the header row

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <std::size_t N>
bool contains_any(std::string_view lower, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lower.find(w) != std::string_view::npos; });
}

bool is_vat_keyword_line(std::string_view lower) { return contains_any(lower, kVatWords); }

// The Dutch words count anywhere in the line, but "total" only at its start, after trimming.
bool is_total_line(std::string_view lower) {
  return contains_any(lower, kTotalWords) || core::trim_ascii(lower).starts_with("total");
}

// Lines at "\n", a "\r" before it removed; a final line feed starts no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// From pos, at least min and at most max digits; the value and the position after them.
std::optional<std::pair<unsigned, std::size_t>> read_digits(std::string_view s, std::size_t pos, std::size_t min,
                                                            std::size_t max) {
  // A run longer than max leaves its next digit at the returned position, so a separator test
  // there fails: "123-" with max 2 gives 12 and stops at the "3". The callers' max of 4 also keeps
  // value from overflowing.
  unsigned value = 0;
  std::size_t i = pos;
  while (i < s.size() && i - pos < max && is_digit(s[i])) value = value * 10 + static_cast<unsigned>(s[i++] - '0');
  if (i - pos < min) return std::nullopt;
  return std::pair{value, i};
}

// Both separators must be the same character, so "01-02/2024" is no date. Digits after a
// four-digit year are not looked at.
std::optional<core::Date> day_month_year_at(std::string_view s, std::size_t pos) {
  const auto day = read_digits(s, pos, 1, 2);
  if (!day || day->second >= s.size()) return std::nullopt;
  const char sep = s[day->second];
  if (sep != '-' && sep != '.' && sep != '/') return std::nullopt;
  const auto month = read_digits(s, day->second + 1, 1, 2);
  if (!month || month->second >= s.size() || s[month->second] != sep) return std::nullopt;
  const auto year = read_digits(s, month->second + 1, 2, 4);
  if (!year) return std::nullopt;
  // "24" becomes 2024; a three-digit year such as 202 stays as it is and fails the range test
  // below.
  const unsigned y = year->first < 100 ? year->first + 2000 : year->first;
  if (y < 1970 || y > 2100) return std::nullopt;
  return core::Date::try_from_ymd(y, month->first, day->first);
}

std::optional<core::Date> iso_date_at(std::string_view s, std::size_t pos) {
  const auto year = read_digits(s, pos, 4, 4);
  if (!year || year->first < 1970 || year->first > 2100) return std::nullopt;
  if (year->second >= s.size() || s[year->second] != '-') return std::nullopt;
  const auto month = read_digits(s, year->second + 1, 1, 2);
  if (!month || month->second >= s.size() || s[month->second] != '-') return std::nullopt;
  const auto day = read_digits(s, month->second + 1, 1, 2);
  if (!day) return std::nullopt;
  return core::Date::try_from_ymd(year->first, month->first, day->first);
}

// Takes the first line that looks like a name: more than two letters, no more digits than letters,
// and neither a short label nor a stop word.
std::optional<std::string> find_supplier(const std::vector<std::string_view>& lines) {
  for (const std::string_view raw : lines) {
    const std::string_view line = core::trim(raw);
    if (line.empty()) continue;
    std::size_t letters = 0;
    std::size_t digits = 0;
    // Decoded first, so that an accented letter counts as one letter and not as its separate
    // bytes.
    for (const char32_t c : core::decode_utf8(line)) {
      if (c >= '0' && c <= '9') {
        ++digits;
      } else if (core::is_alphabetic(c)) {
        ++letters;
      }
    }
    if (letters <= 2 || letters < digits) continue;
    // Drops labels such as "Klant:"; the length is in bytes, not characters.
    if (line.size() <= 10 && line.ends_with(':')) continue;
    const std::string lower = core::ascii_lower(line);
    if (std::find(kSupplierStopWords.begin(), kSupplierStopWords.end(), lower) != kSupplierStopWords.end()) continue;
    return std::string(line);
  }
  return std::nullopt;
}

// One distinct amount, the number of lines it was found on and the index of the latest one.
struct Tally {
  Decimal amount;
  std::size_t count = 0;
  std::size_t last_line = 0;
};

// Prefers the largest amount on a total line. Without one it falls back on the amount seen on the
// most lines among those at least half the largest, and on a tie takes the one that appears last.
std::optional<Decimal> find_total(const std::vector<std::string_view>& lines, const std::optional<Decimal>& vat_amount) {
  std::optional<Decimal> keyword;
  std::vector<Tally> tally;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string lower = core::ascii_lower(lines[index]);
    if (contains_any(lower, kSubtotalWords)) continue;
    const std::optional<Decimal> amount = find_amount(lines[index]);
    if (!amount) continue;
    // "Totaal BTW 21,00" is shut out here by its VAT word, but its amount still reaches the tally
    // unless it equals vat_amount.
    if (is_total_line(lower) && !is_vat_keyword_line(lower) && (!keyword || *amount > *keyword)) keyword = amount;
    // The VAT amount is often repeated on a receipt and could otherwise win on count. This comes
    // after the keyword test, so a total line with the same amount still counts.
    if (vat_amount && *amount == *vat_amount) continue;
    auto it = std::find_if(tally.begin(), tally.end(), [&](const Tally& t) { return t.amount == *amount; });
    if (it == tally.end()) {
      tally.push_back({*amount, 1, index});
    } else {
      ++it->count;
      it->last_line = index;
    }
  }
  if (keyword) return keyword;
  if (tally.empty()) return std::nullopt;
  Decimal largest = tally.front().amount;
  for (const Tally& t : tally) largest = std::max(largest, t.amount);
  // Keeps frequent small prices from winning: with 5.00 on three lines, 100.00 on one and 121.00
  // on two, the floor is 60.50, 5.00 drops out and 121.00 wins by its count.
  const Decimal floor = largest / Decimal(2);
  const Tally* best = nullptr;
  for (const Tally& t : tally) {
    if (t.amount < floor) continue;
    if (best == nullptr || std::tie(t.count, t.last_line) > std::tie(best->count, best->last_line) ||
        (t.count == best->count && t.last_line == best->last_line && t.amount > best->amount)) {
      best = &t;
    }
  }
  // With every amount negative (a refund), half the largest lies above it and no amount takes
  // part: as without any amount, there is no total.
  if (best == nullptr) return std::nullopt;
  return best->amount;
}

}  // namespace

// Cuts the line into runs of digits, commas, points and minus signs, and lets each run that parses
// replace the result, so "2 x 3,50 7,00" gives 7.00.
std::optional<Decimal> find_amount(std::string_view line) {
  std::optional<Decimal> result;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_digit(line[i]) && line[i] != '-') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && (is_digit(line[i]) || line[i] == ',' || line[i] == '.' || line[i] == '-')) ++i;
    const std::string_view token = line.substr(start, i - start);
    // The index is already past the token, so continue moves on to the next one. The colon test
    // rejects the tail of "12:30.00".
    if ((start > 0 && line[start - 1] == ':') || token.size() < 3) continue;
    const auto separator = token.find_last_of(",.");
    // The last comma or point is the decimal mark only with exactly two digits behind it; "2024",
    // "12,5" and "1.234" are passed over.
    if (separator == std::string_view::npos || token.size() - separator - 1 != 2 || !is_digit(token[separator + 1]) ||
        !is_digit(token[separator + 2])) {
      continue;
    }
    std::string number;
    // The decimal mark becomes a point and the other separators are dropped: "1.234,56" and
    // "1,234.56" both give "1234.56".
    for (std::size_t k = 0; k < token.size(); ++k) {
      if (k == separator) {
        number += '.';
      } else if (token[k] != ',' && token[k] != '.') {
        number += token[k];
      }
    }
    if (auto value = Decimal::try_parse(number)) result = value;
  }
  return result;
}

std::optional<std::uint8_t> find_vat_percentage(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_digit(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && is_digit(line[i])) ++i;
    std::size_t next = i;
    // Only next moves over the decimals, while i stays behind the whole part, so "21,00 %" yields
    // 21.
    if (next + 1 < line.size() && (line[next] == ',' || line[next] == '.') && is_digit(line[next + 1])) {
      next += 1;
      while (next < line.size() && is_digit(line[next])) ++next;
    }
    while (next < line.size() && line[next] == ' ') ++next;
    if (next < line.size() && line[next] == '%') {
      unsigned value = 0;
      bool fits = true;
      for (std::size_t k = start; k < i && fits; ++k) {
        value = value * 10 + static_cast<unsigned>(line[k] - '0');
        // Stopping at the first value above 255 keeps both the sum and the narrowing cast in
        // range; "1000%" is passed over and the scan goes on.
        fits = value <= 255;
      }
      if (fits) return static_cast<std::uint8_t>(value);
    }
  }
  return std::nullopt;
}

// Day-month-year is tried before ISO at the start of each digit run. In "2024-03-15" the first
// form reads 20, meets a "2" instead of a separator and gives way to the second.
std::optional<core::Date> find_invoice_date(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    if (auto date = day_month_year_at(text, i)) return date;
    if (auto date = iso_date_at(text, i)) return date;
    while (i < text.size() && is_digit(text[i])) ++i;
    // Skipping the whole run keeps a date from starting inside a number: "112-03-2024" is not read
    // as 12-03-2024.
    ++i;  // and the character behind the digits
  }
  return std::nullopt;
}

// Groups the boxes into rows by height on the page, finds the topmost header row and reads one VAT
// line from each fitting row below it.
std::vector<VatLine> classify_table_columns(const std::vector<OcrLine>& lines) {
  std::vector<VatLine> result;
  if (lines.empty()) return result;
  std::vector<std::int64_t> heights;
  for (const OcrLine& line : lines) heights.push_back(std::max<std::int64_t>(line.height, 1));
  std::sort(heights.begin(), heights.end());
  const std::int64_t median = heights[heights.size() / 2];
  // The floor of 15 on the median gives a tolerance of at least 9 pixels; a median height of 20
  // gives 12.
  const auto tolerance = static_cast<std::int64_t>(0.6 * static_cast<double>(std::max<std::int64_t>(median, 15)));

  std::vector<std::vector<const OcrLine*>> rows;
  for (const OcrLine& line : lines) {
    // A box is measured against the first box of a row, not its latest, so a row cannot drift down
    // the page as boxes join it.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
      return std::llabs(static_cast<std::int64_t>(r.front()->y) - line.y) <= tolerance;
    });
    if (row == rows.end()) {
      rows.push_back({&line});
    } else {
      row->push_back(&line);
    }
  }
  // Must precede the header search, which takes the first match, and it puts the resulting VAT
  // lines in top-to-bottom order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.front()->y < b.front()->y; });

  const auto header = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
    // The boxes are joined because the VAT word and the amount word usually stand in separate
    // cells.
    std::string joined;
    for (const OcrLine* line : row) {
      if (!joined.empty()) joined += ' ';
      joined += line->text;
    }
    const std::string lower = core::ascii_lower(joined);
    return (is_vat_keyword_line(lower) || lower.find("8tw") != std::string::npos) &&
           contains_any(lower, kAmountHeaderWords);
  });
  if (header == rows.end()) return result;
  const std::int64_t header_y = header->front()->y;
  for (auto row = rows.begin(); row != rows.end(); ++row) {
    const std::int64_t y = row->front()->y;
    if (row == header || y <= header_y || y - header_y > kTableReach) continue;
    std::vector<const OcrLine*> cells = *row;
    // The choice of amount below goes by column, so the cells must run from left to right.
    std::stable_sort(cells.begin(), cells.end(), [](const OcrLine* a, const OcrLine* b) { return a->x < b->x; });
    std::optional<std::uint8_t> rate;
    std::vector<Decimal> amounts;
    for (const OcrLine* cell : cells) {
      if (!rate) {
        if (auto r = find_vat_percentage(cell->text); r && *r < 31) rate = r;
      }
      if (auto amount = find_amount(cell->text)) amounts.push_back(*amount);
    }
    if (!rate || amounts.size() < 2) continue;
    // With two amounts the left one is taken, otherwise the one at half the count: 100.00, 21.00,
    // 121.00 gives 21.00. A rate cell written "21,00%" also counts as an amount, and then index 2
    // of four is again 21.00.
    result.push_back({*rate, amounts.size() == 2 ? amounts[0] : amounts[amounts.size() / 2]});
  }
  return result;
}

ReceiptValidation validate_receipt(const ParsedInvoice& invoice) {
  ReceiptValidation v;
  // The check needs a total and a single rate; with several VAT lines vat_amount covers just one
  // of them, so the result keeps its defaults.
  if (invoice.vat_lines.size() >= 2 || !invoice.total || !invoice.vat_amount || !invoice.vat_rate) return v;
  const Decimal& vat = *invoice.vat_amount;
  const int rate = *invoice.vat_rate;
  if (rate == 0) {
    v.vat_consistent = vat.is_zero();
    if (!vat.is_zero()) {
      v.warnings.push_back("BTW-tarief 0% maar bon vermeldt BTW-bedrag " + vat.to_string() +
                           "; mogelijk verkeerd tarief gelezen");
    }
    return v;
  }
  try {
    // The total includes VAT, hence the division by 100 + rate: 121.00 at 21% gives 121.00 * 21 /
    // 121 = 21.00.
    const Decimal expected = *invoice.total * Decimal(rate) / Decimal(100 + rate);
    const Decimal difference = (vat - expected).abs();
    // One percent of the expected VAT, but at least 0.02: 21.00 allows 0.21, while 0.21 allows
    // 0.02.
    const Decimal tolerance = std::max(Decimal::parse("0.02"), expected.abs() * Decimal::parse("0.01"));
    v.vat_consistent = difference <= tolerance;
    if (difference > tolerance) {
      v.warnings.push_back("BTW " + std::to_string(rate) + "% × subtotaal zou " + expected.round_dp(2).to_string() +
                           " geven, bon vermeldt " + vat.to_string() + " (verschil " +
                           difference.round_dp(2).to_string() + ")");
    }
  } catch (const std::exception&) {
    // Amounts beyond any receipt: no check.
  }
  return v;
}

ParsedInvoice parse_invoice_text(std::string_view text, const std::vector<OcrLine>& boxes) {
  ParsedInvoice invoice;
  invoice.raw_text = std::string(text);
  const std::vector<std::string_view> lines = split_lines(text);

  if (!boxes.empty()) invoice.vat_lines = classify_table_columns(boxes);
  if (invoice.vat_lines.empty()) {
    // Used when there are no boxes or their table gave nothing; a line counts only if it holds a
    // VAT word, a rate below 31 and an amount.
    for (const std::string_view line : lines) {
      if (!is_vat_keyword_line(core::ascii_lower(line))) continue;
      const auto rate = find_vat_percentage(line);
      if (!rate || *rate >= 31) continue;
      if (auto amount = find_amount(line)) invoice.vat_lines.push_back({*rate, *amount});
    }
  }
  if (!invoice.vat_lines.empty()) {
    const VatLine* largest = &invoice.vat_lines.front();
    for (const VatLine& line : invoice.vat_lines) {
      // On equal amounts the later line wins. With 1.35 at 9% and 8.40 at 21%, the invoice gets
      // 8.40 and 21.
      if (line.amount >= largest->amount) largest = &line;
    }
    invoice.vat_amount = largest->amount;
    invoice.vat_rate = largest->rate;
  } else {
    // No line had both parts, so rate and amount may come from different lines, and a later find
    // replaces an earlier one.
    for (const std::string_view line : lines) {
      if (!is_vat_keyword_line(core::ascii_lower(line))) continue;
      if (auto rate = find_vat_percentage(line); rate && *rate < 31) invoice.vat_rate = rate;
      if (auto amount = find_amount(line)) invoice.vat_amount = amount;
    }
  }

  try {
    invoice.total = find_total(lines, invoice.vat_amount);
    if (invoice.total && invoice.vat_amount) {
      const Decimal difference = *invoice.total - *invoice.vat_amount;
      // A zero or negative difference leaves the subtotal absent.
      if (difference.is_positive()) invoice.subtotal = difference;
    }
  } catch (const std::exception&) {
    // Amounts beyond any receipt leave the total open.
  }
  invoice.supplier = find_supplier(lines);
  if (auto date = find_invoice_date(text)) invoice.date = date;
  invoice.validation = validate_receipt(invoice);
  return invoice;
}

}  // namespace brevanto::ocr
