#include "core/validation.h"

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::core {

void require_amount_in_range(const Decimal& amount, std::string_view field) {
  if (amount.abs() <= Decimal(kMaxAmount)) return;
  throw DomainError::validation("error.amount.too_large|field=" + std::string(field) +
                                "&max=" + std::to_string(kMaxAmount));
}

void validate_transaction(const Transaction& tx, Balance balance) {
  if (tx.lines.empty()) throw DomainError::validation("Transaction must have at least one line");
  Decimal debit, credit;
  // List order, not line_nr order: the first failing line as given is the one reported.
  for (std::size_t i = 0; i < tx.lines.size(); ++i) {
    const TransactionLine& line = tx.lines[i];
    const std::string field = "lines[" + std::to_string(i) + "]";
    require_amount_in_range(line.amount, field + ".amount");
    if (line.base_amount) require_amount_in_range(*line.base_amount, field + ".base_amount");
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
  if (balance == Balance::required && debit != credit) throw DomainError::not_balanced(debit, credit);
}

void validate_relation(const Relation& relation) {
  if (is_blank(relation.name)) throw DomainError::validation("Relation name cannot be empty");
  if (is_blank(relation.id)) throw DomainError::validation("Relation ID cannot be empty");
}

}  // namespace brevanto::core
