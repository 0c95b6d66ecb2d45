/*
 * Holds the types the anomaly and integrity routes read and write, each with a JsonRecord that
 * ties its members to their JSON names. A dismissal comes in as one flat body. A list goes out
 * nested: the list holds listings, one for each transaction, and a listing holds findings of a
 * variant type. Every finding record starts with a constant type member, by which a reader tells
 * the variants apart. A new member needs a line in both the struct and its record.
 */
#pragma once
// Request bodies and replies of the anomaly routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "anomalies/integrity.h"
#include "anomalies/scan.h"
#include "json/record.h"
#include "storage/account_totals.h"

namespace brevanto::anomalies {

using OptText = std::optional<std::string>;

// The texts of kAnomalyKindNames, which a dismissal takes; read as text and judged by
// require_anomaly_kind.
enum class AnomalyKind {};

struct AnomalyDismissBody {  // POST /anomalies/dismiss
  // Optional here, while dismiss_anomaly takes a plain string, so a company has to be settled
  // between reading the body and that call.
  OptText company_id;
  std::int64_t transaction_id = 0;
  // Compared exactly: "Amount_Outlier" or a name with a trailing space is not a kind.
  std::string anomaly_type;

  friend bool operator==(const AnomalyDismissBody&, const AnomalyDismissBody&) = default;
};

// The replies.

// The findings as the anomaly list shows them, each of its type (the kind name in "type"),
// decimals as text keeping their scale; a relation's name is empty when the names lack it.
struct ShownAmountOutlier {
  std::string account_id;
  std::string account_description;
  core::Decimal amount;
  core::Decimal typical_low;
  core::Decimal typical_high;
};
struct ShownAccountVatCombo {
  std::string account_id;
  std::string account_description;
  // Display texts, either "<id> — <description>" or the bare id, so an entry must not be used as
  // an account id.
  std::vector<std::string> vat_accounts;
  std::vector<std::string> usual_vat_accounts;
};
struct ShownDuplicateInvoice {
  std::string relation_id;
  std::string relation_name;
  std::string invoice_ref;
  std::int64_t other_transaction_id = 0;
};
struct ShownPossibleDuplicate {
  std::string relation_id;
  std::string relation_name;
  core::Decimal amount;
  std::int64_t other_transaction_id = 0;
  std::int64_t days_apart = 0;
};
using ShownFinding =
    std::variant<ShownAmountOutlier, ShownAccountVatCombo, ShownDuplicateInvoice, ShownPossibleDuplicate>;

// One transaction with its findings, so that several findings share one date and description.
struct AnomalyListing {
  std::int64_t transaction_id = 0;
  core::Date date;
  std::string description;
  std::string journal_id;
  std::vector<ShownFinding> anomalies;
};

struct AnomalyList {  // GET /anomalies
  std::vector<AnomalyListing> items;
  // Set once by anomaly_list from the number of groups; code that adds or removes items afterwards
  // must set it again.
  std::int64_t total = 0;  // of the items
};
// The list of the groups, the relations named as the names say.
AnomalyList anomaly_list(const std::vector<AnomalyGroup>& groups, const RelationNames& names);

struct LedgerChecked {  // POST /integrity/check-now
  std::string company_id;
  // The sign tells the heavier side: debit 100.00 against credit 99.50 gives 0.50, the reverse
  // gives -0.50.
  core::Decimal off_amount;  // debit minus credit
  // Starts as true and is not derived from off_amount here, so whoever fills the record must set
  // the two together.
  bool balanced = true;
  // Stands apart from balanced: kept totals can differ from the lines while debit still equals
  // credit.
  std::vector<storage::KeptTotalDifference> totals_differences;
};

}  // namespace brevanto::anomalies

namespace brevanto::json {

// Supplies the texts that describe anomaly_type, taken from kAnomalyKindNames so that they follow
// a renaming there. The enum itself needs no enumerators, because the member stays a string.
template <>
struct JsonEnum<anomalies::AnomalyKind> {
  static constexpr const auto& kKinds = anomalies::kAnomalyKindNames;
  // The entries are picked by index, so a fifth kind would not join by itself; the assertion below
  // then compares 4 with 5 and stops the build until it is added.
  static constexpr std::string_view texts[] = {kKinds[0], kKinds[1], kKinds[2], kKinds[3]};
  static_assert(std::size(texts) == kKinds.size());
};

template <>
struct JsonRecord<anomalies::AnomalyDismissBody> {
  using T = anomalies::AnomalyDismissBody;
  static constexpr std::string_view name = "DismissBody";
  static constexpr std::string_view component = "AnomalyDismissBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::transaction_id>("transaction_id"),
      documented_as<anomalies::AnomalyKind>(field<&T::anomaly_type>("anomaly_type")),
  };
};

