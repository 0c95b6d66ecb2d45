#include "bank/csv_statement.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "bank/date_pattern.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::bank {
namespace {

std::vector<std::string_view> split_cells(std::string_view line, char delimiter) {
  std::vector<std::string_view> cells;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(delimiter, start);
    cells.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return cells;
    start = end + 1;
  }
}

std::string_view cell_text(std::string_view cell) {
  cell = core::trim(cell);
  while (!cell.empty() && cell.front() == '"') cell.remove_prefix(1);
  while (!cell.empty() && cell.back() == '"') cell.remove_suffix(1);
  return cell;
}

// The cell at a profile's index; none when the index lies outside the row.
std::optional<std::string_view> cell_at(const std::vector<std::string_view>& cells, ColumnIndex index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= cells.size()) return std::nullopt;
  return cell_text(cells[static_cast<std::size_t>(index)]);
}

OptText optional_cell(const std::vector<std::string_view>& cells, const std::optional<ColumnIndex>& index) {
  if (!index) return std::nullopt;
  const auto text = cell_at(cells, *index);
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

bool is_debit_mark(std::string_view text) {
  return text == "D" || text == "Af" || text == "af" || text == "Debet" || text == "debet";
}

class LineReader {
 public:
  LineReader(const BankProfile& profile, std::size_t line_nr, std::vector<std::string_view> cells)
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
  std::vector<std::string_view> cells_;
};

}  // namespace

BankStatementFile parse_csv_statement(std::string_view content, const BankProfile& profile,
                                      const std::string& account_iban) {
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
    statement.entries.push_back(LineReader(profile, line_nr, split_cells(line, profile.delimiter)).read());
  }
  set_statement_period(statement);
  return BankStatementFile{{std::move(statement)}, SourceFormat::Csv};
}

}  // namespace brevanto::bank
