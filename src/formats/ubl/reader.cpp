/*
 * Turns a UBL document into a flat UblInvoice in one forward pass. walk pulls nodes from the
 * cursor and hands tags and character data to Walk, which keeps a stack of open element names and
 * writes straight into the result. Where a text lands depends on what is open: attachment first,
 * then line, allowance or charge, and tax subtotal, and only then the invoice's own fields. Those
 * parts are collected in optionals that start opens and that are moved into the result when
 * complete. read_ubl_invoice wraps the pass, turns XML faults into UblReadError and checks the two
 * required fields last.
 */
#include "formats/ubl/reader.h"

#include "formats/xml/cursor.h"
#include "formats/xml/extent.h"
#include "formats/xml/record.h"

namespace brevanto::formats::ubl {
namespace {

using xml::Cursor;
using xml::NodeKind;
using xml::is_xml_space;

// Returns a narrower view of the same characters, so the result lives no longer than the text
// passed in.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

// Plain notation only: an optional sign, digits, an optional point with digits.
std::optional<core::Decimal> read_decimal(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this test "+-5" would lose its plus and go on to be parsed as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  return core::Decimal::try_parse(text);
}

// For figures that must be right: unreadable text ends the whole read, with the untrimmed text as
// the error's detail. Percentages call read_decimal directly and merely stay absent.
core::Decimal read_amount(const std::string& text) {
  if (std::optional<core::Decimal> value = read_decimal(text)) return *value;
  throw UblReadError(UblReadError::Kind::InvalidNumber, text);
}

// A date that does not read leaves the field absent, also over an earlier date.
std::optional<core::Date> read_date(std::string_view text) { return core::try_parse_date(text); }

bool read_indicator(std::string_view text) {
  text = trim(text);
  // Every other text, "TRUE" included, reads as false.
  return text == "true" || text == "1";
}

// The walk's state: the open elements by local name, the open line, allowance or charge and
// tax subtotal, the pending attachment.
class Walk {
 public:
  explicit Walk(UblInvoice& out) : out_(out) {}

  void start(Cursor& cursor) {
    const std::string_view name = cursor.local_name();
    // An empty stack means this is the root, so a CreditNote element deeper down does not change
    // the document's kind.
    if (name == "CreditNote" && stack_.empty()) out_.is_credit_note = true;
    if (name == "InvoiceLine" || name == "CreditNoteLine") line_.emplace();
    if (name == "EmbeddedDocumentBinaryObject") {
      pending_.emplace();
      for (xml::Attribute& attribute : cursor.attributes()) {
        if (attribute.key == "@filename") pending_->filename = std::move(attribute.value);
        if (attribute.key == "@mimeCode") pending_->mime_code = std::move(attribute.value);
      }
    }
    if (name == "AccountingSupplierParty") ++supplier_depth_;
    // The name is not pushed yet, so size 1 means a child of the root. An AllowanceCharge inside a
    // line sits deeper and opens nothing here.
    if (stack_.size() == 1 && name == "AllowanceCharge") allowance_.emplace();
    if (stack_.size() == 1 && name == "TaxTotal") {
      ++tax_totals_;
      // Forgets the previous total's currency, which would otherwise decide about this one until
      // its own TaxAmount tag is seen.
      tax_total_currency_.reset();
    }
    // The currency is taken at the tag because apply needs it as soon as the amount's text
    // arrives, and the TaxSubtotal test below needs it too. UBL places TaxAmount ahead of the
    // subtotals.
    if (stack_.size() == 2 && name == "TaxAmount" && stack_.back() == "TaxTotal") {
      for (xml::Attribute& attribute : cursor.attributes()) {
        if (attribute.key == "@currencyID") tax_total_currency_ = std::move(attribute.value);
      }
    }
    if (stack_.size() == 2 && name == "TaxSubtotal" && stack_.back() == "TaxTotal" && !in_other_currency()) {
      // The first total that qualifies claims the subtotals for good. If total 1 is in another
      // currency and totals 2 and 3 are in the document's, subtotals_of_ goes from 0 to 2 and the
      // subtotals of total 3 are passed over.
      if (subtotals_of_ == 0) subtotals_of_ = tax_totals_;
      if (subtotals_of_ == tax_totals_) subtotal_.emplace();
    }
    // Pushed last, so that the size tests above count ancestors only. The stack keeps its own copy
    // of the name.
    stack_.emplace_back(name);
    text_.clear();
  }

