#pragma once
// Which booking a received payment pays (normally a sales invoice), or at least which relation
// paid. Five steps, the first that finds something wins:
//   1. metadata "invoice_id" (a text holding a 64-bit integer) names a booking   high
//   2. metadata "relation_id" (a text) names a relation                          high
//   3. an invoice number in the description is a line's invoice or document ref  high
//   4. one open debtor item within 14 days of the payment with a debit line of the amount
//                                                                                 medium
//      (two to ten of them: no booking, confidence low, the count as detail)
//   5. nothing                                                                   none
// Amounts of step 4 match when they differ by less than 0.005, compared as exact decimals
// (10.004 against 10.00 matches, 10.005 does not); SQL only pre-selects the candidates. A
// candidate of step 4 is a debit line on a debtor account (ledger/relation_accounts.h) whose
// item (account, relation and invoice reference, as the open items group them) is still open
// for at least the payment, in a booking that no payment draft made: a cash sale, a paid
// invoice or an earlier payment is never taken for the invoice a payment settles.
// The matcher only reads and never fails: a step whose query fails finds nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "json/record.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations::providers {

enum class MatchConfidence { High, Medium, Low, None };
std::string_view confidence_text(MatchConfidence confidence);  // "high", "medium", "low", "none"

struct MatchReason {
  std::string i18n_key;
  std::optional<std::string> detail;  // written as null when absent

  friend bool operator==(const MatchReason&, const MatchReason&) = default;
};

struct PaymentMatch {
  std::vector<MatchReason> reasons;           // always exactly one
  std::optional<std::string> transaction_id;  // the matched booking's id as decimal text
  std::optional<std::string> relation_id;
  MatchConfidence confidence = MatchConfidence::None;
  // The debtor account of the matched booking's invoice (its first debit line on one); none
  // without a matched booking or when it has no such line.
  std::optional<std::string> account_id;

  static PaymentMatch no_match();
  friend bool operator==(const PaymentMatch&, const PaymentMatch&) = default;
};

struct PaymentMatchInput {
  std::string description;
  core::Decimal amount;                          // gross, in whole currency units
  const nlohmann::ordered_json* metadata = nullptr;  // only an object is looked into
  std::optional<std::string> date;               // a date or timestamp; its first ten characters count
};

PaymentMatch match_payment(const storage::SqliteStorage& storage, const std::string& company_id,
                           const PaymentMatchInput& input);

// The first invoice-number token of a text: up to four ASCII letters, optionally "-", "/" or
// "_", then a run of digits, "-" and "/" holding at least three digits, 24 characters at most.
// 'INV-2024-001 betaald' -> 'INV-2024-001'; 'Order 12' -> nothing.
std::optional<std::string> extract_invoice_number(std::string_view text);

// The compact JSON array stored in match_reasons_json.
std::string serialize_match_reasons(const std::vector<MatchReason>& reasons);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements payment_matching_statements();

}  // namespace brevanto::integrations::providers

namespace brevanto::json {

template <>
struct JsonRecord<integrations::providers::MatchReason> {
  using T = integrations::providers::MatchReason;
  static constexpr std::string_view name = "MatchReason";
  static constexpr MemberDesc members[] = {field<&T::i18n_key>("i18n_key"), field<&T::detail>("detail")};
};

}  // namespace brevanto::json
