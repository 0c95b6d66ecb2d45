// The CLAIR 2 reader: the encoding settled from the file's start, the document read into the
// CLAIR records, then each value checked and converted in reading order. CLAIR has no period
// list: the periods are derived from the transactions' period texts.

#include <algorithm>
#include <map>
#include <system_error>

#include "audit_files/reader.h"
#include "audit_files/values.h"
#include "core/unicode.h"
#include "formats/clair/model.h"
#include "formats/xml/record.h"

namespace brevanto::audit_files {
namespace {

using namespace detail;
namespace clair = formats::clair;

// Changes at most one occurrence, and leaves the text alone when there is none.
void replace_first(std::string& text, std::string_view from, std::string_view to) {
  if (const std::size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

// The bytes count as Latin-1 when the first 200 name iso-8859-1 in any letter case, or when the
// whole is not valid UTF-8. A head that is not valid by itself, for instance because the cut falls
// inside a character, gives an empty probe, and the check of the whole decides alone.
std::string document_text(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 200);
  const std::string probe = core::is_valid_utf8(head) ? core::ascii_lower(head) : std::string();
  std::string text = probe.find("iso-8859-1") == std::string::npos && core::is_valid_utf8(bytes)
                         ? std::string(bytes)
                         : decode_latin1(bytes);
  // The text is UTF-8 from here on. A declaration still naming Latin-1 would have an XML parser
  // that honours it decode the text a second time.
  replace_first(text, "ISO-8859-1", "UTF-8");
  replace_first(text, "iso-8859-1", "UTF-8");
  return text;
}

// The month a period text names (1..12), by the last two characters.
std::optional<unsigned> period_of(std::string_view raw) {
  const std::string text = trimmed(raw);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  unsigned number = 0;
  if (text.empty()) return std::nullopt;
  if (text.size() == 1) {
    if (!digit(text[0])) return std::nullopt;
    number = static_cast<unsigned>(text[0] - '0');
  } else {
    // Only the ending counts: "2024-03" and "03" give 3, "+3" gives 3 through the sign branch, and
    // "2024-3" gives nothing because "-" is not a digit.
    const char first = text[text.size() - 2];
    const char last = text.back();
    if (first == '+') {
      if (!digit(last)) return std::nullopt;
      number = static_cast<unsigned>(last - '0');
    } else {
      if (!digit(first) || !digit(last)) return std::nullopt;
      number = static_cast<unsigned>((first - '0') * 10 + (last - '0'));
    }
  }
  // A number such as 0 or 13 counts as no period, the same as unreadable text; the callers then
  // fall back or skip.
  if (number < 1 || number > 12) return std::nullopt;
  return number;
}

// An address without a country is taken as Dutch.
core::Address to_address(const clair::ClairAddress& a) {
  std::string country = trimmed(a.country);
  return {trimmed(a.address), trimmed(a.city), trimmed(a.postal_code), country.empty() ? "NL" : country};
}

AuditRelation to_relation(const clair::ClairCustomerSupplier& c) {
  AuditRelation r;
  r.id = trimmed(c.cust_sup_id);
  r.name = trimmed(c.company_name);
  r.contact = optional_text(c.contact);
  r.telephone = optional_text(c.telephone);
  r.fax = optional_text(c.fax);
  r.email = optional_text(c.e_mail);
  r.website = optional_text(c.website);
  // The prefix sets the country but is not cut off: tax_ident keeps the number with its "NL".
  if (c.tax_registration_nr.starts_with("NL")) r.tax_registration_country = "NL";
  r.tax_ident = optional_text(c.tax_registration_nr);
  if (c.street_address) r.street_address = to_address(*c.street_address);
  if (c.postal_address) r.postal_address = to_address(*c.postal_address);
  return r;
}

AuditAccount to_account(const clair::ClairLedgerAccount& a) {
  AuditAccount account;
  account.id = trimmed(a.account_id);
  account.description = trimmed(a.account_desc);
  const std::string type = trimmed(a.account_type);
  // "Balans" alone makes a balance account; any other type, an empty one included, is profit and
  // loss. A text that is neither empty nor "Balans" is kept as the category, so what the file said
  // is not lost.
  account.account_type = type == "Balans" ? core::AccountType::Balance : core::AccountType::ProfitLoss;
  if (!type.empty() && type != "Balans") account.category = type;
  account.lead_code = optional_text(a.lead_code);
  account.lead_description = optional_text(a.lead_description);
  return account;
}

// The trimmed type must match one of these Dutch names exactly, letter case included. A journal
// without a type is a memorial journal.
core::JournalType journal_type(const clair::ClairJournal& j) {
  static const std::map<std::string, core::JournalType, std::less<>> kTypes = {
      {"", core::JournalType::Memorial},
      {"Memoriaal", core::JournalType::Memorial},
      {"Kas", core::JournalType::Cash},
      {"Bank", core::JournalType::Bank},
      {"Kas-bank-giro", core::JournalType::Bank},
      {"Inkoop", core::JournalType::Purchase},
      {"Inkomende facturen", core::JournalType::Purchase},
      {"Verkoop", core::JournalType::Sales},
      {"Uitgaande facturen", core::JournalType::Sales},
      {"Beginbalans", core::JournalType::Opening},
  };
  const std::string type = trimmed(j.type);
  const auto it = kTypes.find(type);
  // An unknown type stops the whole import with the journal's id in the message, rather than being
  // filed under a guess.
  if (it == kTypes.end()) fail("Unknown CLAIR journal type '" + type + "' for journal " + j.journal_id);
  return it->second;
}

// An empty column means no amount and is no error, whereas text that does not read as a decimal
// fails with the column's name and the reason.
std::optional<core::Decimal> read_column(const std::string& raw, std::string_view name) {
  const std::string text = trimmed(raw);
  if (text.empty()) return std::nullopt;
  const AmountRead amount = read_decimal(text);
  if (!amount.value) fail("Invalid " + std::string(name) + " '" + text + "': " + amount.reason);
  return amount.value;
}

AuditTransactionLine to_line(const clair::ClairTransactionLine& l, std::int64_t line_nr) {
  AuditTransactionLine line;
  line.line_nr = line_nr;
  const std::string effective = trimmed(l.effective_date);
  // A missing effective date becomes 1970-01-01; a date that is present but invalid is still
  // refused.
  line.effective_date = read_date(effective.empty() ? "1970-01-01" : l.effective_date);
  const std::optional<core::Decimal> debit = read_column(l.debit_amount, "debitAmount");
  const std::optional<core::Decimal> credit = read_column(l.credit_amount, "creditAmount");
  // Both columns are read before the choice, so a bad credit fails even beside a good debit. A
  // debit of 0.00 with a credit of 121.00 gives 121.00 on the credit side. When neither holds an
  // amount other than zero, the line keeps its default amount and side.
  if (debit && !debit->is_zero()) {
    line.amount = *debit;
  } else if (credit && !credit->is_zero()) {
    line.amount = *credit;
    line.debit_credit = core::DebitCredit::Credit;
  }
  line.account_id = trimmed(l.account_id);
  line.description = trimmed(l.description);
  line.doc_ref = optional_text(l.document_id);
  line.relation_id = optional_text(l.cust_sup_id);
  return line;
}

AuditTransaction to_transaction(const clair::ClairTransaction& t, std::size_t position, const std::string& journal_id) {
  AuditTransaction tx;
  // The position stands in when the file's id is no usable number; nr keeps the id as written.
  tx.id = number_or_position(t.transaction_id, position);
  tx.nr = trimmed(t.transaction_id);
  tx.date = read_date(t.transaction_date);
  // A period text that names no month falls back to the month of the transaction date, so
  // 2024-05-17 with an empty period lands in 5.
  tx.period_number = static_cast<std::uint8_t>(period_of(t.period).value_or(tx.date.month()));
  // The record ids are numbered together, since one line's number may depend on the others. The
  // views point into t, which outlives them, and the loop below needs exactly one number for each
  // line.
  std::vector<std::string_view> record_ids;
  for (const clair::ClairTransactionLine& l : t.lines) record_ids.push_back(l.record_id);
  const std::vector<std::int64_t> numbers = line_numbers(record_ids);
  for (std::size_t i = 0; i < t.lines.size(); ++i) tx.lines.push_back(to_line(t.lines[i], numbers[i]));
  tx.journal_id = journal_id;
  tx.description = trimmed(t.description);
  return tx;
}

// Unlike read_column this does not treat an empty text as absent, but hands it to read_decimal
// like any other.
core::Decimal read_clair_total(const std::string& text, std::string_view name) {
  const AmountRead total = read_decimal(trimmed(text));
  if (!total.value) fail("Invalid " + std::string(name) + ": " + total.reason);
  return *total.value;
}

std::vector<AuditPeriod> derived_periods(const clair::ClairTransactions& transactions, std::int32_t year,
                                         core::Date fallback_start) {
  // Keyed by month, so the periods come out in calendar order whatever the order of the journals,
  // and each month once.
  std::map<unsigned, AuditPeriod> periods;
  for (const clair::ClairJournal& j : transactions.journals) {
    for (const clair::ClairTransaction& t : j.transactions) {
      const std::optional<unsigned> month = period_of(t.period);
      // A transaction without a readable period adds none here, even though to_transaction gives
      // it the month of its date.
      if (!month || periods.contains(*month)) continue;
      AuditPeriod period;
      period.period_number = static_cast<std::uint8_t>(*month);
      period.description = std::string("Periode ") + (*month < 10 ? "0" : "") + std::to_string(*month);
      // For fiscal year 2024 and month 2 this gives "Periode 02" from 2024-02-01 to 2024-02-29.
      // The year is always the fiscal year, not one found in the period text. If the calendar
      // yields no such day, the start falls back to the header's start date and the end to that
      // start.
      period.start_date = core::calendar_day(year, *month, 1).value_or(fallback_start);
      period.end_date = core::calendar_day(year, *month, core::days_in_month(year, *month)).value_or(period.start_date);
      periods.emplace(*month, std::move(period));
    }
  }
  std::vector<AuditPeriod> out;
  for (auto& [month, period] : periods) out.push_back(std::move(period));
  return out;
}

}  // namespace

std::string decode_latin1(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  // A Latin-1 byte equals its Unicode code point, so 0xE9 becomes U+00E9, two bytes in UTF-8. The
  // reserve allows for one such byte in eight before the string has to grow.
  for (unsigned char b : bytes) core::append_utf8(text, b);
  return text;
}

bool is_clair_file(std::string_view text) {
  // Looks at no more than the first 2048 bytes. If byte 2048 is a continuation byte (binary
  // 10xxxxxx), the end moves back to the lead byte, and the whole character is left out.
  std::size_t end = std::min<std::size_t>(text.size(), 2048);
  // Back to the start of a character when the cut falls inside one.
  while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  const std::string_view head = text.substr(0, end);
  return head.find("<auditfileVersion>CLAIR") != std::string_view::npos || head.find("CLAIR2.") != std::string_view::npos;
}

// Parses the complete document first, then converts header dates, relations, accounts, periods,
// journals with their transactions, and totals. With several bad values, the first in this order
// is the one reported.
AuditFileData read_clair(std::string_view bytes) {
  clair::ClairAuditFile file;
  try {
    file = clair::read_clair_audit_file(document_text(bytes));
  } catch (const formats::xml::XmlError& e) {
    fail(std::string("CLAIR parse error: ") + e.what());
  }
  const clair::ClairHeader& h = file.header;
  const std::int32_t fiscal_year = fiscal_year_of(h.fiscal_year, h.start_date);
  const core::Date start = read_date(h.start_date);
  // These two results are dropped on purpose: the calls are there to refuse a file with an invalid
  // date.
  read_date(h.end_date);
  read_date(h.date_created);

  AuditFileData data;
  if (file.customers_suppliers) {
    for (const auto& c : file.customers_suppliers->customer_suppliers) data.relations.push_back(to_relation(c));
  }
  for (const auto& a : file.general_ledger.ledger_accounts) data.accounts.push_back(to_account(a));
  data.periods = derived_periods(file.transactions, fiscal_year, start);
  for (const clair::ClairJournal& j : file.transactions.journals) {
    AuditJournal journal;
    journal.journal_type = journal_type(j);
    journal.id = trimmed(j.journal_id);
    journal.description = trimmed(j.description);
    // A journal without a description shows its id instead.
    if (journal.description.empty()) journal.description = journal.id;
    for (std::size_t i = 0; i < j.transactions.size(); ++i) {
      // Positions count from 1 and start again in each journal, so ids that come from a position
      // are not unique across the file.
      data.transactions.push_back(to_transaction(j.transactions[i], i + 1, journal.id));
    }
    data.journals.push_back(std::move(journal));
  }
  data.total_debit = read_clair_total(file.transactions.total_debit, "totalDebit");
  data.total_credit = read_clair_total(file.transactions.total_credit, "totalCredit");
  // An unreadable entry count becomes 0, while the two totals before it must be valid.
  data.lines_count = read_integer(trimmed(file.transactions.number_entries), INT64_MIN, INT64_MAX).value.value_or(0);

  data.fiscal_year = fiscal_year;
  // The header keeps the file's own texts, only trimmed; the checked number is in
  // data.fiscal_year.
  data.header.fiscal_year = trimmed(h.fiscal_year);
  data.header.start_date = trimmed(h.start_date);
  data.header.end_date = trimmed(h.end_date);
  data.header.cur_code = trimmed(h.currency_code);
  data.header.date_created = trimmed(h.date_created);
  data.header.software_desc = trimmed(h.product_id);
  data.header.software_version = trimmed(h.product_version);
  data.company_ident = trimmed(h.company_id);
  data.company_name = trimmed(h.company_name);
  data.tax_registration_country = h.tax_registration_nr.starts_with("NL") ? "NL" : "";
  data.tax_reg_ident = trimmed(h.tax_registration_nr);
  return data;
}

AuditFileData parse_audit_file(std::string_view bytes) {
  // Sanitizing makes the head searchable even when it is Latin-1 or cut inside a character. The
  // reader itself gets the original bytes.
  const std::string head = core::sanitize_utf8(bytes.substr(0, 2048));
  return is_clair_file(head) ? read_clair(bytes) : read_xaf_32(bytes);
}

// Settles the format from the head alone. XAF is read from the source with the visitor passed
// along, while CLAIR is loaded whole, up to the size limit, and its transactions are visited
// afterwards.
AuditFileData read_audit_file(const core::ByteSource& source, const FileTransactionVisitor& visit) {
  try {
    if (!is_clair_file(core::sanitize_utf8(core::read_head(source, 2048)))) return read_xaf_32(source, visit);
    std::string bytes;
    try {
      bytes = core::read_all(source, kMaxClairBytes);
    } catch (const std::system_error& e) {
      // The size limit gets its own message; other read errors go on to the outer handler.
      if (e.code() == std::errc::file_too_large) fail("CLAIR file larger than 64 MiB");
      throw;
    }
    AuditFileData data = read_clair(bytes);
    // The visitor first runs when the whole file has been converted, so a faulty CLAIR file fails
    // before any visit.
    for (const AuditTransaction& t : data.transactions) visit(t);
    // The transactions were handed over through the visitor; returning them as well would deliver
    // them twice.
    data.transactions.clear();
    return data;
  } catch (const std::system_error& e) {
    fail("Failed to read file: " + e.code().message());
  }
}

}  // namespace brevanto::audit_files
