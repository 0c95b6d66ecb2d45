// The XAF 3.2 reader: the document read into the XAF records, then each record checked and
// converted, in reading order, so the first fault of the file is the one reported.

#include "audit_files/reader.h"
#include "audit_files/values.h"
#include "core/unicode.h"
#include "formats/xml/extent.h"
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
  if (r.name.empty()) r.name = r.id;  // the format lets the name out; a relation needs one
  r.contact = optional_text(c.contact);
  r.telephone = optional_text(c.telephone);
  r.fax = optional_text(c.fax);
  r.email = optional_text(c.e_mail);
  r.website = optional_text(c.website);
  r.commerce_nr = optional_text(c.commerce_nr);
  r.tax_registration_country = optional_text(c.tax_registration_country);
  r.tax_ident = optional_text(c.tax_reg_ident);
  // The books keep one address of each kind: the file's first.
  if (!c.street_addresses.empty()) r.street_address = to_address(c.street_addresses.front());
  if (!c.postal_addresses.empty()) r.postal_address = to_address(c.postal_addresses.front());
  for (const xaf::XafBankAccount& b : c.bank_accounts) {
    r.bank_accounts.push_back({trimmed(b.bank_acc_nr), optional_text(b.bank_id_cd)});
  }
  return r;
}

AuditAccount to_account(const xaf::XafLedgerAccount& a) {
  AuditAccount account;
  account.id = trimmed(a.acc_id);
  account.description = trimmed(a.acc_desc);
  // "M", an account of mixed kind, stays on the balance sheet: its balance is carried into the
  // next year instead of being closed into the result.
  if (a.acc_tp == "B" || a.acc_tp == "M") {
    account.account_type = core::AccountType::Balance;
  } else if (a.acc_tp == "P") {
    account.account_type = core::AccountType::ProfitLoss;
  } else {
    fail("Unknown account type '" + a.acc_tp + "' for account " + a.acc_id);
  }
  return account;
}

std::uint8_t period_number(std::uint16_t number, std::string_view what) {
  if (number > UINT8_MAX) {
    fail("Unsupported period number '" + std::to_string(number) + "' of " + std::string(what) +
         ": the books number periods up to 255");
  }
  return static_cast<std::uint8_t>(number);
}

AuditPeriod to_period(const xaf::XafPeriod& p) {
  AuditPeriod period;
  period.description = p.period_desc;
  period.start_date = read_date(p.start_date_period);
  period.end_date = read_date(p.end_date_period);
  period.period_number = period_number(p.period_number, "a period");
  return period;
}

// The format's journal types the books have no type of their own for ("G", "T", "Y", "Z"),
// and a journal without a type, are memorial journals.
core::JournalType journal_type(const std::string& letter, const std::string& journal_id) {
  static constexpr std::pair<std::string_view, core::JournalType> kTypes[] = {
      {"O", core::JournalType::Opening},  {"P", core::JournalType::Purchase}, {"S", core::JournalType::Sales},
      {"B", core::JournalType::Bank},     {"C", core::JournalType::Cash},     {"M", core::JournalType::Memorial},
      {"G", core::JournalType::Memorial}, {"T", core::JournalType::Memorial}, {"Y", core::JournalType::Memorial},
      {"Z", core::JournalType::Memorial}, {"", core::JournalType::Memorial},
  };
  for (const auto& [code, type] : kTypes) {
    if (letter == code) return type;
  }
  fail("Unknown journal type '" + letter + "' for journal " + journal_id);
}

// The amount and its side; nr names the line in a refusal.
void read_amount(AuditTransactionLine& line, const std::string& amnt, const std::string& amnt_tp,
                 const std::string& nr) {
  const AmountRead amount = read_decimal(trimmed(amnt));
  if (!amount.value) fail("Invalid amount '" + amnt + "': " + amount.reason);
  line.amount = *amount.value;
  if (amnt_tp == "D") {
    line.debit_credit = core::DebitCredit::Debit;
  } else if (amnt_tp == "C") {
    line.debit_credit = core::DebitCredit::Credit;
  } else {
    fail("Unknown amount type '" + amnt_tp + "' on line " + nr);
  }
}

AuditTransactionLine to_line(const xaf::XafTransactionLine& l, std::int64_t line_nr) {
  AuditTransactionLine line;
  read_amount(line, l.amnt, l.amnt_tp, l.nr);
  line.account_id = trimmed(l.acc_id);
  line.doc_ref = optional_text(l.doc_ref);
  line.effective_date = read_date(l.eff_date);
  line.description = trimmed(l.desc);
  line.relation_id = optional_text(l.cust_sup_id);
  line.invoice_ref = optional_text(l.inv_ref);
  line.line_nr = line_nr;
  return line;
}

template <class Line>
std::vector<std::int64_t> numbers_of(const std::vector<Line>& lines) {
  std::vector<std::string_view> texts;
  for (const Line& l : lines) texts.push_back(l.nr);
  return line_numbers(texts);
}

