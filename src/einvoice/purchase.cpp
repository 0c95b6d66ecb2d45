#include "einvoice/purchase.h"

#include "core/error.h"
#include "core/validation.h"
#include "currency/base_currency.h"
#include "einvoice/store.h"
#include "formats/ubl/reader.h"
#include "ledger/account_settings.h"
#include "vat/store.h"

namespace brevanto::einvoice {
namespace {

using formats::ubl::UblInvoice;

std::optional<RelationMatch> find_supplier(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const UblInvoice& inv) {
  if (inv.supplier_vat_id) {
    if (auto found = relation_by_tax_ident(storage, company_id, *inv.supplier_vat_id)) return found;
  }
  return relation_by_name(storage, company_id, inv.supplier_name);
}

DraftLine draft_line(std::int64_t nr, const std::string& account, const std::string& description,
                     const core::Decimal& amount, bool debit) {
  DraftLine line;
  line.line_nr = nr;
  line.account_id = account;
  line.description = description;
  // The books keep no negative amounts: a negative one stands on the other side.
  line.amount = amount.abs();
  line.debit_credit = debit != amount.is_negative() ? core::DebitCredit::Debit : core::DebitCredit::Credit;
  return line;
}

// The company's VAT code to claim at this rate, one that is for purchases alone before one
// that also pays (reverse charge); lowest id first.
std::optional<core::VatCode> claim_code(const std::vector<core::VatCode>& codes,
                                        const std::optional<core::Decimal>& percent) {
  std::optional<core::VatCode> found;
  for (const core::VatCode& code : codes) {
    if (!code.to_claim_account_id || code.rate != percent.value_or(core::Decimal())) continue;
    if (!found || (found->to_pay_account_id && !code.to_pay_account_id)) found = code;
    if (!found->to_pay_account_id) break;
  }
  return found;
}

// A VAT line of the draft: its place among the lines and its amount as the document signs it.
struct VatLine {
  std::size_t at;
  core::Decimal amount;
};

// The VAT of an invoice in another currency as the file states it in the books' currency (its
// total in the tax currency), spread over the VAT lines by their signed share of the document's
// VAT, so VAT on both sides keeps each side; the last line takes what rounding leaves, so the
// lines add up to the file's figure.
void set_vat_in_base(std::vector<DraftLine>& lines, const std::vector<VatLine>& vat_lines, const core::Decimal& total) {
  core::Decimal document_total;
  for (const VatLine& v : vat_lines) document_total += v.amount;
  if (document_total.is_zero()) return;
  const core::Decimal target = document_total.is_negative() ? -total.abs() : total.abs();
  core::Decimal given;
  for (std::size_t n = 0; n < vat_lines.size(); ++n) {
    core::Decimal share = target - given;
    if (n + 1 < vat_lines.size()) share = (vat_lines[n].amount * target / document_total).round_dp(2);
    given += share;
    lines[vat_lines[n].at].base_amount = share.abs();
  }
}

// Each draft line's amount as it would be booked, in the decimals of the invoice's currency; a
// line with an amount the books cannot hold is refused: it could not be booked as proposed.
void hold_bookable_amounts(std::vector<DraftLine>& lines, int decimals) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string field = "draft.lines[" + std::to_string(i) + "].amount";
    core::require_amount_in_range(lines[i].amount, field);
    lines[i].amount = core::book_amount_in_decimals(lines[i].amount, field, decimals);
  }
}

