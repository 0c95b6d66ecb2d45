// The XAF 3.2 reader: the document read into the XAF records, then each record checked and
// converted, in reading order, so the first fault of the file is the one reported.

#include "audit_files/reader.h"
#include "audit_files/values.h"
#include "core/unicode.h"
#include "formats/xml/record.h"

namespace brevanto::audit_files {
namespace {

using namespace detail;
namespace xaf = formats::xaf;

core::Address to_address(const xaf::XafAddress& a) {
  auto text = [](const OptText& t) { return t ? trimmed(*t) : std::string(); };
  return {text(a.streetname), text(a.city), text(a.postal_code), text(a.country)};
}

AuditRelation to_relation(const xaf::XafCustomerSupplier& c) {
  AuditRelation r;
  r.id = trimmed(c.cust_sup_id);
  r.name = trimmed(c.cust_sup_name);
  r.contact = optional_text(c.contact);
  r.telephone = optional_text(c.telephone);
  r.fax = optional_text(c.fax);
  r.email = optional_text(c.e_mail);
  r.website = optional_text(c.website);
  r.commerce_nr = optional_text(c.commerce_nr);
  r.tax_registration_country = optional_text(c.tax_registration_country);
  r.tax_ident = optional_text(c.tax_reg_ident);
  if (c.street_address) r.street_address = to_address(*c.street_address);
  if (c.postal_address) r.postal_address = to_address(*c.postal_address);
  for (const xaf::XafBankAccount& b : c.bank_accounts) {
    r.bank_accounts.push_back({trimmed(b.bank_acc_nr), optional_text(b.bank_id_cd)});
  }
  return r;
}

AuditAccount to_account(const xaf::XafLedgerAccount& a) {
  AuditAccount account;
  account.id = trimmed(a.acc_id);
  account.description = trimmed(a.acc_desc);
  if (a.acc_tp == "B") {
    account.account_type = core::AccountType::Balance;
  } else if (a.acc_tp == "P") {
    account.account_type = core::AccountType::ProfitLoss;
  } else {
    fail("Unknown account type '" + a.acc_tp + "' for account " + a.acc_id);
  }
  return account;
}

AuditPeriod to_period(const xaf::XafPeriod& p) {
  AuditPeriod period;
  period.description = p.period_desc;
  period.start_date = read_date(p.start_date_period);
  period.end_date = read_date(p.end_date_period);
  period.period_number = p.period_number;
  return period;
}

core::JournalType journal_type(const std::string& letter, const std::string& journal_id) {
  static constexpr std::pair<std::string_view, core::JournalType> kTypes[] = {
      {"O", core::JournalType::Opening}, {"P", core::JournalType::Purchase}, {"S", core::JournalType::Sales},
      {"B", core::JournalType::Bank},    {"C", core::JournalType::Cash},     {"M", core::JournalType::Memorial},
  };
  for (const auto& [code, type] : kTypes) {
    if (letter == code) return type;
  }
  fail("Unknown journal type '" + letter + "' for journal " + journal_id);
}

AuditTransactionLine to_line(const xaf::XafTransactionLine& l) {
  AuditTransactionLine line;
  const AmountRead amount = read_decimal(trimmed(l.amnt));
  if (!amount.value) fail("Invalid amount '" + l.amnt + "': " + amount.reason);
  line.amount = *amount.value;
  if (l.amnt_tp == "D") {
    line.debit_credit = core::DebitCredit::Debit;
  } else if (l.amnt_tp == "C") {
    line.debit_credit = core::DebitCredit::Credit;
  } else {
    fail("Unknown amount type '" + l.amnt_tp + "' on line " + std::to_string(l.nr));
  }
  line.account_id = trimmed(l.acc_id);
  line.doc_ref = optional_text(l.doc_ref);
  line.effective_date = read_date(l.eff_date);
  line.description = trimmed(l.desc);
  line.relation_id = optional_text(l.cust_sup_id);
  line.invoice_ref = optional_text(l.inv_ref);
  line.line_nr = l.nr;
  return line;
}

AuditTransaction to_transaction(const xaf::XafTransaction& t, const std::string& journal_id) {
  AuditTransaction tx;
  const IntegerRead nr = read_integer(trimmed(t.nr), INT64_MIN, INT64_MAX);
  if (!nr.value) fail("Invalid transaction nr '" + t.nr + "': " + nr.reason);
  tx.id = *nr.value;
  tx.date = read_date(t.tr_dt);
  for (const xaf::XafTransactionLine& l : t.tr_lines) tx.lines.push_back(to_line(l));
  tx.journal_id = journal_id;
  tx.description = trimmed(t.desc);
  tx.period_number = t.period_number;
  return tx;
}

core::Decimal read_total(const std::string& text, std::string_view name) {
  const AmountRead total = read_decimal(text);
  if (!total.value) fail("Invalid " + std::string(name) + ": " + total.reason);
  return *total.value;
}

// The text without " " + declaration wherever that stands, so the elements read by their
// plain names.
std::string without_namespace(std::string_view text, std::string_view declaration) {
  const std::string spaced = " " + std::string(declaration);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(spaced); at != std::string_view::npos; at = text.find(spaced, from)) {
    out.append(text.substr(from, at - from));
    from = at + spaced.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

AuditFileData read_xaf_32(std::string_view bytes) {
  if (!core::is_valid_utf8(bytes)) fail("Failed to read XAF file: stream did not contain valid UTF-8");
  const std::string declaration = "xmlns=\"" + std::string(kXafNamespace) + "\"";
  if (bytes.find(declaration) == std::string_view::npos) {
    fail("Not a valid XAF 3.2 file: missing namespace declaration '" + std::string(kXafNamespace) + "'");
  }
  xaf::XafAuditFile file;
  try {
    file = xaf::read_xaf_audit_file(without_namespace(bytes, declaration));
  } catch (const formats::xml::XmlError& e) {
    fail(std::string("XAF parse error: ") + e.what());
  }

  AuditFileData data;
  const xaf::XafCompany& company = file.company;
  for (const auto& c : company.customers_suppliers.customer_suppliers) data.relations.push_back(to_relation(c));
  for (const auto& a : company.general_ledger.ledger_accounts) data.accounts.push_back(to_account(a));
  for (const auto& v : company.vat_codes.vat_codes) {
    data.vat_codes.push_back({trimmed(v.vat_id), trimmed(v.vat_desc), optional_text(v.vat_to_pay_acc_id),
                              optional_text(v.vat_to_claim_acc_id)});
  }
  for (const auto& p : company.periods.periods) data.periods.push_back(to_period(p));
  for (const xaf::XafJournal& j : company.transactions.journals) {
    AuditJournal journal;
    journal.journal_type = journal_type(j.jrn_tp, j.jrn_id);
    journal.id = trimmed(j.jrn_id);
    journal.description = trimmed(j.desc);
    for (const xaf::XafTransaction& t : j.transactions) data.transactions.push_back(to_transaction(t, journal.id));
    data.journals.push_back(std::move(journal));
  }
  data.total_debit = read_total(company.transactions.total_debit, "totalDebit");
  data.total_credit = read_total(company.transactions.total_credit, "totalCredit");
  data.header = file.header;
  data.company_ident = company.company_ident;
  data.company_name = company.company_name;
  data.tax_registration_country = company.tax_registration_country;
  data.tax_reg_ident = company.tax_reg_ident;
  data.lines_count = company.transactions.lines_count;
  return data;
}

}  // namespace brevanto::audit_files