AuditTransaction to_transaction(const xaf::XafTransaction& t, std::size_t position, const std::string& journal_id) {
  AuditTransaction tx;
  tx.id = number_or_position(t.nr, position);
  tx.date = read_date(t.tr_dt);
  const std::vector<std::int64_t> numbers = numbers_of(t.tr_lines);
  for (std::size_t i = 0; i < t.tr_lines.size(); ++i) tx.lines.push_back(to_line(t.tr_lines[i], numbers[i]));
  tx.journal_id = journal_id;
  tx.description = trimmed(t.desc);
  tx.period_number = period_number(t.period_number, "transaction '" + t.nr + "'");
  return tx;
}

// The opening balance as a transaction of period 0 on its date, its lines effective then.
AuditTransaction to_opening_balance(const xaf::XafOpeningBalance& o) {
  AuditTransaction tx;
  tx.date = read_date(o.op_bal_date);
  tx.description = trimmed(o.op_bal_desc);
  if (tx.description.empty()) tx.description = "Opening balance";
  const std::vector<std::int64_t> numbers = numbers_of(o.ob_lines);
  for (std::size_t i = 0; i < o.ob_lines.size(); ++i) {
    const xaf::XafOpeningBalanceLine& l = o.ob_lines[i];
    AuditTransactionLine line;
    read_amount(line, l.amnt, l.amnt_tp, l.nr);
    line.account_id = trimmed(l.acc_id);
    line.effective_date = tx.date;
    line.line_nr = numbers[i];
    tx.lines.push_back(std::move(line));
  }
  return tx;
}

core::Decimal read_total(const std::string& text, std::string_view name) {
  const AmountRead total = read_decimal(text);
  if (!total.value) fail("Invalid " + std::string(name) + ": " + total.reason);
  return *total.value;
}

// Whether the text declares the XAF 3.2 namespace: "xmlns" or "xmlns:" and a prefix, "=" with
// or without blanks around it, then the name in double or single quotes.
bool declares_xaf_namespace(std::string_view text) {
  using formats::xml::is_xml_space;
  for (std::size_t at = text.find("xmlns"); at != std::string_view::npos; at = text.find("xmlns", at + 1)) {
    std::size_t i = at + 5;
    auto skip_blanks = [&] {
      while (i < text.size() && is_xml_space(text[i])) ++i;
    };
    if (i < text.size() && text[i] == ':') {
      while (i < text.size() && text[i] != '=' && !is_xml_space(text[i])) ++i;
    }
    skip_blanks();
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    skip_blanks();
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const char quote = text[i];
    const std::size_t end = i + 1 + kXafNamespace.size();
    if (text.substr(i + 1, kXafNamespace.size()) == kXafNamespace && end < text.size() && text[end] == quote) {
      return true;
    }
  }
  return false;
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
  if (!declares_xaf_namespace(bytes)) {
    fail("Not a valid XAF 3.2 file: missing namespace declaration '" + std::string(kXafNamespace) + "'");
  }
  const std::string declaration = "xmlns=\"" + std::string(kXafNamespace) + "\"";
  xaf::XafAuditFile file;
  try {
    file = xaf::read_xaf_audit_file(without_namespace(bytes, declaration));
  } catch (const formats::xml::XmlError& e) {
    fail(std::string("XAF parse error: ") + e.what());
  }

  AuditFileData data;
  const xaf::XafCompany& company = file.company;
  if (company.customers_suppliers) {
    for (const auto& c : company.customers_suppliers->customer_suppliers) data.relations.push_back(to_relation(c));
  }
  if (company.general_ledger) {
    for (const auto& a : company.general_ledger->ledger_accounts) data.accounts.push_back(to_account(a));
  }
  if (company.vat_codes) {
    for (const auto& v : company.vat_codes->vat_codes) {
      data.vat_codes.push_back({trimmed(v.vat_id), trimmed(v.vat_desc), optional_text(v.vat_to_pay_acc_id),
                                optional_text(v.vat_to_claim_acc_id)});
    }
  }
  if (company.periods) {
    for (const auto& p : company.periods->periods) data.periods.push_back(to_period(p));
  }
  if (company.opening_balance) data.opening_balance = to_opening_balance(*company.opening_balance);
  // A file without transactions states no totals: they are zero, as are its lines.
  if (company.transactions) {
    const xaf::XafTransactions& transactions = *company.transactions;
    for (const xaf::XafJournal& j : transactions.journals) {
      AuditJournal journal;
      journal.journal_type = journal_type(j.jrn_tp, j.jrn_id);
      journal.id = trimmed(j.jrn_id);
      journal.description = trimmed(j.desc);
      for (std::size_t i = 0; i < j.transactions.size(); ++i) {
        data.transactions.push_back(to_transaction(j.transactions[i], i + 1, journal.id));
      }
      data.journals.push_back(std::move(journal));
    }
    data.total_debit = read_total(transactions.total_debit, "totalDebit");
    data.total_credit = read_total(transactions.total_credit, "totalCredit");
    data.lines_count = transactions.lines_count;
  }
  data.header = file.header;
  data.fiscal_year = fiscal_year_of(file.header.fiscal_year, file.header.start_date);
  data.company_ident = company.company_ident;
  data.company_name = company.company_name;
  data.tax_registration_country = company.tax_registration_country;
  data.tax_reg_ident = company.tax_reg_ident;
  return data;
}

}  // namespace brevanto::audit_files
