// GET /api/v1/exports/csv/*: the six master-data lists with their byte-order mark, headers and
// one row each that holds a semicolon and a quote; then the value rules and the orders.

#include "exports_stack.h"

namespace brevanto::testing {
namespace {

class CsvLists : public ExportsStack {
 protected:
  // Puts rows straight into the tables, so the tests can store values in forms of their own
  // choosing, such as a text where a number is expected.
  void sql(const std::string& text) const { storage::execute(*db.storage.acquire(), text); }
  // The body after the byte-order mark, which must be there.
  std::string body_of_list(const std::string& target) const {
    const HttpResponse reply = get(target);
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "text/csv; charset=utf-8") << target;
    EXPECT_TRUE(reply.body.starts_with("\xEF\xBB\xBF")) << target;
    // The expectation above does not stop the test, and substr throws when its start lies past the
    // end. Taking the smaller of 3 and the size turns an empty or very short body into a plain
    // failure.
    return reply.body.substr(std::min<std::size_t>(3, reply.body.size()));
  }
};

TEST_F(CsvLists, EachListHasItsHeaderAndQuotesWhatNeedsIt) {
  // The template inserted below refers to journal M, so the journal comes first.
  ledger::create_journal(db.storage, {"acme", "M", "Memoriaal", core::JournalType::Memorial});
  // The comma in the website is there on purpose: fields are separated by semicolons, so a,b.nl
  // must come out without quotes. The insert names no country, yet the row shows NL in both
  // country columns.
  sql("INSERT INTO relations (company_id, id, name, website) VALUES ('acme', 'R1', 'Jansen; \"De Boer\"', 'a,b.nl')");
  sql("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
      "VALUES ('acme', 'H', 'Hoog; \"21\"', '21.0', '1600')");
  // The list shows how many elements the lines array has, not the lines themselves: three empty
  // objects give 3.
  sql("INSERT INTO booking_templates (id, company_id, name, description, journal_id, lines, is_recurring, "
      "recurrence_interval) VALUES ('t1', 'acme', 'Huur', 'Huur \"kantoor\"; maand', 'M', '[{}, {}, {}]', 1, 'monthly')");
  // A rate that is no number at all passes through as text and is quoted like any other field.
  sql("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('USD', 'EUR', '0.9;\"x\"', '2031-01-02')");
  sql("INSERT INTO currencies (code, name, symbol, decimals, active) VALUES ('ZZZ', 'Zed; \"munt\"', 'Z', 3, 0)");
  sql("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
      "VALUES ('acme', 2030, 1, 'Jan; \"30\"', '2030-01-01', '2030-01-31')");
  // A field that holds a semicolon or a quote is wrapped in quotes and its inner quotes are
  // doubled: Jansen; "De Boer" becomes "Jansen; ""De Boer""". Plain fields stay bare and missing
  // values are empty, so the number of separators remains the same.
  const struct {
    const char* path;
    const char* file;
    const char* header;
    const char* row;
  } lists[] = {
      {"relations", "relaties.csv",
       "id;naam;contact;telefoon;email;website;kvk;btw_land;btw_nummer;straat;postcode;plaats;land",
       "R1;\"Jansen; \"\"De Boer\"\"\";;;;a,b.nl;;NL;;;;;NL"},
      {"vat-codes", "btw-codes.csv", "code;omschrijving;percentage;rekening_te_betalen;rekening_te_vorderen",
       "H;\"Hoog; \"\"21\"\"\";21.0;1600;"},
      {"templates", "sjablonen.csv", "id;naam;omschrijving;dagboek;aantal_regels;terugkerend;interval;laatste_gebruik",
       "t1;Huur;\"Huur \"\"kantoor\"\"; maand\";M;3;ja;monthly;"},
      {"exchange-rates", "wisselkoersen.csv", "datum;van;naar;koers", "2031-01-02;USD;EUR;\"0.9;\"\"x\"\"\""},
      {"currencies", "valuta.csv", "code;naam;symbool;decimalen;actief", "ZZZ;\"Zed; \"\"munt\"\"\";Z;3;nee"},
      {"periods", "periodes.csv", "boekjaar;periode;omschrijving;begindatum;einddatum;status",
       "2030;1;\"Jan; \"\"30\"\"\";2030-01-01;2030-01-31;Open"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.path);
    const std::string target = std::string("/api/v1/exports/csv/") + l.path + "?company_id=acme";
    EXPECT_EQ(get(target).header("Content-Disposition"), std::string("attachment; filename=\"") + l.file + "\"");
    const std::string body = body_of_list(target);
    EXPECT_TRUE(body.starts_with(std::string(l.header) + "\n")) << body;
    // The newlines on both sides make this match a whole line. It is searched for instead of
    // compared by position, because a list may hold other rows besides the one inserted here.
    EXPECT_NE(body.find(std::string("\n") + l.row + "\n"), std::string::npos) << body;
    EXPECT_TRUE(body.ends_with("\n"));
    // Lines end in a bare newline, without a carriage return.
    EXPECT_EQ(body.find('\r'), std::string::npos);
  }
}

TEST_F(CsvLists, ValueRulesOrdersAndTheCompany) {
  ledger::create_journal(db.storage, {"acme", "M", "Memoriaal", core::JournalType::Memorial});
  // Templates: the line count of each stored form, and recurrence as ja/nee.
  sql("INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring) VALUES "
      "('a', 'acme', 'a-empty', 'M', '[]', 0), ('b', 'acme', 'b-object', 'M', '{\"x\": 1}', 5), "
      "('c', 'acme', 'c-text', 'M', 'geen json', 1), ('d', 'acme', 'd-line\nbreak', 'M', '[1]', 0)");
  // Only a JSON array is counted: an object or text that is not JSON gives 0 instead of an error,
  // and [1] gives 1. The flag 5 shows as ja just like 1, and a line break inside a name is kept
  // but forces quotes.
  EXPECT_EQ(body_of_list("/api/v1/exports/csv/templates?company_id=acme"),
            "id;naam;omschrijving;dagboek;aantal_regels;terugkerend;interval;laatste_gebruik\n"
            "a;a-empty;;M;0;nee;;\n"
            "b;b-object;;M;0;ja;;\n"
            "c;c-text;;M;0;ja;;\n"
            "d;\"d-line\nbreak\";;M;1;nee;;\n");
  // Periods: newest year first, then by number; a company without rows has the header alone.
  sql("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, status) "
      "VALUES ('acme', 2024, 12, 'P12', '2024-12-01', '2024-12-31', 'Closed'), "
      "('acme', 2025, 1, 'P1', '2025-01-01', '2025-01-31', 'Open'), "
      "('acme', 2024, 0, 'P0', '2024-01-01', '2024-01-01', 'Open'), "
      "('beta', 2024, 1, 'beta', '2024-01-01', '2024-01-31', 'Open')");
  // The beta row has a year and number that would fit between these lines, so it would show if the
  // company filter failed. Period 0 comes before 12, whatever the order of insertion.
  EXPECT_EQ(body_of_list("/api/v1/exports/csv/periods?company_id=acme"),
            "boekjaar;periode;omschrijving;begindatum;einddatum;status\n"
            "2025;1;P1;2025-01-01;2025-01-31;Open\n"
            "2024;0;P0;2024-01-01;2024-01-01;Open\n"
            "2024;12;P12;2024-12-01;2024-12-31;Closed\n");
  // No relation has been stored for acme in this test, so this is the list with the header alone.
  EXPECT_EQ(body_of_list("/api/v1/exports/csv/relations?company_id=acme"),
            "id;naam;contact;telefoon;email;website;kvk;btw_land;btw_nummer;straat;postcode;plaats;land\n");
  // Currencies: a decimals of another kind shows 2, a NULL 0; they are the same for every company.
  sql("INSERT INTO currencies (code, name, decimals, active) VALUES ('QQA', 'Tekst', 'twee', 'x'), "
      "('QQB', 'Reeel', 1.5, 1)");
  // The 2 for a stored 1.5 is the fallback for a value that is not a whole number, not a rounding;
  // the text twee gets the same. An active flag holding the text x counts as nee.
  const std::string currencies = body_of_list("/api/v1/exports/csv/currencies");
  EXPECT_NE(currencies.find("\nQQA;Tekst;;2;nee\n"), std::string::npos) << currencies;
  EXPECT_NE(currencies.find("\nQQB;Reeel;;2;ja\n"), std::string::npos) << currencies;
  EXPECT_EQ(body_of_list("/api/v1/exports/csv/currencies?company_id=beta"), currencies);
  // Exchange rates: newest date first, then by the first currency.
  sql("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
      "('USD', 'EUR', '0.9', '2030-01-01'), ('GBP', 'EUR', '1.2', '2030-01-01'), ('USD', 'EUR', '0.8', '2030-02-01')");
  // The newest date leads, and on 2030-01-01 GBP precedes USD although USD was inserted first.
  // Only the start is compared, so older rates may follow.
  const std::string rates = body_of_list("/api/v1/exports/csv/exchange-rates");
  EXPECT_TRUE(rates.starts_with("datum;van;naar;koers\n2030-02-01;USD;EUR;0.8\n2030-01-01;GBP;EUR;1.2\n"
                                "2030-01-01;USD;EUR;0.9\n"))
      << rates;
  // Other query keys change nothing.
  EXPECT_EQ(body_of_list("/api/v1/exports/csv/periods?company_id=acme&page=2&x"),
            body_of_list("/api/v1/exports/csv/periods?company_id=acme"));
}

}  // namespace
}  // namespace brevanto::testing
