#include "core/validation.h"

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::core {

void validate_transaction(const Transaction& tx, Balance balance) {
  if (tx.lines.empty()) throw DomainError::validation("Transaction must have at least one line");
  Decimal debit, credit;
  // List order, not line_nr order: the first failing line as given is the one reported.
  for (const TransactionLine& line : tx.lines) {
    const std::string nr = std::to_string(line.line_nr);
    if (line.amount.is_negative()) {
      throw DomainError::validation("Line " + nr + " has negative amount " + line.amount.to_string());
    }
    if (is_blank(line.account_id)) throw DomainError::validation("Line " + nr + " has empty account_id");
    // Balances total base amounts: a negative one would silently turn a line's side around.
    if (line.base_amount && line.base_amount->is_negative()) {
      throw DomainError::validation("Line " + nr + " has negative base_amount " + line.base_amount->to_string());
    }
    Decimal& total = line.debit_credit == DebitCredit::Credit ? credit : debit;
    const auto sum = Decimal::checked_add(total, line.amount);
    // Amounts near the top of the decimal range must be refused, not overflow.
    if (!sum) throw DomainError::validation("Transaction totals exceed the supported amount range");
    total = *sum;
  }
  if (balance == Balance::required && debit != credit) throw DomainError::not_balanced(debit, credit);
}

void validate_relation(const Relation& relation) {
  if (is_blank(relation.name)) throw DomainError::validation("Relation name cannot be empty");
  if (is_blank(relation.id)) throw DomainError::validation("Relation ID cannot be empty");
}

}  // namespace brevanto::core