  void end() {
    text_.clear();
    if (stack_.empty()) return;
    // The element is still on the stack here, so a child of the root is seen at size 2, where
    // start saw it at size 1. The reference is dead after pop_back, which therefore comes last.
    const std::string& name = stack_.back();
    if ((name == "InvoiceLine" || name == "CreditNoteLine") && line_) {
      out_.lines.push_back(std::move(*line_));
      line_.reset();
    }
    if (stack_.size() == 2 && name == "AllowanceCharge" && allowance_) {
      out_.allowance_charges.push_back(std::move(*allowance_));
      allowance_.reset();
    }
    if (name == "TaxSubtotal" && subtotal_) {
      out_.tax_subtotals.push_back(std::move(*subtotal_));
      subtotal_.reset();
    }
    if (name == "EmbeddedDocumentBinaryObject") pending_.reset();  // no content came
    if (name == "AccountingSupplierParty") --supplier_depth_;
    stack_.pop_back();
  }

  // Character data since the last tag: text trimmed, CDATA as it is.
  void text(std::string_view piece, bool cdata) {
    // White space between tags trims to nothing and is dropped, so indentation never reaches
    // apply.
    if (!cdata) piece = trim(piece);
    if (piece.empty()) return;
    // Text can come in several pieces, and apply runs after each one with all of it so far. For a
    // field that is overwritten, "12" followed by a CDATA ".50" stores 12 and then 12.50.
    text_.append(piece);
    if (!stack_.empty()) apply();
  }

  // Also true before the root has been opened; walk tells the two cases apart with its started
  // flag.
  bool finished() const { return stack_.empty(); }

 private:
  void apply() {
    const std::string& element = stack_.back();
    const std::string_view parent = stack_.size() > 1 ? std::string_view(stack_[stack_.size() - 2]) : "";
    const bool supplier = supplier_depth_ > 0;
    // Tested before the open line, allowance and subtotal, so an embedded document is kept
    // wherever it stands.
    if (element == "EmbeddedDocumentBinaryObject") {
      if (pending_) {
        pending_->data_base64 = text_;
        out_.attachments.push_back(std::move(*pending_));
        pending_.reset();
      }
      return;
    }
    // An open line takes every text and returns, so a line's own Note or TaxAmount cannot
    // overwrite the invoice's. The allowance and subtotal branches shield the invoice in the same
    // way.
    if (line_) {
      apply_to_line(*line_, element, parent);
      return;
    }
    if (allowance_) {
      apply_to_allowance(*allowance_, element, parent);
      return;
    }
    if (subtotal_) {
      apply_to_subtotal(*subtotal_, element, parent);
      return;
    }
    const bool own = stack_.size() == 2;  // a child of the root, not of a referenced document
    if (element == "ID" && (parent == "Invoice" || parent == "CreditNote")) {
      out_.invoice_id = text_;
    } else if (element == "IssueDate" && own) {
      out_.issue_date = read_date(text_);
    } else if (element == "DueDate" && own) {
      out_.due_date = read_date(text_);
    } else if (element == "TaxPointDate" && own) {
      out_.tax_point_date = read_date(text_);
    } else if (element == "DocumentCurrencyCode") {
      out_.currency = text_;
    } else if (element == "Note") {
      if (!out_.note) out_.note = text_;
    } else if (element == "BuyerReference") {
      out_.buyer_reference = text_;
    } else if (element == "TaxCurrencyCode") {
      out_.tax_currency = text_;
    } else if (element == "TaxAmount" && parent == "TaxTotal") {
      // The comparison uses the currency read so far, "EUR" until a DocumentCurrencyCode is seen.
      // UBL puts both currency codes ahead of the totals, and this branch relies on that.
      if (!in_other_currency()) {
        // A zero amount does not settle the field: 0.00 followed by 21.00 gives 21.00. Once it is
        // non-zero, later amounts are not parsed at all.
        if (out_.tax_amount.is_zero()) out_.tax_amount = read_amount(text_);
      } else if (tax_total_currency_ == out_.tax_currency) {
        out_.tax_amount_in_tax_currency = read_amount(text_);
      }
    } else if (element == "PayableAmount" && parent == "LegalMonetaryTotal") {
      out_.payable_amount = read_amount(text_);
    } else if (element == "TaxExclusiveAmount" && parent == "LegalMonetaryTotal") {
      out_.tax_exclusive_amount = read_amount(text_);
    } else if (element == "PrepaidAmount" && parent == "LegalMonetaryTotal") {
      out_.prepaid_amount = read_amount(text_);
    } else if (element == "PayableRoundingAmount" && parent == "LegalMonetaryTotal") {
      out_.payable_rounding_amount = read_amount(text_);
    } else if (supplier) {
      apply_to_supplier(element, parent);
    }
  }

