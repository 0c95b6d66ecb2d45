#pragma once
// The booking an integration proposes for one outside event (a payment, a payout, an
// order, a month of payroll). Stored as JSON text in integration_events.suggested_lines_json,
// replaced by the draft editing request's `suggestion`, and booked by the draft
// confirmation. A proposal with issues is never booked.
//
// Written compactly as {"date":..,"description":..,"lines":[..],"issues":[..]}; a line
// leaves out relation_id and matched_transaction_id when it has none. Amounts are decimal
// strings that keep their scale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/types.h"
#include "json/record.h"

namespace brevanto::integrations {

// The message keys a provider puts into `issues` for what a proposal lacks.
inline constexpr std::string_view kIssueBankAccountMissing = "integrations.draft.issue.bank_account_missing";
inline constexpr std::string_view kIssueBankMollieMissing = "integrations.draft.issue.bank_mollie_missing";
inline constexpr std::string_view kIssueDebtorAccountMissing = "integrations.draft.issue.debtor_account_missing";
inline constexpr std::string_view kIssueBankWebshopMissing = "integrations.draft.issue.bank_webshop_missing";
inline constexpr std::string_view kIssueRevenueMissing = "integrations.draft.issue.revenue_missing";
inline constexpr std::string_view kIssueVatAccountMissing = "integrations.draft.issue.vat_account_missing";

struct SuggestedLine {
  std::string account_id;
  core::Decimal debit;   // zero on a credit line
  core::Decimal credit;  // zero on a debit line
  std::string description;
  std::optional<std::string> relation_id;
  std::optional<std::string> matched_transaction_id;  // the matched document or transaction

  friend bool operator==(const SuggestedLine&, const SuggestedLine&) = default;
};

struct SuggestedBooking {
  std::string date;  // "%Y-%m-%d"; checked when booked
  std::string description;
  std::vector<SuggestedLine> lines;
  std::vector<std::string> issues;  // always present, empty when complete

  friend bool operator==(const SuggestedBooking&, const SuggestedBooking&) = default;
};

// The confirmation's reading of the stored column: nothing for a NULL column or a text
// that cannot be read (the reason is dropped).
std::optional<SuggestedBooking> stored_suggestion(const std::optional<std::string>& text);

// A proposal the confirmation may book, or Validation "no valid booking suggestion" /
// "suggestion has unresolved issues: " + the issue keys joined with ", ".
const SuggestedBooking& bookable_suggestion(const std::optional<SuggestedBooking>& suggestion);

// The booking date and the transaction lines of a proposal, each line dated with it,
// numbered from 1 in list order: a debit when `debit` is above zero, a credit when
// `credit` is; matched_transaction_id becomes the document and the invoice reference.
// Throws Validation "invalid date <text>", "zero-amount line", "negative-amount line"
// or "line with both debit and credit", so no amount of a proposal is ever dropped, and what
// core::book_amount refuses, naming "lines[<index>].debit" or ".credit"; the lines carry the
// amounts in cents.
struct SuggestionEntry {
  core::Date date;
  std::vector<core::TransactionLine> lines;
};
SuggestionEntry suggestion_entry(const SuggestedBooking& suggestion);

// A proposal as the draft editing request stores it: its date, when it has one, read by
// core::book_date and written as Date::to_string writes it, and its amounts in cents
// (core::book_amount); the refusals name "suggestion.date" and "suggestion.lines[<index>].debit"
// or ".credit".
SuggestedBooking held_suggestion(SuggestedBooking suggestion);

}  // namespace brevanto::integrations

namespace brevanto::json {

template <>
struct JsonRecord<integrations::SuggestedLine> {
  using T = integrations::SuggestedLine;
  static constexpr std::string_view name = "SuggestedLine";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::debit>("debit"),
      field<&T::credit>("credit"),
      field<&T::description>("description"),
      field<&T::relation_id>("relation_id", kOmitWhenAbsent),
      field<&T::matched_transaction_id>("matched_transaction_id", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<integrations::SuggestedBooking> {
  using T = integrations::SuggestedBooking;
  static constexpr std::string_view name = "SuggestedBooking";
  static constexpr MemberDesc members[] = {
      // Empty while the proposal has no date; read by core::book_date when it is saved.
      documented_as<core::Date>(field<&T::date>("date")),
      field<&T::description>("description"),
      field<&T::lines>("lines"),
      field<&T::issues>("issues"),
  };
};

}  // namespace brevanto::json
