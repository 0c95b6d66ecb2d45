#include "anomalies/wire.h"

#include "json/writer.h"

namespace brevanto::anomalies {
namespace {

void write_strings(json::Writer& w, const std::vector<std::string>& values) {
  w.begin_array();
  for (const std::string& value : values) w.string(value);
  w.end_array();
}

const std::string& name_in(const RelationNames& names, const std::string& relation_id) {
  static const std::string none;
  const auto found = names.find(relation_id);
  return found == names.end() ? none : found->second;
}

void write_members(json::Writer& w, const ShownAnomaly& shown, const RelationNames&, const AmountOutlier& d) {
  w.key("account_id"); w.string(d.account_id);
  w.key("account_description"); w.string(shown.account_description);
  w.key("amount"); w.decimal(d.amount);
  w.key("typical_low"); w.decimal(d.typical_low);
  w.key("typical_high"); w.decimal(d.typical_high);
}

void write_members(json::Writer& w, const ShownAnomaly& shown, const RelationNames&, const AccountVatCombo& d) {
  w.key("account_id"); w.string(d.account_id);
  w.key("account_description"); w.string(shown.account_description);
  w.key("vat_accounts"); write_strings(w, d.vat_accounts);
  w.key("usual_vat_accounts"); write_strings(w, d.usual_vat_accounts);
}

void write_members(json::Writer& w, const ShownAnomaly&, const RelationNames& names, const DuplicateInvoice& d) {
  w.key("relation_id"); w.string(d.relation_id);
  w.key("relation_name"); w.string(name_in(names, d.relation_id));
  w.key("invoice_ref"); w.string(d.invoice_ref);
  w.key("other_transaction_id"); w.integer(d.other_transaction_id);
}

void write_members(json::Writer& w, const ShownAnomaly&, const RelationNames& names, const PossibleDuplicate& d) {
  w.key("relation_id"); w.string(d.relation_id);
  w.key("relation_name"); w.string(name_in(names, d.relation_id));
  w.key("amount"); w.decimal(d.amount);
  w.key("other_transaction_id"); w.integer(d.other_transaction_id);
  w.key("days_apart"); w.integer(d.days_apart);
}

}  // namespace

std::string anomaly_list_json(const std::vector<AnomalyGroup>& groups, const RelationNames& names) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const AnomalyGroup& group : groups) {
    w.begin_object();
    w.key("transaction_id"); w.integer(group.transaction_id);
    w.key("date"); w.string(group.date);
    w.key("description"); w.string(group.description);
    w.key("journal_id"); w.string(group.journal_id);
    w.key("anomalies");
    w.begin_array();
    for (const ShownAnomaly& shown : group.anomalies) {
      w.begin_object();
      w.key("type"); w.string(shown.finding.kind_name());
      std::visit([&](const auto& detail) { write_members(w, shown, names, detail); }, shown.finding.detail);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("total"); w.integer(static_cast<std::int64_t>(groups.size()));
  w.end_object();
  return w.take();
}

}  // namespace brevanto::anomalies