  // Whether the open TaxTotal states its amount in a currency other than the document's: the
  // total in the tax currency, which may stand before or after the document's own.
  bool in_other_currency() const {
    // A total that names no currency counts as the document's own.
    return tax_total_currency_ && trim(*tax_total_currency_) != trim(out_.currency);
  }

  void apply_to_supplier(std::string_view element, std::string_view parent) {
    // The trade name and the registered name share one field, and whichever comes first in the
    // document stays.
    if (parent == "PartyName" && element == "Name") {
      if (out_.supplier_name.empty()) out_.supplier_name = text_;
    } else if (parent == "PartyTaxScheme" && element == "CompanyID") {
      if (!out_.supplier_vat_id) out_.supplier_vat_id = text_;
    } else if (parent == "PartyLegalEntity" && element == "RegistrationName") {
      if (out_.supplier_name.empty()) out_.supplier_name = text_;
    } else if (parent == "PartyLegalEntity" && element == "CompanyID") {
      if (!out_.supplier_reg_number) out_.supplier_reg_number = text_;
    }
  }

  void apply_to_allowance(UblAllowanceCharge& a, std::string_view element, std::string_view parent) {
    if (parent == "AllowanceCharge") {
      if (element == "ChargeIndicator") a.is_charge = read_indicator(text_);
      if (element == "Amount") a.amount = read_amount(text_);
      // A worded reason wins over a code in either order: code "95" then "Discount" ends as
      // "Discount", and a code after it is ignored.
      if (element == "AllowanceChargeReason" || (element == "AllowanceChargeReasonCode" && a.reason.empty())) {
        a.reason = text_;
      }
    } else if (parent == "TaxCategory") {
      apply_to_category(a.vat_category, a.vat_percent, element);
    }
  }

  void apply_to_subtotal(UblTaxSubtotal& t, std::string_view element, std::string_view parent) {
    if (parent == "TaxSubtotal") {
      if (element == "TaxableAmount") t.taxable_amount = read_amount(text_);
      if (element == "TaxAmount") t.tax_amount = read_amount(text_);
    } else if (parent == "TaxCategory") {
      apply_to_category(t.vat_category, t.vat_percent, element);
    }
  }

  // Shared by allowances and subtotals. A percentage that does not parse leaves the field empty
  // and is no error.
  void apply_to_category(std::optional<std::string>& category, std::optional<core::Decimal>& percent,
                         std::string_view element) {
    if (element == "ID") category = text_;
    if (element == "Percent") percent = read_decimal(text_);
  }

