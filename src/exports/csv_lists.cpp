/*
 * Exports six database tables as semicolon-separated lists with Dutch headers. Each public
 * function only pairs a query with a header line, a list of field kinds and a file name; the
 * shared list template runs the query and builds the file in memory. The three must agree in
 * number and order of columns, since values are matched by position alone. Odd values in a row
 * become fallbacks, while a failing query ends the export.
 */
#include "exports/csv_lists.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "core/decimal.h"
#include "core/error.h"
#include "core/unicode.h"
#include "formats/csv/cell.h"

namespace brevanto::exports {
namespace {

constexpr std::string_view kRelations =
    "SELECT id, name, contact, telephone, email, website, commerce_nr, tax_registration_country, tax_ident, "
    "street_address_street, street_address_postal_code, street_address_city, street_address_country "
    "FROM relations WHERE company_id = ?1 ORDER BY id";
constexpr std::string_view kVatCodes =
    "SELECT id, description, rate, to_pay_account_id, to_claim_account_id FROM vat_codes WHERE company_id = ?1 "
    "ORDER BY id";
constexpr std::string_view kTemplates =
    "SELECT id, name, description, journal_id, lines, is_recurring, recurrence_interval, last_used "
    "FROM booking_templates WHERE company_id = ?1 ORDER BY name";
// Exchange rates and currencies have no company condition, so these two lists are the same for
// every company.
constexpr std::string_view kExchangeRates =
    "SELECT date, from_currency, to_currency, rate FROM exchange_rates ORDER BY date DESC, from_currency";
constexpr std::string_view kCurrencies = "SELECT code, name, symbol, decimals, active FROM currencies ORDER BY code";
constexpr std::string_view kPeriods =
    "SELECT fiscal_year, period_number, description, start_date, end_date, status FROM fiscal_periods "
    "WHERE company_id = ?1 ORDER BY fiscal_year DESC, period_number";

// How a column becomes its field. A value of another storage class than the column's is no
// error: it takes the fallback.
enum class Field {
  Text,       // a text cell (formats/csv/cell.h); anything else (and text that is not UTF-8) is empty
  Number,     // a text that reads as a decimal number, bare; any other text as a text cell
  Integer0,   // integer in decimal; NULL 0, another class 0
  Integer2,   // the same with 2 for another class (NULL stays 0)
  YesNo,      // "ja" for a non-zero integer, else "nee"
  LineCount,  // the element count of a JSON array text, else 0
};

// Returns the raw text without CSV treatment, which is left to the callers. The UTF-8 check keeps
// one damaged value from spoiling the encoding of the whole file.
std::string text_field(const storage::Row& row, int i) {
  if (row.type_at(i) != storage::ColumnType::Text) return {};
  const std::string_view text = row.view_at(i);
  return core::is_valid_utf8(text) ? std::string(text) : std::string();
}

std::int64_t integer_or(const storage::Row& row, int i, std::int64_t fallback) {
  switch (row.type_at(i)) {
    // NULL gives 0 whatever the fallback is. With fallback 2, a stored text "3" gives 2, an
    // integer 3 gives 3 and NULL gives 0.
    case storage::ColumnType::Null: return 0;
    case storage::ColumnType::Integer: return row.integer_at(i);
    default: return fallback;
  }
}

std::string line_count(const storage::Row& row, int i) {
  // The false turns off exceptions: text that does not parse, empty text included, yields a
  // discarded value, which is no array and so counts 0. "[{},{}]" counts 2 and "{}" counts 0.
  const nlohmann::json lines = nlohmann::json::parse(text_field(row, i), nullptr, false);
  return std::to_string(lines.is_array() ? lines.size() : 0);
}

std::string number_field(const storage::Row& row, int i) {
  std::string text = text_field(row, i);
  // The parse is only a test; the text goes out as stored, so "21.00" keeps its point and its
  // zeros. A rate stored as a number instead of text already came back empty from text_field.
  return core::Decimal::try_parse(text) ? text : formats::csv::text_cell(text);
}

std::string field_text(const storage::Row& row, int i, Field kind) {
  switch (kind) {
    case Field::Text: return formats::csv::text_cell(text_field(row, i));
    case Field::Number: return number_field(row, i);
    case Field::Integer0: return std::to_string(integer_or(row, i, 0));
    case Field::Integer2: return std::to_string(integer_or(row, i, 2));
    // Only the integer class can give "ja": a stored text "1" is "nee", and so is NULL.
    case Field::YesNo: return row.type_at(i) == storage::ColumnType::Integer && row.integer_at(i) != 0 ? "ja" : "nee";
    case Field::LineCount: return line_count(row, i);
  }
  // Each listed kind returns above; this serves a value outside the enumeration.
  return {};
}

// The trailing arguments fill the query's placeholders in order, and the lists that belong to no
// company pass none. The prefix names the list in a storage error.
template <class... Args>
CsvFile list(const storage::SqliteStorage& storage, std::string_view prefix, std::string_view sql,
             std::string_view header, std::initializer_list<Field> fields, std::string file_name,
             const Args&... args) {
  // The body starts with the UTF-8 byte-order mark, by which Excel recognises the encoding. It
  // must stay ahead of the header.
  CsvFile file{std::move(file_name), "\xEF\xBB\xBF"};
  file.body.append(header);
  file.body += '\n';
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn, sql,
        [&](const storage::Row& row) {
          // The column number and the field kinds advance together, so the first kind formats the
          // first selected column. Adding a column means changing the SELECT, the header and the
          // kinds alike.
          int i = 0;
          for (Field kind : fields) {
            // Written before every field but the first, so a line has no trailing separator.
            if (i > 0) file.body += ';';
            file.body += field_text(row, i, kind);
            ++i;
          }
          file.body += '\n';
        },
        args...);
  } catch (const core::DomainError& e) {
    // Other kinds keep their own text; a storage error becomes, for instance, "relations: ..." so
    // the failing list can be told. Rows gathered so far are dropped with the file.
    if (e.kind() != core::DomainError::Kind::Storage) throw;
    throw core::DomainError::storage(std::string(prefix) + ": " + e.text());
  }
  return file;
}

}  // namespace

