/*
 * Renders an XAF 3.2 document from a filled XafExport, element by element in the order of the
 * calls. XmlOut buffers the text and tracks the nesting depth, so each open() needs a close() with
 * the same name, and the helpers for addresses, relations and transactions all write through it.
 * write_xaf_32 puts the header and master data first, then asks transactions_of for each journal's
 * transactions and writes each one as it arrives. The closing flush() hands over what is still
 * buffered; without it the end of the document would be missing.
 */
#include "audit_files/writer.h"

#include <system_error>

#include "audit_files/reader.h"
#include "core/error.h"
#include "formats/xml/escape.h"

namespace brevanto::audit_files {
namespace {

using formats::xml::append_xml_escaped;

// Collects the text in a buffer of its own and hands it to the sink in large pieces.
class XmlOut {
 public:
  // The size is checked only before a new line, so the buffer can pass kChunk by what was added
  // since; the spare room keeps that from reallocating in the usual case.
  explicit XmlOut(core::ByteSink& sink) : sink_(sink) { out_.reserve(kChunk + 4096); }

  // The line is indented before the depth grows, and close() lowers the depth before indenting, so
  // both tags of an element stand in the same column.
  void open(std::string_view name) {
    line();
    out_.append("<").append(name).append(">");
    ++depth_;
  }
  void close(std::string_view name) {
    --depth_;
    line();
    out_.append("</").append(name).append(">");
  }
  void text(std::string_view name, std::string_view value) {
    line();
    out_.append("<").append(name).append(">");
    append_xml_escaped(out_, value);
    out_.append("</").append(name).append(">");
  }
  // An absent value writes no element at all, whereas a present but empty one writes an empty
  // element.
  void optional(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  // Neither escapes nor indents, so it suits only text that is already XML.
  void raw(std::string_view text) { out_.append(text); }
  // Takes the whole tag because the root has an attribute, and adds no line break: the XML
  // declaration before it ends with its own. The depth it adds is taken back by
  // close("auditfile").
  void start_root(std::string_view head) {
    out_.append(head);
    ++depth_;
  }
  // A sink that refuses its bytes (a full disk) ends the file: a fault of the server's storage,
  // not of the request.
  void flush() {
    try {
      sink_.write(out_);
    } catch (const std::system_error& e) {
      throw core::DomainError::storage("XML write error: " + e.code().message());
    }
    out_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;

  void line() {
    if (out_.size() >= kChunk) flush();
    // The line break comes before an element, not after it, which is why the document ends without
    // one. An accID stands inside auditfile, company, generalLedger and ledgerAccount: depth 4,
    // eight spaces.
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }
  core::ByteSink& sink_;
  std::string out_;
  int depth_ = 0;
};

std::string_view letter(core::AccountType t) { return t == core::AccountType::Balance ? "B" : "P"; }
std::string_view letter(core::DebitCredit d) { return d == core::DebitCredit::Debit ? "D" : "C"; }
std::string_view letter(core::JournalType t) {
  switch (t) {
    case core::JournalType::Opening: return "O";
    case core::JournalType::Purchase: return "P";
    case core::JournalType::Sales: return "S";
    case core::JournalType::Bank: return "B";
    case core::JournalType::Cash: return "C";
    case core::JournalType::Memorial: return "M";
  }
  // Reached only by a value outside the cases above, which is then written as a memorial journal.
  return "M";
}

// A country is a code of two letters in the format: an address without one leaves it out.
void write_country(XmlOut& x, std::string_view name, const std::string& country) {
  if (!country.empty()) x.text(name, country);
}

void write_address(XmlOut& x, std::string_view name, const core::Address& a) {
  x.open(name);
  x.text("streetname", a.street);
  x.text("city", a.city);
  x.text("postalCode", a.postal_code);
  write_country(x, "country", a.country);
  x.close(name);
}

void write_relation(XmlOut& x, const core::Relation& r) {
  x.open("customerSupplier");
  x.text("custSupID", r.id);
  x.text("custSupName", r.name);
  // contact, telephone and taxRegIdent are written even when unknown, as empty elements; the
  // fields passed to optional() are left out instead.
  x.text("contact", r.contact.value_or(""));
  x.text("telephone", r.telephone.value_or(""));
  x.optional("fax", r.fax);
  x.optional("eMail", r.email);
  x.optional("website", r.website);
  x.optional("commerceNr", r.commerce_nr);
  write_country(x, "taxRegistrationCountry", r.tax_registration_country);
  x.text("taxRegIdent", r.tax_ident.value_or(""));
  write_address(x, "streetAddress", r.street_address);
  if (r.postal_address) write_address(x, "postalAddress", *r.postal_address);
  for (const core::BankAccount& b : r.bank_accounts) {
    x.open("bankAccount");
    x.text("bankAccNr", b.account_nr);
    x.text("bankIdCd", b.bank_id.value_or(""));
    x.close("bankAccount");
  }
  x.close("customerSupplier");
}

void write_transaction(XmlOut& x, const core::Transaction& t) {
  x.open("transaction");
  x.text("nr", std::to_string(t.id));
  x.text("desc", t.description);
  x.text("periodNumber", std::to_string(t.period_number));
  x.text("trDt", t.date.to_string());
  for (const core::TransactionLine& l : t.lines) {
    x.open("trLine");
    x.text("nr", std::to_string(l.line_nr));
    x.text("accID", l.account_id);
    x.text("docRef", l.doc_ref.value_or(""));
    x.text("effDate", l.effective_date.to_string());
    x.text("desc", l.description);
    // The sign of the amount is kept as stored and the side goes separately into amntTp, so a
    // negative credit stays a credit.
    x.text("amnt", file_amount(l).to_string());
    x.text("amntTp", letter(l.debit_credit));
    x.optional("custSupID", l.relation_id);
    x.optional("invRef", l.invoice_ref);
    x.close("trLine");
  }
  x.close("transaction");
}

}  // namespace

const core::Decimal& file_amount(const core::TransactionLine& line) {
  // Returns a reference into the line, so the line must outlive its use. Presence decides, not
  // value: a base amount of zero is still taken over the line's own amount.
  return line.base_amount ? *line.base_amount : line.amount;
}

void write_xaf_32(core::ByteSink& sink, const XafExport& data, const JournalTransactions& transactions_of) {
  XmlOut x(sink);
  x.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // The namespace goes in unescaped, from the same constant the reader looks for before it accepts
  // a file.
  x.start_root("<auditfile xmlns=\"" + std::string(kXafNamespace) + "\">");
  x.open("header");
  x.text("fiscalYear", std::to_string(data.fiscal_year));
  x.text("startDate", data.start_date.to_string());
  x.text("endDate", data.end_date.to_string());
  x.text("curCode", data.currency_code);
  x.text("dateCreated", data.date_created.to_string());
  x.text("softwareDesc", data.software_desc);
  x.text("softwareVersion", data.software_version);
  x.close("header");

  x.open("company");
  x.text("companyIdent", data.company_ident);
  x.text("companyName", data.company_name);
  x.text("taxRegistrationCountry", data.tax_registration_country);
  x.text("taxRegIdent", data.tax_reg_ident);
  write_address(x, "streetAddress", data.address);

  // customersSuppliers, vatCodes and periods are written even when their lists are empty, unlike
  // generalLedger.
  x.open("customersSuppliers");
  for (const core::Relation& r : data.relations) write_relation(x, r);
  x.close("customersSuppliers");

  // The format's ledger holds at least one account: a chart without any leaves it out.
  if (!data.ledger_accounts.empty()) {
    x.open("generalLedger");
    for (const core::LedgerAccount& a : data.ledger_accounts) {
      x.open("ledgerAccount");
      x.text("accID", a.id);
      x.text("accDesc", a.description);
      x.text("accTp", letter(a.account_type));
      x.close("ledgerAccount");
    }
    x.close("generalLedger");
  }

  x.open("vatCodes");
  for (const core::VatCode& v : data.vat_codes) {
    x.open("vatCode");
    x.text("vatID", v.id);
    x.text("vatDesc", v.description);
    x.optional("vatToPayAccID", v.to_pay_account_id);
    x.optional("vatToClaimAccID", v.to_claim_account_id);
    x.close("vatCode");
  }
  x.close("vatCodes");

  x.open("periods");
  for (const core::FiscalPeriod& p : data.periods) {
    x.open("period");
    x.text("periodNumber", std::to_string(p.period_number));
    x.text("periodDesc", p.description);
    x.text("startDatePeriod", p.start_date.to_string());
    x.text("endDatePeriod", p.end_date.to_string());
    x.close("period");
  }
  x.close("periods");

  // linesCount and the totals precede the journals: the gathering summed them beforehand.
  x.open("transactions");
  // These must cover exactly the lines transactions_of hands over below; they cannot be added up
  // here, as this part may have left for the sink before the first line is seen.
  x.text("linesCount", std::to_string(data.totals.lines));
  x.text("totalDebit", data.totals.debit.to_string());
  x.text("totalCredit", data.totals.credit.to_string());
  for (const core::Journal& j : data.journals) {
    x.open("journal");
    x.text("jrnID", j.id);
    x.text("desc", j.description);
    x.text("jrnTp", letter(j.journal_type));
    // The transaction is used only during the callback, so the caller may release or reuse it
    // afterwards. The callback refers to the local x and must not be kept beyond this call.
    transactions_of(j, [&](const core::Transaction& t) { write_transaction(x, t); });
    x.close("journal");
  }
  x.close("transactions");
  x.close("company");
  x.close("auditfile");
  x.flush();
}

}  // namespace brevanto::audit_files
