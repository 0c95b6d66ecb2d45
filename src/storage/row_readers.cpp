/*
 * Builds records from result rows, and reads single stored dates and decimals. Values that a
 * record cannot do without go through strict parsers or name-to-enum lookups that throw a storage
 * error on bad content, while a few optional columns go through lenient helpers that turn an
 * unreadable value into an absent one. The record readers share the private helpers at the top,
 * and the public stored_ functions wrap the same strict parsers, so a text is judged alike on
 * either path. Nothing here keeps state between calls.
 */
#include "storage/row_readers.h"

#include "core/error.h"

namespace brevanto::storage {
namespace {

using core::Date;
using core::Decimal;
using core::DomainError;

// Each reader examines its columns in a fixed order: when several values are bad, the
// first one examined decides the error.

Date parse_date_or_throw(std::string_view text, const char* prefix) {
  core::DateParse parsed = core::parse_date(text);
  // The parser reports failure as a missing date with an error text beside it, so the date may be
  // dereferenced only after this check.
  if (!parsed.date) throw DomainError::storage(prefix + parsed.error);
  return *parsed.date;
}

Decimal parse_decimal_or_throw(std::string_view text, const char* prefix) {
  // Only the parser's own error becomes a storage error; other exceptions pass through as they
  // are.
  try {
    return Decimal::parse(text);
  } catch (const core::DecimalParseError& e) {
    throw DomainError::storage(prefix + std::string(e.what()));
  }
}

// Stored as INTEGER, read as a 32-bit integer of which the low 8 bits are kept.
std::uint8_t period_number(const Row& row) {
  // No range check is made: 12 stays 12, but a stored 268 also reads as 12, since 268 - 256 = 12.
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(row.integer("period_number")));
}

std::int32_t fiscal_year(const Row& row) { return static_cast<std::int32_t>(row.integer("fiscal_year")); }

// Lenient optional columns: absent when missing, NULL or of another kind.
std::optional<std::string> lenient_text(const Row& row, std::string_view column) {
  // The kind is tested before the value is read, so a number stored in a text column counts as
  // absent and is not converted.
  if (row.type(column) != ColumnType::Text) return std::nullopt;
  return row.text(column);
}

std::optional<Decimal> lenient_decimal(const Row& row, std::string_view column) {
  auto text = lenient_text(row, column);
  // Text that does not parse also gives none, so a caller cannot tell a bad value from a missing
  // one.
  return text ? Decimal::try_parse(*text) : std::nullopt;
}

std::optional<std::int64_t> lenient_integer(const Row& row, std::string_view column) {
  if (row.type(column) != ColumnType::Integer) return std::nullopt;
  return row.integer(column);
}

}  // namespace

core::Journal row_to_journal(const Row& row) {
  const std::string type = row.text("journal_type");
  auto journal_type = core::journal_type_from_string(type);
  if (!journal_type) throw DomainError::storage("Unknown journal type in DB: " + type);
  core::Journal j;
  j.journal_type = *journal_type;
  j.company_id = row.text("company_id");
  j.id = row.text("id");
  j.description = row.text("description");
  return j;
}

core::Transaction row_to_transaction(const Row& row) {
  core::Transaction t;
  // The date comes first, so a row with a bad date fails before its other columns are looked at.
  t.date = parse_date_or_throw(row.text("date"), "Invalid date in DB: ");
  t.period_number = period_number(row);
  t.fiscal_year = fiscal_year(row);
  t.currency = lenient_text(row, "currency");
  // Absent stands for euro: NULL, empty text and "EUR" all end up without a currency, while "USD"
  // is kept. The match is exact, so "eur" would stay as a currency of its own.
  if (t.currency && (t.currency->empty() || *t.currency == "EUR")) t.currency.reset();
  // Read whatever the currency is, so a rate stored on a euro row is still carried in the record.
  t.exchange_rate = lenient_decimal(row, "exchange_rate");
  t.reverses_id = lenient_integer(row, "reverses_id");
  t.company_id = row.text("company_id");
  t.id = row.integer("id");
  t.journal_id = row.text("journal_id");
  t.description = row.text("description");
  return t;
}

core::TransactionLine row_to_transaction_line(const Row& row) {
  core::TransactionLine l;
  // The checks run amount, side, effective date; moving them changes which fault is reported for a
  // row with several.
  l.amount = parse_decimal_or_throw(row.text("amount"), "Invalid amount in DB: ");
  const std::string side = row.text("debit_credit");
  auto debit_credit = core::debit_credit_from_string(side);
  if (!debit_credit) throw DomainError::storage("Invalid debit_credit: " + side);
  l.debit_credit = *debit_credit;
  l.effective_date = parse_date_or_throw(row.text("effective_date"), "Invalid date in DB: ");
  // An unreadable base amount is dropped silently, whereas an unreadable amount above stops the
  // whole row.
  l.base_amount = lenient_decimal(row, "base_amount");
  l.line_nr = row.integer("line_nr");
  l.account_id = row.text("account_id");
  l.doc_ref = row.opt_text("doc_ref");
  l.description = row.text("description");
  l.relation_id = row.opt_text("relation_id");
  l.invoice_ref = row.opt_text("invoice_ref");
  return l;
}

