// The XAF 3.2 reader: the document streamed through the XAF records, each list item checked
// and converted as soon as it is read, so the first fault of the file is the one reported and
// no more than one transaction is held at a time.

#include <algorithm>
#include <cstring>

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
  r.kind = optional_text(c.cust_sup_tp);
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
  account.lead_code = optional_text(a.lead_code);
  account.lead_description = optional_text(a.lead_description);
  account.lead_reference = optional_text(a.lead_reference);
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

core::Decimal decimal_of(const std::string& text, std::string_view what) {
  const AmountRead value = read_decimal(trimmed(text));
  if (!value.value) fail("Invalid " + std::string(what) + " '" + text + "': " + value.reason);
  return *value.value;
}

core::DebitCredit side_of(const std::string& type, std::string_view what, const std::string& nr) {
  if (type == "D") return core::DebitCredit::Debit;
  if (type == "C") return core::DebitCredit::Credit;
  fail("Unknown " + std::string(what) + " '" + type + "' on line " + nr);
}

// The amount and its side; nr names the line in a refusal.
void read_amount(AuditTransactionLine& line, const std::string& amnt, const std::string& amnt_tp,
                 const std::string& nr) {
  line.amount = decimal_of(amnt, "amount");
  line.debit_credit = side_of(amnt_tp, "amount type", nr);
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
  for (const xaf::XafVat& v : l.vats) {
    line.vats.push_back({trimmed(v.vat_id), decimal_of(v.vat_perc, "vatPerc"), decimal_of(v.vat_amnt, "vatAmnt"),
                         side_of(v.vat_amnt_tp, "VAT amount type", l.nr)});
  }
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
  tx.nr = trimmed(t.nr);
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

// Where the first byte that is not UTF-8 stands: its offset from 0, its line and its column
// (in characters) from 1.
struct BytePosition {
  std::uint64_t offset = 0;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// Whether the bytes are UTF-8 and declare the XAF 3.2 namespace, judged as they pass: the
// declaration is "xmlns" or "xmlns:" and a prefix, "=" with or without blanks around it, then
// the name in double or single quotes, anywhere in the text.
class ByteChecks {
 public:
  void add(std::string_view bytes) {
    check_utf8(bytes);
    for (const char c : bytes) look_for_declaration(c);
  }
  // The first byte that is not UTF-8; nothing when all of them are.
  std::optional<BytePosition> invalid_utf8() {
    if (!carry_.empty() && !bad_) judge(carry_, carry_.size());
    carry_.clear();
    return bad_;
  }
  bool declares_namespace() const { return state_ == State::found; }

 private:
  // A sequence cut at the end of a piece is judged with the rest of it in the next.
  void check_utf8(std::string_view bytes) {
    if (bad_) return;
    std::string joined = std::move(carry_);
    joined.append(bytes);
    carry_.clear();
    std::size_t cut = joined.size();
    for (std::size_t back = 1; back <= 3 && back <= joined.size(); ++back) {
      const auto lead = static_cast<unsigned char>(joined[joined.size() - back]);
      if (lead < 0xC0) continue;
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (length > back) cut = joined.size() - back;
      break;
    }
    judge(joined, cut);
    carry_ = joined.substr(cut);
  }

  // The first `size` bytes of the text, which follow those judged before.
  void judge(std::string_view text, std::size_t size) {
    text = text.substr(0, size);
    const std::optional<std::size_t> bad = core::first_invalid_utf8(text);
    const std::string_view good = text.substr(0, bad.value_or(text.size()));
    for (const char c : good) {
      if (c == '\n') {
        ++here_.line;
        here_.column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++here_.column;  // a character starts here
      }
    }
    here_.offset += good.size();
    if (bad) bad_ = here_;
  }

  enum class State { search, after_xmlns, prefix, before_equals, after_equals, name, closing_quote, found };
  static constexpr std::string_view kXmlns = "xmlns";

  void look_for_declaration(char c) {
    for (;;) {
      switch (state_) {
        case State::found:
          return;
        case State::search:
          matched_ = c == kXmlns[matched_] ? matched_ + 1 : (c == 'x' ? 1 : 0);
          if (matched_ == kXmlns.size()) state_ = State::after_xmlns;
          return;
        case State::after_xmlns:
          if (c == ':') {
            state_ = State::prefix;
            return;
          }
          state_ = State::before_equals;
          continue;
        case State::prefix:
          if (c != '=' && !formats::xml::is_xml_space(c)) return;
          state_ = State::before_equals;
          continue;
        case State::before_equals:
          if (formats::xml::is_xml_space(c)) return;
          if (c == '=') {
            state_ = State::after_equals;
            return;
          }
          break;
        case State::after_equals:
          if (formats::xml::is_xml_space(c)) return;
          if (c == '"' || c == '\'') {
            quote_ = c;
            matched_ = 0;
            state_ = State::name;
            return;
          }
          break;
        case State::name:
          if (c == kXafNamespace[matched_]) {
            if (++matched_ == kXafNamespace.size()) state_ = State::closing_quote;
            return;
          }
          break;
        case State::closing_quote:
          if (c == quote_) {
            state_ = State::found;
            return;
          }
          break;
      }
      // Not a declaration: the byte may begin the next candidate.
      state_ = State::search;
      matched_ = 0;
    }
  }

  BytePosition here_;  // after the bytes judged so far
  std::optional<BytePosition> bad_;
  std::string carry_;
  State state_ = State::search;
  std::size_t matched_ = 0;
  char quote_ = '"';
};

// The bytes without " " + declaration wherever that stands, so the elements read by their
// plain names.
class WithoutDeclaration final : public core::ByteSource {
 public:
  WithoutDeclaration(const core::ByteSource& inner, std::string cut) : inner_(inner), cut_(std::move(cut)) {}
  std::unique_ptr<core::ByteReader> open() const override { return std::make_unique<Reader>(inner_.open(), cut_); }

 private:
  class Reader final : public core::ByteReader {
   public:
    Reader(std::unique_ptr<core::ByteReader> inner, const std::string& cut) : inner_(std::move(inner)), cut_(cut) {}
    std::size_t read(char* out, std::size_t n) override {
      while (ready_.size() - taken_ < n && !ended_) pull();
      const std::size_t count = std::min(n, ready_.size() - taken_);
      std::memcpy(out, ready_.data() + taken_, count);
      taken_ += count;
      return count;
    }

   private:
    void pull() {
      ready_.erase(0, taken_);  // what was handed out goes before more comes
      taken_ = 0;
      char buffer[1 << 16];
      const std::size_t got = inner_->read(buffer, sizeof buffer);
      ended_ = got == 0;
      held_.append(buffer, got);
      for (std::size_t at = held_.find(cut_); at != std::string::npos; at = held_.find(cut_)) {
        ready_.append(held_, 0, at);
        held_.erase(0, at + cut_.size());
      }
      // The last bytes may begin the next declaration: they wait for the rest.
      const std::size_t keep = ended_ ? 0 : std::min(held_.size(), cut_.size() - 1);
      ready_.append(held_, 0, held_.size() - keep);
      held_.erase(0, held_.size() - keep);
    }

    std::unique_ptr<core::ByteReader> inner_;
    const std::string& cut_;
    std::string held_;   // read, not yet known to be outside a declaration
    std::string ready_;  // to hand out
    std::size_t taken_ = 0;
    bool ended_ = false;
  };

  const core::ByteSource& inner_;
  std::string cut_;
};

// The master data and each transaction as its list item is read.
class StreamedFile {
 public:
  StreamedFile(AuditFileData& data, const FileTransactionVisitor& visit) : data_(data), visit_(visit) {}

  void read(const core::ByteSource& source) {
    xaf::XafSinks sinks;
    sinks.customer_supplier = [&](xaf::XafCustomerSupplier& c) { data_.relations.push_back(to_relation(c)); };
    sinks.ledger_account = [&](xaf::XafLedgerAccount& a) { data_.accounts.push_back(to_account(a)); };
    sinks.vat_code = [&](xaf::XafVatCode& v) {
      data_.vat_codes.push_back({trimmed(v.vat_id), trimmed(v.vat_desc), optional_text(v.vat_to_pay_acc_id),
                                 optional_text(v.vat_to_claim_acc_id)});
    };
    sinks.period = [&](xaf::XafPeriod& p) { data_.periods.push_back(to_period(p)); };
    sinks.transaction = [&](xaf::XafTransaction& t) { take(t); };
    try {
      xaf::stream_xaf_audit_file(file_, source, sinks);
    } catch (const formats::xml::XmlError& e) {
      fail(std::string("XAF parse error: ") + e.what());
    }
    opening_balance();
    convert_journals(std::nullopt);
    data_.header = file_.header;
  }

  const xaf::XafAuditFile& file() const { return file_; }

 private:
  // The opening balance stands before the journals in the format's order: it is converted
  // before the first transaction, or at the end.
  void opening_balance() {
    if (opening_done_) return;
    opening_done_ = true;
    if (file_.company.opening_balance) data_.opening_balance = to_opening_balance(*file_.company.opening_balance);
  }

  // Converts the journals of the list read so far, up to and with the one at current (none: all).
  void convert_journals(std::optional<std::size_t> current) {
    if (!file_.company.transactions) return;
    const std::vector<xaf::XafJournal>& journals = file_.company.transactions->journals;
    const std::size_t upto = current ? *current + 1 : journals.size();
    for (; journals_done_ < upto; ++journals_done_) {
      const xaf::XafJournal& j = journals[journals_done_];
      AuditJournal journal;
      journal.journal_type = journal_type(j.jrn_tp, j.jrn_id);
      journal.id = trimmed(j.jrn_id);
      journal.description = trimmed(j.desc);
      journal.type_code = j.jrn_tp;
      data_.journals.push_back(std::move(journal));
    }
  }

  // A transaction of the journal being read, which is the last of its list.
  void take(const xaf::XafTransaction& t) {
    opening_balance();
    const std::size_t index = file_.company.transactions->journals.size() - 1;
    if (journals_done_ <= index) {
      // Its id, type and description come before its transactions in the format's order.
      convert_journals(index);
      position_ = 0;
    }
    visit_(to_transaction(t, ++position_, data_.journals.back().id));
  }

  AuditFileData& data_;
  const FileTransactionVisitor& visit_;
  xaf::XafAuditFile file_;
  bool opening_done_ = false;
  std::size_t journals_done_ = 0;
  std::size_t position_ = 0;  // of the transaction in its journal
};

void check_bytes(const core::ByteSource& source) {
  ByteChecks checks;
  const std::unique_ptr<core::ByteReader> reader = source.open();
  char buffer[1 << 16];
  while (const std::size_t n = reader->read(buffer, sizeof buffer)) checks.add(std::string_view(buffer, n));
  if (const std::optional<BytePosition> bad = checks.invalid_utf8()) {
    fail("Failed to read XAF file: stream did not contain valid UTF-8 (byte offset " + std::to_string(bad->offset) +
         ", line " + std::to_string(bad->line) + ", column " + std::to_string(bad->column) + ")");
  }
  if (!checks.declares_namespace()) {
    fail("Not a valid XAF 3.2 file: missing namespace declaration '" + std::string(kXafNamespace) + "'");
  }
}

}  // namespace

AuditFileData read_xaf_32(const core::ByteSource& source, const FileTransactionVisitor& visit) {
  check_bytes(source);
  AuditFileData data;
  StreamedFile streamed(data, visit);
  streamed.read(WithoutDeclaration(source, " xmlns=\"" + std::string(kXafNamespace) + "\""));
  const xaf::XafAuditFile& file = streamed.file();
  const xaf::XafCompany& company = file.company;
  // A file without transactions states no totals: they are zero, as are its lines.
  if (company.transactions) {
    data.total_debit = read_total(company.transactions->total_debit, "totalDebit");
    data.total_credit = read_total(company.transactions->total_credit, "totalCredit");
    data.lines_count = company.transactions->lines_count;
  }
  data.fiscal_year = fiscal_year_of(file.header.fiscal_year, file.header.start_date);
  data.company_ident = company.company_ident;
  data.company_name = company.company_name;
  data.tax_registration_country = company.tax_registration_country;
  data.tax_reg_ident = company.tax_reg_ident;
  return data;
}

AuditFileData read_xaf_32(std::string_view bytes) {
  AuditFileData data;
  std::vector<AuditTransaction> transactions;
  data = read_xaf_32(core::TextSource(bytes), [&](const AuditTransaction& t) { transactions.push_back(t); });
  data.transactions = std::move(transactions);
  return data;
}

}  // namespace brevanto::audit_files
