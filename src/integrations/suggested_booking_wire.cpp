/*
 * Carries a proposal from its stored JSON to the lines of a transaction, and normalises an edited
 * one for storing. stored_suggestion yields an optional, bookable_suggestion refuses it when it is
 * absent or has issues, and suggestion_entry converts what is left. suggestion_entry does not look
 * at the issues itself, so bookable_suggestion has to come first. held_suggestion stands apart: it
 * accepts a proposal with issues and does not check which side a line books.
 */
#include "integrations/suggested_booking_wire.h"

#include "core/error.h"
#include "core/validation.h"

namespace brevanto::integrations {

std::optional<SuggestedBooking> stored_suggestion(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return json::read_stored<SuggestedBooking>(*text);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

// The result refers into the argument, so the optional must outlive it; a reference kept from a
// temporary would dangle.
const SuggestedBooking& bookable_suggestion(const std::optional<SuggestedBooking>& suggestion) {
  if (!suggestion) throw core::DomainError::validation("no valid booking suggestion");
  if (!suggestion->issues.empty()) {
    std::string keys;
    for (const auto& issue : suggestion->issues) {
      if (!keys.empty()) keys += ", ";
      keys += issue;
    }
    throw core::DomainError::validation("suggestion has unresolved issues: " + keys);
  }
  return *suggestion;
}

SuggestionEntry suggestion_entry(const SuggestedBooking& suggestion) {
  auto date = core::try_parse_date(suggestion.date);
  if (!date) throw core::DomainError::validation("invalid date " + suggestion.date);

  SuggestionEntry entry{*date, {}};
  std::int64_t line_nr = 0;
  for (const auto& line : suggestion.lines) {
    // A line books one side. Taking the debit of a two-sided line, or a negative amount
    // as nothing, would book something other than what the proposal shows.
    if (line.debit.is_negative() || line.credit.is_negative()) {
      throw core::DomainError::validation("negative-amount line");
    }
    if (line.debit.is_positive() && line.credit.is_positive()) {
      throw core::DomainError::validation("line with both debit and credit");
    }
    if (line.debit.is_zero() && line.credit.is_zero()) throw core::DomainError::validation("zero-amount line");
    const std::string field = "lines[" + std::to_string(line_nr) + "]";
    const core::Decimal debit_amount = core::book_amount(line.debit, field + ".debit");
    const core::Decimal credit_amount = core::book_amount(line.credit, field + ".credit");

    core::TransactionLine out;
    out.line_nr = ++line_nr;
    out.account_id = line.account_id;
    out.doc_ref = line.matched_transaction_id;
    out.effective_date = *date;
    out.description = line.description;
    const bool debit = debit_amount.is_positive();
    out.amount = debit ? debit_amount : credit_amount;
    out.debit_credit = debit ? core::DebitCredit::Debit : core::DebitCredit::Credit;
    out.relation_id = line.relation_id;
    out.invoice_ref = line.matched_transaction_id;
    entry.lines.push_back(std::move(out));
  }
  return entry;
}

SuggestedBooking held_suggestion(SuggestedBooking suggestion) {
  // An empty date skips core::book_date and stays empty, so a proposal still being edited can be
  // held without one.
  if (!suggestion.date.empty()) suggestion.date = core::book_date(suggestion.date, "suggestion.date").to_string();
  for (std::size_t i = 0; i < suggestion.lines.size(); ++i) {
    SuggestedLine& line = suggestion.lines[i];
    const std::string field = "suggestion.lines[" + std::to_string(i) + "]";
    line.debit = core::book_amount(line.debit, field + ".debit");
    line.credit = core::book_amount(line.credit, field + ".credit");
  }
  return suggestion;
}

}  // namespace brevanto::integrations