core::LedgerAccount row_to_ledger_account(const Row& row) {
  const std::string type = row.text("account_type");
  auto account_type = core::account_type_from_string(type);
  if (!account_type) throw DomainError::storage("Unknown account type in DB: " + type);
  core::LedgerAccount a;
  a.account_type = *account_type;
  a.company_id = row.text("company_id");
  a.id = row.text("id");
  a.description = row.text("description");
  // Category and RGS code may be absent without failing the account; only an unknown account type
  // is refused here.
  a.category = lenient_text(row, "category");
  a.rgs_code = lenient_text(row, "rgs_code");
  return a;
}

core::VatCode row_to_vat_code(const Row& row) {
  core::VatCode v;
  v.rate = parse_decimal_or_throw(row.text("rate"), "Invalid rate: ");
  v.company_id = row.text("company_id");
  v.id = row.text("id");
  v.description = row.text("description");
  v.to_pay_account_id = row.opt_text("to_pay_account_id");
  v.to_claim_account_id = row.opt_text("to_claim_account_id");
  return v;
}

core::FiscalPeriod row_to_fiscal_period(const Row& row) {
  const std::string status = row.text("status");
  auto period_status = core::period_status_from_string(status);
  if (!period_status) throw DomainError::storage("Invalid period status: " + status);
  // Both date texts are fetched here but parsed last, so an unknown status is reported before a
  // bad date, and a bad start date before a bad end date.
  const std::string start = row.text("start_date");
  const std::string end = row.text("end_date");
  core::FiscalPeriod p;
  p.status = *period_status;
  p.period_number = period_number(row);
  p.fiscal_year = fiscal_year(row);
  p.company_id = row.text("company_id");
  p.description = row.text("description");
  p.start_date = parse_date_or_throw(start, "Invalid date: ");
  p.end_date = parse_date_or_throw(end, "Invalid date: ");
  return p;
}

core::Relation row_to_relation(const Row& row) {
  core::Relation r;
  // The postal address is present exactly when its street is.
  if (!row.is_null("postal_address_street")) {
    // The test above is for NULL, so an empty street text still produces an address. Once there is
    // a street, a NULL city, postal code or country becomes empty text.
    r.postal_address = core::Address{
        row.text("postal_address_street"),
        row.opt_text("postal_address_city").value_or(""),
        row.opt_text("postal_address_postal_code").value_or(""),
        row.opt_text("postal_address_country").value_or(""),
    };
  }
  r.company_id = row.text("company_id");
  r.id = row.text("id");
  r.name = row.text("name");
  r.contact = row.opt_text("contact");
  r.telephone = row.opt_text("telephone");
  r.fax = row.opt_text("fax");
  r.email = row.opt_text("email");
  r.website = row.opt_text("website");
  r.commerce_nr = row.opt_text("commerce_nr");
  r.tax_registration_country = row.text("tax_registration_country");
  r.tax_ident = row.opt_text("tax_ident");
  r.street_address = core::Address{
      row.text("street_address_street"),
      row.text("street_address_city"),
      row.text("street_address_postal_code"),
      row.text("street_address_country"),
  };
  return r;
}

core::BankAccount row_to_bank_account(const Row& row) {
  return core::BankAccount{row.text("account_nr"), row.opt_text("bank_id")};
}

// The error carries the same wording as a transaction's date and does not say which column or
// setting the text came from.
core::Date stored_date(std::string_view text) { return parse_date_or_throw(text, "Invalid date in DB: "); }

core::Decimal stored_decimal(std::string_view text) { return parse_decimal_or_throw(text, "Invalid amount in DB: "); }

core::Date stored_date(const Row& row, std::string_view column) { return stored_date(row.text(column)); }

core::Decimal stored_decimal(const Row& row, std::string_view column) { return stored_decimal(row.text(column)); }

std::optional<core::Date> stored_opt_date(const Row& row, std::string_view column) {
  // Only NULL or a missing column gives none; text that is there but cannot be read as a date
  // still throws.
  if (row.is_null(column)) return std::nullopt;
  return stored_date(row, column);
}

std::optional<core::Decimal> stored_opt_decimal(const Row& row, std::string_view column) {
  // Stricter than lenient_decimal, which would hide an unreadable amount: here it throws, and none
  // means that nothing was stored.
  if (row.is_null(column)) return std::nullopt;
  return stored_decimal(row, column);
}

}  // namespace brevanto::storage
