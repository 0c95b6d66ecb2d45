/*
 * Checks values on their way into the books and refuses by throwing DomainError, whose message is
 * either plain text or a key with its parameters. The readers of request text parse first and then
 * hand the result to the same checks that typed values get, read_amount excepted. A booking goes
 * through validate_transaction, which changes nothing, and then in_book_decimals, which relies on
 * those checks when it rescales the amounts.
 */
#include "core/validation.h"

#include <algorithm>

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::core {

namespace {

// A text that is no amount or date: the road's own refusal where it has one, with the member
// named beside it, else the shared key naming the member.
[[noreturn]] void refuse_unreadable(std::string_view shared_key, std::string_view field, std::string road_refusal) {
  if (road_refusal.empty()) throw DomainError::validation(std::string(shared_key) + "|field=" + std::string(field));
  DomainError error = DomainError::validation(std::move(road_refusal));
  error.add_param("field", std::string(field));
  throw error;
}

}  // namespace

void require_amount_in_range(const Decimal& amount, std::string_view field) {
  if (amount.abs() <= Decimal(kMaxAmount)) return;
  throw DomainError::validation("error.amount.too_large|field=" + std::string(field) +
                                "&max=" + std::to_string(kMaxAmount));
}

// Normalizing drops trailing zeros first, so 12.500 has scale 1 and passes at two decimals, while
// 12.505 keeps scale 3.
bool has_book_decimals(const Decimal& amount, int decimals) { return amount.normalized().scale() <= decimals; }

std::string book_decimals_reason() { return "more than " + std::to_string(kBookDecimals) + " decimals"; }

std::string amount_form_reason(std::string_view text) {
  // Meant for a text parse_wire has refused: if the rounding parser still reads it, only the
  // length of its fraction stood in the way.
  return Decimal::parse_wire_rounded(text) ? "more than 28 digits after the point" : "not a decimal number";
}

Decimal book_amount_in_decimals(const Decimal& amount, std::string_view field, int decimals) {
  // With surplus digits refused here, with_scale below can only add or drop zeros and never
  // rounds.
  if (!has_book_decimals(amount, decimals)) {
    throw DomainError::validation("error.amount.too_many_decimals|field=" + std::string(field) +
                                  "&max=" + std::to_string(decimals));
  }
  try {
    return amount.with_scale(decimals);
  } catch (const DecimalOverflow&) {
    // A caller may come here without a range check, so an overflow is first turned into the
    // too_large refusal; if the amount is within range, the overflow itself goes on.
    require_amount_in_range(amount, field);
    throw;
  }
}

Decimal book_amount(const Decimal& amount, std::string_view field) {
  // Range goes first, so 2000000000000000.001, which fails both tests, is reported as too large.
  require_amount_in_range(amount, field);
  return book_amount_in_decimals(amount, field, kBookDecimals);
}

Decimal read_book_amount(std::string_view text, std::string_view field, std::string unreadable) {
  const std::optional<Decimal> amount = Decimal::parse_wire(text);
  if (!amount) refuse_unreadable("error.amount.invalid", field, std::move(unreadable));
  return book_amount(*amount, field);
}

Decimal read_amount(std::string_view text, std::string_view field, std::string unreadable) {
  const std::optional<Decimal> amount = Decimal::parse_wire(text);
  if (!amount) refuse_unreadable("error.amount.invalid", field, std::move(unreadable));
  return *amount;
}

std::string decimal_reason(std::string_view text) {
  if (text.empty()) return "Invalid decimal: empty";
  if (std::count(text.begin(), text.end(), '.') > 1) return "Invalid decimal: two decimal points";
  if (Decimal::parse_wire_rounded(text)) return "Invalid decimal: more than 28 digits after the point";
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool number_characters = std::all_of(text.begin(), text.end(), [&](char c) {
    return is_digit(c) || c == '.' || c == '+' || c == '-' || c == '_' || c == 'e' || c == 'E';
  });
  // Only digits count towards the 28. A text with a character outside the set above is reported
  // for that character, however many digits it has.
  if (number_characters && std::count_if(text.begin(), text.end(), is_digit) > 28) {
    return "Invalid decimal: overflow from too many digits";
  }
  return "Invalid decimal: unknown character";
}

bool is_book_date(const Date& date) { return date.year() >= kFirstBookYear && date.year() <= kLastBookYear; }

std::string book_years_reason() {
  return "the books hold the years " + std::to_string(kFirstBookYear) + " to " + std::to_string(kLastBookYear);
}

void require_book_date(const Date& date, std::string_view field) {
  if (is_book_date(date)) return;
  throw DomainError::validation("error.date.out_of_range|field=" + std::string(field) + "&min=" +
                                std::to_string(kFirstBookYear) + "-01-01&max=" + std::to_string(kLastBookYear) +
                                "-12-31");
}

Date book_date(std::string_view text, std::string_view field, std::string unreadable) {
  const std::optional<Date> date = try_parse_date(text);
  if (!date) refuse_unreadable("error.date.invalid", field, std::move(unreadable));
  // Two different refusals: "2026-02-30" fails to parse above, while "1899-12-31" parses and is
  // refused here for its year.
  require_book_date(*date, field);
  return *date;
}

void require_no_nul(std::string_view text, std::string_view field) {
  if (text.find('\0') == std::string_view::npos) return;
  throw DomainError::validation("error.text.nul|field=" + std::string(field));
}

void require_not_negative(const Decimal& amount, std::string_view field) {
  if (!amount.is_negative()) return;
  throw DomainError::validation("error.amount.negative|field=" + std::string(field));
}

void validate_transaction(const Transaction& tx, Balance balance) {
  if (tx.lines.empty()) throw DomainError::validation("Transaction must have at least one line");
  const auto require_no_nul_if_set = [](const std::optional<std::string>& text, std::string_view field) {
    if (text) require_no_nul(*text, field);
  };
  require_book_date(tx.date, "date");
  require_no_nul(tx.journal_id, "journal_id");
  require_no_nul(tx.description, "description");
  require_no_nul_if_set(tx.currency, "currency");
  // Dates and texts of all lines are checked before any amount, so a NUL in the second line is
  // reported ahead of a negative amount in the first.
  for (std::size_t i = 0; i < tx.lines.size(); ++i) {
    const TransactionLine& line = tx.lines[i];
    const std::string field = "lines[" + std::to_string(i) + "]";
    require_book_date(line.effective_date, field + ".effective_date");
    require_no_nul(line.account_id, field + ".account_id");
    require_no_nul(line.description, field + ".description");
    require_no_nul_if_set(line.doc_ref, field + ".doc_ref");
    require_no_nul_if_set(line.relation_id, field + ".relation_id");
    require_no_nul_if_set(line.invoice_ref, field + ".invoice_ref");
  }
  Decimal debit, credit;
  // List order, not line_nr order: the first failing line as given is the one reported.
  for (std::size_t i = 0; i < tx.lines.size(); ++i) {
    const TransactionLine& line = tx.lines[i];
    const std::string field = "lines[" + std::to_string(i) + "]";
    (void)book_amount(line.amount, field + ".amount");
    // book_amount is called for its refusals only; the rescaled value is dropped, and
    // in_book_decimals makes it again for storing.
    if (line.base_amount) (void)book_amount(*line.base_amount, field + ".base_amount");
    const std::string nr = std::to_string(line.line_nr);
    if (line.amount.is_negative()) {
      throw DomainError::validation("Line " + nr + " has negative amount " + line.amount.to_string());
    }
    if (is_blank(line.account_id)) throw DomainError::validation("Line " + nr + " has empty account_id");
    // Balances total base amounts: a negative one would silently turn a line's side around.
    if (line.base_amount && line.base_amount->is_negative()) {
      throw DomainError::validation("Line " + nr + " has negative base_amount " + line.base_amount->to_string());
    }
    (line.debit_credit == DebitCredit::Credit ? credit : debit) += line.amount;
  }
  // The comparison is exact, without tolerance: a debit of 121.00 needs credits such as 100.00 and
  // 21.00. Balance::as_stated skips this test alone.
  if (balance == Balance::required && debit != credit) throw DomainError::not_balanced(debit, credit);
}

Transaction in_book_decimals(Transaction tx) {
  for (TransactionLine& line : tx.lines) {
    // Surplus decimals were refused earlier, so nothing is rounded: a base amount of 92.5 becomes
    // 92.50 and that line's amount is left alone; without a base amount, an amount of 100 becomes
    // 100.00.
    if (line.base_amount) {
      line.base_amount = line.base_amount->with_scale(kBookDecimals);
    } else {
      line.amount = line.amount.with_scale(kBookDecimals);
    }
  }
  return tx;
}

void validate_relation(const Relation& relation) {
  // The name is tested first, so a relation lacking both is refused for its name.
  if (is_blank(relation.name)) throw DomainError::validation("Relation name cannot be empty");
  if (is_blank(relation.id)) throw DomainError::validation("Relation ID cannot be empty");
}

}  // namespace brevanto::core