// One difference the integrity check found between the kept account totals and the lines.
template <>
struct JsonRecord<storage::KeptTotalDifference> {
  using T = storage::KeptTotalDifference;
  static constexpr std::string_view name = "KeptTotalDifference";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),   field<&T::fiscal_year>("fiscal_year"),
      field<&T::period_number>("period_number"), field<&T::posted>("posted"),
      field<&T::kept>("kept"),               field<&T::lines>("lines"),
  };
};

template <>
struct JsonRecord<anomalies::ShownAmountOutlier> {
  using T = anomalies::ShownAmountOutlier;
  static constexpr std::string_view name = "AmountOutlier";
  static constexpr MemberDesc members[] = {
      constant<"amount_outlier">("type"),
      written<&T::account_id>("account_id"),
      written<&T::account_description>("account_description"),
      written<&T::amount>("amount"),
      written<&T::typical_low>("typical_low"),
      written<&T::typical_high>("typical_high"),
  };
};

template <>
struct JsonRecord<anomalies::ShownAccountVatCombo> {
  using T = anomalies::ShownAccountVatCombo;
  static constexpr std::string_view name = "AccountVatCombo";
  static constexpr MemberDesc members[] = {
      constant<"account_vat_combo">("type"),
      written<&T::account_id>("account_id"),
      written<&T::account_description>("account_description"),
      written<&T::vat_accounts>("vat_accounts"),
      written<&T::usual_vat_accounts>("usual_vat_accounts"),
  };
};

template <>
struct JsonRecord<anomalies::ShownDuplicateInvoice> {
  using T = anomalies::ShownDuplicateInvoice;
  static constexpr std::string_view name = "DuplicateInvoice";
  static constexpr MemberDesc members[] = {
      constant<"duplicate_invoice">("type"),
      written<&T::relation_id>("relation_id"),
      written<&T::relation_name>("relation_name"),
      written<&T::invoice_ref>("invoice_ref"),
      written<&T::other_transaction_id>("other_transaction_id"),
  };
};

template <>
struct JsonRecord<anomalies::ShownPossibleDuplicate> {
  using T = anomalies::ShownPossibleDuplicate;
  static constexpr std::string_view name = "PossibleDuplicate";
  static constexpr MemberDesc members[] = {
      constant<"possible_duplicate">("type"),
      written<&T::relation_id>("relation_id"),
      written<&T::relation_name>("relation_name"),
      written<&T::amount>("amount"),
      written<&T::other_transaction_id>("other_transaction_id"),
      written<&T::days_apart>("days_apart"),
  };
};

// The records of the four finding types stand above this one, since a specialisation must be
// declared before the first use that would instantiate it. For the same reason this record
// precedes that of AnomalyList.
template <>
struct JsonRecord<anomalies::AnomalyListing> {
  using T = anomalies::AnomalyListing;
  static constexpr std::string_view name = "AnomalyListing";
  static constexpr MemberDesc members[] = {
      written<&T::transaction_id>("transaction_id"),
      written<&T::date>("date"),
      written<&T::description>("description"),
      written<&T::journal_id>("journal_id"),
      written<&T::anomalies>("anomalies"),
  };
};

template <>
struct JsonRecord<anomalies::AnomalyList> {
  using T = anomalies::AnomalyList;
  static constexpr std::string_view name = "AnomalyList";
  static constexpr MemberDesc members[] = {written<&T::items>("items"), written<&T::total>("total")};
};

// The type comes from anomalies/integrity.h; a member added there needs a line here to be
// described.
template <>
struct JsonRecord<anomalies::IntegrityStatus> {
  using T = anomalies::IntegrityStatus;
  static constexpr std::string_view name = "IntegrityStatus";
  static constexpr MemberDesc members[] = {
      written<&T::company_id>("company_id"),
      written<&T::last_check>("last_check"),
      written<&T::off_amount>("off_amount"),
      written<&T::balanced>("balanced"),
  };
};

// Shares company, amount and balanced with IntegrityStatus, but carries the differences of the
// totals in place of last_check.
template <>
struct JsonRecord<anomalies::LedgerChecked> {
  using T = anomalies::LedgerChecked;
  static constexpr std::string_view name = "LedgerChecked";
  static constexpr MemberDesc members[] = {
      written<&T::company_id>("company_id"),
      written<&T::off_amount>("off_amount"),
      written<&T::balanced>("balanced"),
      written<&T::totals_differences>("totals_differences"),
  };
};

}  // namespace brevanto::json