// The invoice as a booking: its lines and document allowances and charges on the costs, the
// VAT per subtotal on the account of the company's code at that rate, the prepaid amount and
// the supplier's payable on the creditor account, the rounding on the costs. They sum to zero
// whenever the document's totals add up.
PurchaseDraft draft(const storage::SqliteStorage& storage, const std::string& company_id, const UblInvoice& inv,
                    const std::optional<RelationMatch>& relation) {
  // The fallbacks are the ledger's, which the built-in charts' accounts agree with.
  const auto account = [&](std::string_view key) {
    return ledger::setting_value(storage, company_id, key, ledger::account_setting_fallback(key));
  };
  const std::string debit_account = account("default_debit_account");
  const std::string vat_account = account("default_vat_input_account");
  const std::string creditor_account = account("default_creditor_account");
  const bool expense_debit = !inv.is_credit_note;  // a credit note takes the expense back
  const auto on_supplier = [&](DraftLine line) {
    line.relation_id = relation ? std::optional<std::string>(relation->id) : std::nullopt;
    line.invoice_ref = inv.invoice_id;
    return line;
  };

  std::vector<DraftLine> lines;
  std::vector<VatLine> vat_lines;
  std::int64_t nr = 0;
  for (const formats::ubl::UblInvoiceLine& l : inv.lines) {
    DraftLine line = draft_line(++nr, debit_account, l.description, l.net_amount, expense_debit);
    line.vat_percent = l.vat_percent;
    lines.push_back(std::move(line));
  }
  for (const formats::ubl::UblAllowanceCharge& a : inv.allowance_charges) {
    const std::string description = a.reason.empty() ? (a.is_charge ? "Toeslag" : "Korting") : a.reason;
    DraftLine line = draft_line(++nr, debit_account, description, a.amount, expense_debit == a.is_charge);
    line.vat_percent = a.vat_percent;
    line.vat_category = a.vat_category;
    lines.push_back(std::move(line));
  }
  const std::vector<core::VatCode> codes = inv.tax_subtotals.empty() ? std::vector<core::VatCode>{}
                                                                       : vat::list_codes(storage, company_id);
  for (const formats::ubl::UblTaxSubtotal& t : inv.tax_subtotals) {
    if (t.tax_amount.is_zero()) continue;  // nothing to claim at this rate
    const std::optional<core::VatCode> code = claim_code(codes, t.vat_percent);
    DraftLine line = draft_line(++nr, code ? *code->to_claim_account_id : vat_account, "BTW voorbelasting",
                                t.tax_amount, expense_debit);
    line.vat_percent = t.vat_percent;
    line.vat_category = t.vat_category;
    line.vat_code_id = code ? std::optional<std::string>(code->id) : std::nullopt;
    vat_lines.push_back({lines.size(), t.tax_amount});
    lines.push_back(std::move(line));
  }
  if (inv.tax_subtotals.empty() && !inv.tax_amount.is_zero()) {
    vat_lines.push_back({lines.size(), inv.tax_amount});
    lines.push_back(draft_line(++nr, vat_account, "BTW voorbelasting", inv.tax_amount, expense_debit));
  }
  if (!inv.payable_rounding_amount.is_zero()) {
    lines.push_back(draft_line(++nr, debit_account, "Afronding", inv.payable_rounding_amount, expense_debit));
  }
  // What was paid before the invoice came: the supplier's account was debited then.
  if (!inv.prepaid_amount.is_zero()) {
    lines.push_back(
        on_supplier(draft_line(++nr, creditor_account, "Vooruitbetaald: " + inv.supplier_name, inv.prepaid_amount,
                               !expense_debit)));
  }
  lines.push_back(on_supplier(
      draft_line(++nr, creditor_account, "Crediteur: " + inv.supplier_name, inv.payable_amount, !expense_debit)));
  hold_bookable_amounts(lines, currency::amount_decimals(storage, inv.currency));
  // Booked in its own currency, the draft is converted at the stored rate of its date.
  const std::string base = currency::base_currency(storage);
  if (inv.currency != base && inv.tax_currency == base && inv.tax_amount_in_tax_currency) {
    set_vat_in_base(lines, vat_lines, core::book_amount(*inv.tax_amount_in_tax_currency, "TaxTotal/TaxAmount"));
  }

  return PurchaseDraft{storage::get_setting(storage, company_id, "purchase_journal", "INK"),
                       std::string(inv.is_credit_note ? "Creditnota" : "Factuur") + ": " + inv.supplier_name +
                           " \u2014 " + inv.invoice_id,
                       inv.issue_date,
                       inv.due_date,
                       inv.currency,
                       std::move(lines)};
}

}  // namespace

PurchaseProposal propose_purchase(const storage::SqliteStorage& storage, const std::string& company_id,
                                  const std::optional<std::string>& filename, const std::string& text) {
  UblInvoice inv;
  try {
    inv = formats::ubl::read_ubl_invoice(text);
  } catch (const formats::ubl::UblReadError& e) {
    throw core::DomainError::validation(std::string("error.peppol.parse|") + e.what());
  }
  PurchaseProposal out;
  out.filename = filename;
  out.document_type = inv.is_credit_note ? DocumentType::CreditNote : DocumentType::Invoice;
  out.matched_relation = find_supplier(storage, company_id, inv);
  if (!out.matched_relation) {
    out.new_relation_suggestion = RelationSuggestion{inv.supplier_name, inv.supplier_vat_id, inv.supplier_reg_number};
  }
  out.draft = draft(storage, company_id, inv, out.matched_relation);
  out.attachments = std::move(inv.attachments);  // answered apart: extracted leaves them out
  out.extracted = std::move(inv);
  out.raw_xml = text;
  return out;
}

}  // namespace brevanto::einvoice
