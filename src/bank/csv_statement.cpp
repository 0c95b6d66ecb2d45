#include "bank/csv_statement.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "bank/date_pattern.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/validation.h"

namespace brevanto::bank {
namespace {

constexpr std::size_t kShown = 100;  // code points of a line or cell quoted in a refusal
constexpr std::size_t kHeaderSearch = 5;  // lines a bank writes above its header row at most

// The start of a text quoted in a refusal: a cell may be megabytes long.
std::string quoted_start(std::string_view text) {
  std::string out(core::first_chars(text, kShown));
  if (out.size() < text.size()) out += "…";
  return out;
}

struct QuotedCell {
  std::string text;
  std::size_t end;  // the delimiter after it, npos at the end of the line
};

// The cell that opens with the double quote at `open`: it runs to the closing quote, delimiters
// and doubled quotes ("") inside it included. None when the quote is never closed.
std::optional<QuotedCell> quoted_cell(std::string_view line, std::size_t open, char delimiter) {
  std::string text;
  for (std::size_t at = open + 1; at < line.size(); ++at) {
    if (line[at] != '"') {
      text += line[at];
    } else if (at + 1 < line.size() && line[at + 1] == '"') {
      text += '"';
      ++at;
    } else {
      const std::size_t end = line.find(delimiter, at + 1);
      // Whatever stands between the closing quote and the delimiter stays part of the cell.
      text.append(line.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
      return QuotedCell{std::move(text), end};
    }
  }
  return std::nullopt;
}

// A line's cells, each trimmed. A quoted cell keeps the delimiters inside its quotes; any other
// cell is cut at the next delimiter and loses the quotes around it (so does a cell whose
// opening quote is never closed).
std::vector<std::string> split_cells(std::string_view line, char delimiter) {
  std::vector<std::string> cells;
  for (std::size_t start = 0;;) {
    std::size_t open = start;
    while (open < line.size() && line[open] != delimiter && (line[open] == ' ' || line[open] == '\t')) ++open;
    std::size_t end = std::string_view::npos;
    if (open < line.size() && line[open] == '"') {
      if (std::optional<QuotedCell> quoted = quoted_cell(line, open, delimiter)) {
        cells.emplace_back(core::trim(quoted->text));
        if (quoted->end == std::string_view::npos) return cells;
        start = quoted->end + 1;
        continue;
      }
    }
    end = line.find(delimiter, start);
    std::string_view cell =
        core::trim(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    while (!cell.empty() && cell.front() == '"') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == '"') cell.remove_suffix(1);
    cells.emplace_back(cell);
    if (end == std::string_view::npos) return cells;
    start = end + 1;
  }
}

// The cell at a profile's index; none when the index lies outside the row.
std::optional<std::string_view> cell_at(const std::vector<std::string>& cells, ColumnIndex index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= cells.size()) return std::nullopt;
  return cells[static_cast<std::size_t>(index)];
}

OptText optional_cell(const std::vector<std::string>& cells, const std::optional<ColumnIndex>& index) {
  if (!index) return std::nullopt;
  const auto text = cell_at(cells, *index);
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

// The indicator texts of money out that a profile's indicator column may hold (case-sensitive),
// under a bank's header row too.
constexpr std::array<std::string_view, 5> kDebitMarks = {"D", "Af", "af", "Debet", "debet"};

// A UTF-8 byte-order mark, which some exports write before their first line, is no part of it.
std::string_view without_byte_order_mark(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  return content;
}

// The columns a row needs for the profile: up to its last required one.
std::size_t required_columns(const BankProfile& profile) {
  const ColumnIndex last = std::max({profile.date_column, profile.amount_column, profile.description_column});
  return last < 0 ? 0 : static_cast<std::size_t>(last) + 1;
}

// The file's first line that is not blank: its header, or its first row.
std::string_view first_line(std::string_view content) {
  for (std::size_t start = 0; start < content.size();) {
    const std::size_t end = std::min(content.find('\n', start), content.size());
    const std::string_view line = core::trim(content.substr(start, end - start));
    if (!line.empty()) return line;
    start = end + 1;
  }
  return {};
}

// The delimiter of the file: the profile's, or, for a profile that splits at a comma or a
// semicolon, the other of the two when only that one gives the first line the profile's
// columns (banks have exported the same layout with either). None when neither does.
std::optional<char> fitting_delimiter(std::string_view line, const BankProfile& profile) {
  const std::size_t needed = required_columns(profile);
  if (line.empty() || split_cells(line, profile.delimiter).size() >= needed) return profile.delimiter;
  if (profile.delimiter != ',' && profile.delimiter != ';') return std::nullopt;
  const char other = profile.delimiter == ',' ? ';' : ',';
  if (split_cells(line, other).size() >= needed) return other;
  return std::nullopt;
}

std::string delimiter_name(char delimiter) { return delimiter == '\t' ? "tab" : std::string("\"") + delimiter + "\""; }

std::string misfit_text(std::string_view line, const BankProfile& profile) {
  std::string text = profile.has_header ? "The header line \"" : "The first line \"";
  text += quoted_start(line);
  text += "\" does not fit ";
  text += profile.id.empty() ? std::string("the generic CSV layout") : "the bank profile \"" + profile.id + "\"";
  text += ", which reads " + std::to_string(required_columns(profile)) + " columns separated by " +
          delimiter_name(profile.delimiter);
  if (profile.delimiter == ',' || profile.delimiter == ';') {
    text += " or " + delimiter_name(profile.delimiter == ',' ? ';' : ',');
  }
  return text;
}

// Where a row's fields stand: the profile's columns, or the columns a header row names.
struct RowLayout {
  ColumnIndex date = 0;
  std::vector<std::string_view> date_formats;
  ColumnIndex amount = 0;
  std::vector<ColumnIndex> description;  // the first is required, the others joined when present
  std::optional<ColumnIndex> counterparty_name, counterparty_iban, reference;
  bool amount_is_signed = true;
  std::optional<ColumnIndex> direction;
  std::span<const std::string_view> more_debit_marks;  // beside kDebitMarks
};

RowLayout profile_layout(const BankProfile& profile) {
  return RowLayout{profile.date_column,
                   {profile.date_format},
                   profile.amount_column,
                   {profile.description_column},
                   profile.counterparty_name_column,
                   profile.counterparty_iban_column,
                   profile.reference_column,
                   profile.amount_is_signed,
                   profile.credit_debit_column,
                   {}};
}

// A header cell's name as compared: trimmed, in lower case.
std::string header_key(std::string_view cell) { return core::ascii_lower(core::trim(cell)); }

std::optional<ColumnIndex> named_column(const std::vector<std::string>& keys, std::string_view name) {
  const auto found = std::find(keys.begin(), keys.end(), core::ascii_lower(name));
  if (found == keys.end()) return std::nullopt;
  return static_cast<ColumnIndex>(found - keys.begin());
}

std::optional<ColumnIndex> first_named(const std::vector<std::string>& keys, const std::vector<std::string_view>& names) {
  for (std::string_view name : names) {
    if (auto column = named_column(keys, name)) return column;
  }
  return std::nullopt;
}

// The row layout a header row gives, when its cells name every field the layout needs.
std::optional<RowLayout> header_row_layout(const std::vector<std::string>& cells, const HeaderLayout& header) {
  std::vector<std::string> keys;
  keys.reserve(cells.size());
  for (const std::string& cell : cells) keys.push_back(header_key(cell));
  RowLayout layout;
  const auto date = first_named(keys, header.date);
  const auto amount = first_named(keys, header.amount);
  for (std::string_view name : header.description) {
    if (auto column = named_column(keys, name)) layout.description.push_back(*column);
  }
  layout.amount_is_signed = header.direction.empty();
  layout.direction = first_named(keys, header.direction);
  if (!date || !amount || layout.description.empty() || (!layout.amount_is_signed && !layout.direction)) {
    return std::nullopt;
  }
  layout.date = *date;
  layout.amount = *amount;
  layout.date_formats = header.date_formats;
  layout.counterparty_name = first_named(keys, header.counterparty_name);
  layout.counterparty_iban = first_named(keys, header.counterparty_iban);
  layout.reference = first_named(keys, header.reference);
  layout.more_debit_marks = header.more_debit_marks;
  return layout;
}

// The header row of a built-in profile's bank among the file's first lines (a title line may
// stand above it), with the delimiter that splits it.
struct FoundHeader {
  std::size_t line_nr;  // from 1
  char delimiter;
  RowLayout layout;
};

std::optional<FoundHeader> find_header(std::string_view content, const BankProfile& profile) {
  const HeaderLayout* header = profile.is_builtin ? builtin_header_layout(profile.id) : nullptr;
  if (header == nullptr) return std::nullopt;
  std::size_t line_nr = 0;
  for (std::size_t start = 0; start < content.size() && line_nr < kHeaderSearch;) {
    const std::size_t end = std::min(content.find('\n', start), content.size());
    const std::string_view line = core::trim(content.substr(start, end - start));
    start = end + 1;
    ++line_nr;
    for (const char delimiter : {profile.delimiter, profile.delimiter == ',' ? ';' : ','}) {
      if (auto layout = header_row_layout(split_cells(line, delimiter), *header)) {
        return FoundHeader{line_nr, delimiter, std::move(*layout)};
      }
    }
  }
  return std::nullopt;
}

// "+50,00" -> "50.00": banks write the decimal comma, and some a plus sign before money in.
std::string csv_amount_text(std::string_view cell) {
  std::string text(cell);
  std::replace(text.begin(), text.end(), ',', '.');
  if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') text.erase(0, 1);
  return text;
}

bool is_debit_mark(const RowLayout& layout, std::string_view mark) {
  const auto is = [&](std::string_view debit) { return debit == mark; };
  return std::any_of(kDebitMarks.begin(), kDebitMarks.end(), is) ||
         std::any_of(layout.more_debit_marks.begin(), layout.more_debit_marks.end(), is);
}

// The statement's currency and the decimals its amounts have.
struct StatementCurrency {
  std::string_view code;
  int decimals;
};

class LineReader {
 public:
  LineReader(const RowLayout& layout, const StatementCurrency& currency, std::size_t line_nr,
             std::vector<std::string> cells)
      : layout_(layout), currency_(currency), line_nr_(line_nr), cells_(std::move(cells)) {}

  BankEntry read() const {
    BankEntry entry;
    const std::string_view date_text = required(layout_.date);
    std::optional<core::DateParse> first_failure;
    for (std::string_view format : layout_.date_formats) {
      core::DateParse date = parse_date_pattern(date_text, format);
      // "05-03-26" under "%d-%m-%Y" is the year 26, which no books hold.
      if (date.date && !core::is_book_date(*date.date)) date = {std::nullopt, core::book_years_reason()};
      if (date.date) {
        entry.date = *date.date;
        first_failure.reset();
        break;
      }
      if (!first_failure) first_failure = std::move(date);
    }
    if (first_failure) fail("invalid date '" + quoted_start(date_text) + "': " + first_failure->error);

    const std::string_view cell = required(layout_.amount);
    const std::string amount_cell = csv_amount_text(cell);
    // Where a mark gives the direction, the amount is unsigned.
    if (!layout_.amount_is_signed && (cell.starts_with('+') || cell.starts_with('-'))) {
      fail("invalid amount '" + quoted_start(cell) + "': " + std::string(kSignedAmountReason));
    }
    core::Decimal amount;
    try {
      amount = core::Decimal::parse(amount_cell);
    } catch (const core::DecimalParseError& e) {
      fail("invalid amount '" + quoted_start(amount_cell) + "': " + e.what());
    }
    if (layout_.amount_is_signed) {
      entry.credit_debit = amount.is_negative() ? CreditDebit::Debit : CreditDebit::Credit;
    } else {
      const auto mark = layout_.direction ? cell_at(cells_, *layout_.direction) : std::nullopt;
      entry.credit_debit = mark && is_debit_mark(layout_, *mark) ? CreditDebit::Debit : CreditDebit::Credit;
    }
    entry.amount = amount.abs();
    if (OptText why = hold_to_currency_decimals(entry.amount, currency_.code, currency_.decimals)) {
      fail("invalid amount '" + amount_cell + "': " + *why);
    }

    entry.description = std::string(required(layout_.description.front()));
    for (std::size_t i = 1; i < layout_.description.size(); ++i) {
      const auto more = cell_at(cells_, layout_.description[i]);
      if (!more || more->empty()) continue;
      if (!entry.description.empty()) entry.description += ' ';
      entry.description += *more;
    }
    entry.counterparty_name = optional_cell(cells_, layout_.counterparty_name);
    entry.counterparty_iban = optional_cell(cells_, layout_.counterparty_iban);
    entry.reference = optional_cell(cells_, layout_.reference);
    return entry;
  }

 private:
  std::string_view required(ColumnIndex index) const {
    const auto text = cell_at(cells_, index);
    if (!text) fail("column " + std::to_string(index) + " not found");
    return *text;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw core::DomainError::import_error("Line " + std::to_string(line_nr_) + ": " + what);
  }

  const RowLayout& layout_;
  const StatementCurrency& currency_;
  std::size_t line_nr_;
  std::vector<std::string> cells_;
};

}  // namespace

std::optional<std::string> csv_misfit(std::string_view content, const BankProfile& profile) {
  const std::string_view line = first_line(without_byte_order_mark(content));
  if (fitting_delimiter(line, profile)) return std::nullopt;
  return misfit_text(line, profile);
}

BankStatementFile parse_csv_statement(std::string_view content, const BankProfile& profile,
                                      const std::string& account_iban, const CurrencyDecimals& decimals) {
  content = without_byte_order_mark(content);
  const std::optional<FoundHeader> header = find_header(content, profile);
  const std::string_view first = first_line(content);
  // Read by its header's names, the file fits its profile whatever its columns' order.
  const std::optional<char> fitting = header ? header->delimiter : fitting_delimiter(first, profile);
  const char delimiter = fitting.value_or(profile.delimiter);
  const RowLayout layout = header ? header->layout : profile_layout(profile);
  const std::size_t skipped = header ? header->line_nr : profile.has_header ? 1 : 0;
  BankStatement statement;
  statement.account_iban = account_iban;
  const StatementCurrency currency{statement.currency, decimals(statement.currency)};
  std::size_t line_nr = 0;
  for (std::size_t start = 0; start <= content.size();) {
    const std::size_t end = std::min(content.find('\n', start), content.size());
    std::string_view line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_nr;
    if (line_nr <= skipped) continue;
    line = core::trim(line);
    if (line.empty()) continue;
    try {
      statement.entries.push_back(LineReader(layout, currency, line_nr, split_cells(line, delimiter)).read());
    } catch (const core::DomainError&) {
      // A header that told nothing may be a title the rows fit all the same; once a row does
      // not read, the file is not of the profile's layout, and that is what is said.
      if (!fitting) throw core::DomainError::import_error(misfit_text(first, profile));
      throw;
    }
  }
  set_statement_period(statement);
  return BankStatementFile{{std::move(statement)}, SourceFormat::Csv};
}

}  // namespace brevanto::bank
