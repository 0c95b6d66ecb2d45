/*
 * Turns the groups of a scan into the list the reply is written from. Each group's own fields are
 * copied, and each finding is visited by its variant type and rebuilt as the matching shown type.
 * The overloads of shown choose the source of the name: the account kinds take the description
 * stored with the finding, the duplicate kinds look the relation up in the names passed in. Groups
 * and findings keep their order.
 */
#include "anomalies/wire.h"

namespace brevanto::anomalies {
namespace {

// The constants of the shown findings' types are the kind names.
static_assert(kAnomalyKindNames[0] == "amount_outlier" && kAnomalyKindNames[1] == "account_vat_combo" &&
              kAnomalyKindNames[2] == "duplicate_invoice" && kAnomalyKindNames[3] == "possible_duplicate");

const std::string& name_in(const RelationNames& names, const std::string& relation_id) {
  static const std::string none;
  const auto found = names.find(relation_id);
  return found == names.end() ? none : found->second;
}

ShownFinding shown(const ShownAnomaly& a, const RelationNames&, const AmountOutlier& d) {
  return ShownAmountOutlier{d.account_id, a.account_description, d.amount, d.typical_low, d.typical_high};
}

ShownFinding shown(const ShownAnomaly& a, const RelationNames&, const AccountVatCombo& d) {
  return ShownAccountVatCombo{d.account_id, a.account_description, d.vat_accounts, d.usual_vat_accounts};
}

// a.relation_name is not read: the name comes from the map, so the same groups can be listed again
// after a relation was renamed.
ShownFinding shown(const ShownAnomaly&, const RelationNames& names, const DuplicateInvoice& d) {
  return ShownDuplicateInvoice{d.relation_id, name_in(names, d.relation_id), d.invoice_ref, d.other_transaction_id};
}

ShownFinding shown(const ShownAnomaly&, const RelationNames& names, const PossibleDuplicate& d) {
  return ShownPossibleDuplicate{d.relation_id, name_in(names, d.relation_id), d.amount, d.other_transaction_id,
                                d.days_apart};
}

}  // namespace

// total counts groups, not findings: two groups with five findings between them give 2.
AnomalyList anomaly_list(const std::vector<AnomalyGroup>& groups, const RelationNames& names) {
  AnomalyList list{{}, static_cast<std::int64_t>(groups.size())};
  list.items.reserve(groups.size());
  for (const AnomalyGroup& group : groups) {
    AnomalyListing& listing = list.items.emplace_back(
        AnomalyListing{group.transaction_id, group.date, group.description, group.journal_id, {}});
    for (const ShownAnomaly& a : group.anomalies) {
      // A finding type without a fitting shown overload stops the build here.
      listing.anomalies.push_back(
          std::visit([&](const auto& detail) { return shown(a, names, detail); }, a.finding.detail));
    }
  }
  return list;
}

}  // namespace brevanto::anomalies