  void apply_to_line(UblInvoiceLine& line, std::string_view element, std::string_view parent) {
    const bool in_line = parent == "InvoiceLine" || parent == "CreditNoteLine";
    if (parent == "Item" && (element == "Name" || element == "Description")) {
      // Name and Description compete by document order; the later one is ignored.
      if (line.description.empty()) line.description = text_;
    } else if (in_line && element == "ID") {
      line.line_id = text_;
    } else if ((parent == "InvoiceLine" && element == "InvoicedQuantity") ||
               (parent == "CreditNoteLine" && element == "CreditedQuantity")) {
      line.quantity = read_amount(text_);
    } else if (in_line && element == "LineExtensionAmount") {
      line.net_amount = read_amount(text_);
    } else if (parent == "ClassifiedTaxCategory" && element == "Percent") {
      line.vat_percent = read_decimal(text_);
    }
  }

  // Filled while walking, so it is incomplete if the walk throws; the referenced record must
  // outlive the Walk.
  UblInvoice& out_;
  std::vector<std::string> stack_;
  int supplier_depth_ = 0;
  std::string text_;
  std::optional<UblInvoiceLine> line_;
  std::optional<UblAllowanceCharge> allowance_;
  std::optional<UblTaxSubtotal> subtotal_;
  int tax_totals_ = 0;    // the document's TaxTotal elements so far
  int subtotals_of_ = 0;  // the one whose subtotals count, counted from 1
  std::optional<std::string> tax_total_currency_;  // the currencyID of the open TaxTotal's amount
  std::optional<UblAttachment> pending_;
};

// A fault description may quote the document (text before the root, say): an upload of
// megabytes must not come back whole inside the error.
std::string bounded(std::string text) {
  constexpr std::size_t kMaxDescription = 300;
  if (text.size() <= kMaxDescription) return text;
  // Byte cut is the first one dropped, and a continuation byte there means a character would be
  // split. With a three-byte character on bytes 299 to 301, cut moves from 300 to 299 and the
  // character goes as a whole.
  std::size_t cut = kMaxDescription;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
  text.resize(cut);
  return text + "\u2026";
}

std::string display(UblReadError::Kind kind, const std::string& detail) {
  switch (kind) {
    case UblReadError::Kind::Xml: return "XML-parsefout: " + detail;
    case UblReadError::Kind::InvalidNumber: return "Ongeldig getal: " + detail;
    case UblReadError::Kind::MissingField: return "Ontbrekend veld: " + detail;
  }
  // Reached only by a Kind value outside the three enumerators.
  return detail;
}

void walk(std::string_view document, UblInvoice& out) {
  Cursor cursor(document, xml::measure_document(document, "UblInvoice"));
  Walk state(out);
  bool started = false;
  // The stack is empty both before the root and after it, hence the started flag. The loop stops
  // at the root's end tag, so what follows it is not visited.
  while (!started || !state.finished()) {
    cursor.next();
    switch (cursor.kind()) {
      case NodeKind::element:
        // A self-closing element carries nothing the invoice reads; a self-closing root ends
        // the document.
        if (cursor.is_empty_element()) {
          // The record is then still untouched, and read_ubl_invoice reports the missing ID.
          if (!started) return;
          break;
        }
        started = true;
        state.start(cursor);
        break;
      case NodeKind::end_element:
        state.end();
        break;
      case NodeKind::text:
        state.text(cursor.value(), false);
        break;
      case NodeKind::cdata:
        state.text(cursor.value(), true);
        break;
      case NodeKind::skipped:
        break;
    }
  }
}

}  // namespace

// The base class is initialised before the members, so display reads detail before it is moved
// from.
UblReadError::UblReadError(Kind kind, std::string detail)
    : std::runtime_error(display(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

UblInvoice read_ubl_invoice(std::string_view document) {
  UblInvoice out;
  try {
    walk(document, out);
  } catch (const xml::XmlError& e) {
    throw UblReadError(UblReadError::Kind::Xml, bounded(e.what()));
  }
  // Checked in this order, so a document that lacks both is reported for its ID.
  if (out.invoice_id.empty()) throw UblReadError(UblReadError::Kind::MissingField, "ID");
  if (out.supplier_name.empty()) {
    throw UblReadError(UblReadError::Kind::MissingField, "AccountingSupplierParty/Party/PartyName");
  }
  return out;
}

}  // namespace brevanto::formats::ubl
