#include "einvoice/purchase.h"

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "einvoice/store.h"
#include "formats/ubl/reader.h"
#include "formats/ubl/wire.h"

namespace brevanto::einvoice {
namespace {

using Json = nlohmann::ordered_json;
using formats::ubl::UblInvoice;

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json date_or_null(const std::optional<core::Date>& date) { return date ? Json(date->to_string()) : Json(nullptr); }

Json extracted(const UblInvoice& inv) {
  Json out;
  out["invoice_id"] = inv.invoice_id;
  out["is_credit_note"] = inv.is_credit_note;
  out["issue_date"] = date_or_null(inv.issue_date);
  out["due_date"] = date_or_null(inv.due_date);
  out["currency"] = inv.currency;
  out["supplier_name"] = inv.supplier_name;
  out["supplier_vat_id"] = text_or_null(inv.supplier_vat_id);
  out["supplier_reg_number"] = text_or_null(inv.supplier_reg_number);
  out["buyer_reference"] = text_or_null(inv.buyer_reference);
  out["payable_amount"] = inv.payable_amount.to_string();
  out["tax_exclusive_amount"] = inv.tax_exclusive_amount.to_string();
  out["tax_amount"] = inv.tax_amount.to_string();
  out["note"] = text_or_null(inv.note);
  out["lines"] = formats::ubl::ubl_lines_to_json(inv.lines);
  return out;
}

std::optional<RelationMatch> find_supplier(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const UblInvoice& inv) {
  if (inv.supplier_vat_id) {
    if (auto found = relation_by_tax_ident(storage, company_id, *inv.supplier_vat_id)) return found;
  }
  return relation_by_name(storage, company_id, inv.supplier_name);
}

Json draft_line(std::int64_t nr, const std::string& account, const std::string& description,
                const core::Decimal& amount, bool debit) {
  Json line;
  line["line_nr"] = nr;
  line["account_id"] = account;
  line["description"] = description;
  line["amount"] = amount.to_string();
  line["debit_credit"] = debit ? "Debit" : "Credit";
  return line;
}

Json draft(const storage::SqliteStorage& storage, const std::string& company_id, const UblInvoice& inv,
           const std::optional<RelationMatch>& relation) {
  const std::string debit_account = storage::get_setting(storage, company_id, "default_debit_account", "44999");
  const std::string vat_account = storage::get_setting(storage, company_id, "default_vat_input_account", "15030");
  const std::string creditor_account = storage::get_setting(storage, company_id, "default_creditor_account", "16000");
  const bool expense_debit = !inv.is_credit_note;  // a credit note takes the expense back

  Json lines = Json::array();
  std::int64_t nr = 0;
  for (const formats::ubl::UblInvoiceLine& l : inv.lines) {
    Json line = draft_line(++nr, debit_account, l.description, l.net_amount, expense_debit);
    line["vat_percent"] = l.vat_percent ? Json(l.vat_percent->to_string()) : Json(nullptr);
    lines.push_back(std::move(line));
  }
  if (inv.tax_amount.is_positive()) {
    lines.push_back(draft_line(++nr, vat_account, "BTW voorbelasting", inv.tax_amount, expense_debit));
  }
  Json creditor =
      draft_line(++nr, creditor_account, "Crediteur: " + inv.supplier_name, inv.payable_amount, !expense_debit);
  creditor["relation_id"] = relation ? Json(relation->id) : Json(nullptr);
  creditor["invoice_ref"] = inv.invoice_id;
  lines.push_back(std::move(creditor));

  Json out;
  out["journal_id_suggestion"] = storage::get_setting(storage, company_id, "purchase_journal", "INK");
  out["description"] = std::string(inv.is_credit_note ? "Creditnota" : "Factuur") + ": " + inv.supplier_name +
                       " \u2014 " + inv.invoice_id;
  out["date"] = date_or_null(inv.issue_date);
  out["due_date"] = date_or_null(inv.due_date);
  out["lines"] = std::move(lines);
  return out;
}

}  // namespace

nlohmann::ordered_json propose_purchase(const storage::SqliteStorage& storage, const std::string& company_id,
                                        const std::optional<std::string>& filename, const std::string& text) {
  UblInvoice inv;
  try {
    inv = formats::ubl::read_ubl_invoice(text);
  } catch (const formats::ubl::UblReadError& e) {
    throw core::DomainError::validation(std::string("error.peppol.parse|") + e.what());
  }
  const std::optional<RelationMatch> relation = find_supplier(storage, company_id, inv);

  Json out;
  out["filename"] = text_or_null(filename);
  out["document_type"] = inv.is_credit_note ? "credit_note" : "invoice";
  out["extracted"] = extracted(inv);
  if (relation) {
    out["matched_relation"] = {{"id", relation->id}, {"name", relation->name}};
    out["new_relation_suggestion"] = nullptr;
  } else {
    out["matched_relation"] = nullptr;
    Json suggestion;
    suggestion["name"] = inv.supplier_name;
    suggestion["vat_number"] = text_or_null(inv.supplier_vat_id);
    suggestion["coc_number"] = text_or_null(inv.supplier_reg_number);
    suggestion["kind"] = "creditor";
    out["new_relation_suggestion"] = std::move(suggestion);
  }
  out["attachments"] = formats::ubl::ubl_attachments_to_json(inv.attachments);
  out["draft"] = draft(storage, company_id, inv, relation);
  out["raw_xml"] = text;
  return out;
}

}  // namespace brevanto::einvoice