CsvFile relations_csv(const storage::SqliteStorage& storage, const std::string& company_id) {
  using enum Field;
  // Thirteen columns, all text, so that numbers such as telephone and KvK keep their leading zeros
  // in the file.
  return list(storage, "relations", kRelations,
              "id;naam;contact;telefoon;email;website;kvk;btw_land;btw_nummer;straat;postcode;plaats;land",
              {Text, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text}, "relaties.csv",
              company_id);
}

CsvFile vat_codes_csv(const storage::SqliteStorage& storage, const std::string& company_id) {
  using enum Field;
  return list(storage, "vat_codes", kVatCodes, "code;omschrijving;percentage;rekening_te_betalen;rekening_te_vorderen",
              {Text, Text, Number, Text, Text}, "btw-codes.csv", company_id);
}

CsvFile templates_csv(const storage::SqliteStorage& storage, const std::string& company_id) {
  using enum Field;
  // The lines column holds a JSON array, of which only the number of elements is shown.
  return list(storage, "templates", kTemplates,
              "id;naam;omschrijving;dagboek;aantal_regels;terugkerend;interval;laatste_gebruik",
              {Text, Text, Text, Text, LineCount, YesNo, Text, Text}, "sjablonen.csv", company_id);
}

CsvFile periods_csv(const storage::SqliteStorage& storage, const std::string& company_id) {
  using enum Field;
  return list(storage, "periods", kPeriods, "boekjaar;periode;omschrijving;begindatum;einddatum;status",
              {Integer0, Integer0, Text, Text, Text, Text}, "periodes.csv", company_id);
}

CsvFile exchange_rates_csv(const storage::SqliteStorage& storage) {
  using enum Field;
  // With no company to bind, the argument pack is empty and the query runs without parameters.
  return list(storage, "exchange_rates", kExchangeRates, "datum;van;naar;koers", {Text, Text, Text, Number},
              "wisselkoersen.csv");
}

CsvFile currencies_csv(const storage::SqliteStorage& storage) {
  using enum Field;
  // Integer2 gives a currency 2 decimals when the stored value is neither an integer nor NULL.
  return list(storage, "currencies", kCurrencies, "code;naam;symbool;decimalen;actief",
              {Text, Text, Text, Integer2, YesNo}, "valuta.csv");
}

}  // namespace brevanto::exports
