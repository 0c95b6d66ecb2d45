#include "bank/csv_statement.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "bank/date_pattern.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::bank {
namespace {

constexpr std::size_t kShownLine = 100;  // code points of a line quoted in a refusal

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

bool is_debit_mark(std::string_view text) {
  return text == "D" || text == "Af" || text == "af" || text == "Debet" || text == "debet";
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
  text += core::first_chars(line, kShownLine);
  if (core::char_count(line) > kShownLine) text += "…";
  text += "\" does not fit ";
  text += profile.id.empty() ? std::string("the generic CSV layout") : "the bank profile \"" + profile.id + "\"";
  text += ", which reads " + std::to_string(required_columns(profile)) + " columns separated by " +
          delimiter_name(profile.delimiter);
  if (profile.delimiter == ',' || profile.delimiter == ';') {
    text += " or " + delimiter_name(profile.delimiter == ',' ? ';' : ',');
  }
  return text;
}

class LineReader {
 public:
  LineReader(const BankProfile& profile, std::size_t line_nr, std::vector<std::string> cells)
      : profile_(profile), line_nr_(line_nr), cells_(std::move(cells)) {}

  BankEntry read() const {
    BankEntry entry;
    const std::string_view date_text = required(profile_.date_column);
    const core::DateParse date = parse_date_pattern(date_text, profile_.date_format);
    if (!date.date) fail("invalid date '" + std::string(date_text) + "': " + date.error);
    entry.date = *date.date;

    std::string amount_text(required(profile_.amount_column));
    std::replace(amount_text.begin(), amount_text.end(), ',', '.');
    core::Decimal amount;
    try {
      amount = core::Decimal::parse(amount_text);
    } catch (const core::DecimalParseError& e) {
      fail("invalid amount '" + amount_text + "': " + e.what());
    }
    if (profile_.amount_is_signed) {
      entry.credit_debit = amount.is_negative() ? CreditDebit::Debit : CreditDebit::Credit;
    } else {
      const auto mark = profile_.credit_debit_column ? cell_at(cells_, *profile_.credit_debit_column) : std::nullopt;
      entry.credit_debit = mark && is_debit_mark(*mark) ? CreditDebit::Debit : CreditDebit::Credit;
    }
    entry.amount = amount.abs();

    entry.description = std::string(required(profile_.description_column));
    entry.counterparty_name = optional_cell(cells_, profile_.counterparty_name_column);
    entry.counterparty_iban = optional_cell(cells_, profile_.counterparty_iban_column);
    entry.reference = optional_cell(cells_, profile_.reference_column);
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

  const BankProfile& profile_;
  std::size_t line_nr_;
  std::vector<std::string> cells_;
};

}  // namespace

std::optional<std::string> csv_misfit(std::string_view content, const BankProfile& profile) {
  const std::string_view line = first_line(content);
  if (fitting_delimiter(line, profile)) return std::nullopt;
  return misfit_text(line, profile);
}

BankStatementFile parse_csv_statement(std::string_view content, const BankProfile& profile,
                                      const std::string& account_iban) {
  const std::string_view first = first_line(content);
  const std::optional<char> fitting = fitting_delimiter(first, profile);
  const char delimiter = fitting.value_or(profile.delimiter);
  BankStatement statement;
  statement.account_iban = account_iban;
  std::size_t line_nr = 0;
  for (std::size_t start = 0; start <= content.size();) {
    const std::size_t end = std::min(content.find('\n', start), content.size());
    std::string_view line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_nr;
    if (line_nr == 1 && profile.has_header) continue;
    line = core::trim(line);
    if (line.empty()) continue;
    try {
      statement.entries.push_back(LineReader(profile, line_nr, split_cells(line, delimiter)).read());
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
