// The CSV imports of relations, VAT codes, currencies and exchange rates through every layer:
// the counts and messages of good and refused rows, the file-level refusals, dry runs, the
// body limit, overwrites that keep what hangs on a row, and the rights of each import.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

// The constructor registers these texts with add_api_key and the rights test sends the same
// constants through with_key, so a key changes in one place for both sides.
constexpr const char* kBetaKey = "betakey-0123456789abcdef";
constexpr const char* kBossKey = "bosskey-0123456789abcdef";

// Each target already ends in a query string, so a test adds more parameters with "&", as in
// "&dry_run=true".
const char* const kRelations = "/api/v1/imports/csv/relations?company_id=acme";
const char* const kVatCodes = "/api/v1/imports/csv/vat-codes?company_id=acme";
const char* const kCurrencies = "/api/v1/imports/csv/currencies?company_id=acme";
const char* const kRates = "/api/v1/imports/csv/exchange-rates?company_id=acme";

// Row numbers are lines of the file counted from 1 with the header as row 1, so the first data
// line is reported as row 2.
Json row_error(int row, const std::string& message) { return {{"row", row}, {"message", message}}; }

// The tests compare the whole reply with this object, so a clean import must still answer an empty
// "errors" array and its "dry_run" flag. A refused row shows up in errors alone: it counts neither
// as imported nor as skipped.
Json result(int imported, int skipped, Json errors = Json::array(), bool dry_run = false) {
  return {{"imported", imported}, {"skipped", skipped}, {"errors", std::move(errors)}, {"dry_run", dry_run}};
}

// Besides the cast of MasterDataStack: betabot, an Api user of "beta" with a key bound to "beta",
// and a key of boss bound to "acme".
class CsvImports : public MasterDataStack {
 protected:
  // MasterDataStack is constructed first, so db is ready here. The user is added before the
  // membership and the key that name it.
  CsvImports() {
    testing::add_user(db.storage, "betabot");
    join_group(db.storage, "betabot", "beta", "Api");
    add_api_key(db.storage, "key-beta", kBetaKey, "betabot", "beta");
    add_api_key(db.storage, "key-boss", kBossKey, "boss", "acme");
  }

  // Builds the multipart body by hand with a single part. The line break before the closing
  // boundary belongs to the delimiter, not to the file, so csv arrives byte for byte and an empty
  // csv becomes an empty file. The text in csv must not contain the boundary. Tests pass another
  // part name to send a form in which the expected part is absent.
  HttpResponse upload(const std::string& target, const std::string& csv, const HeaderList& who = as("boss"),
                      const std::string& part = "file") const {
    const std::string boundary = "csv-import-7d1e";
    const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part +
                             "\"; filename=\"data.csv\"\r\nContent-Type: text/csv\r\n\r\n" + csv + "\r\n--" +
                             boundary + "--\r\n";
    // The caller's headers are copied because the Content-Type with the boundary has to be
    // appended; without that header the server could not split the body.
    HeaderList headers = who;
    headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    return client().send("POST", target, headers, body);
  }

  // The columns of one stored row as a JSON array (SQLite's json_array over them).
  Json stored(const std::string& columns, const std::string& from_where) const {
    // json_array keeps the SQLite types apart: a rate stored as text reads back as "21", an
    // integer as 2 and NULL as null. When no row matches, the result is a null Json, so the
    // comparison with an array fails with a readable message instead of an error in the parser.
    const auto row = text("SELECT json_array(" + columns + ") FROM " + from_where);
    return row ? Json::parse(*row) : Json();
  }

  // Rows of the four tables the imports write.
  std::vector<std::int64_t> table_counts() const {
    // Counts over all companies, for a comparison before and after a request. They reveal inserted
    // or deleted rows but not overwritten ones, so a test that must exclude an overwrite has to
    // look at a column as well.
    return {count("SELECT COUNT(*) FROM relations"), count("SELECT COUNT(*) FROM vat_codes"),
            count("SELECT COUNT(*) FROM currencies"), count("SELECT COUNT(*) FROM exchange_rates")};
  }
};

// One file mixes the outcomes a row can have, and a refused row does not stop the rows after it.
// The unknown column "onbekend" is ignored, and a line may have fewer cells than the header.
TEST_F(CsvImports, RelationsAreCreatedOverwrittenSkippedAndRefused) {
  const HttpResponse r = upload(kRelations,
                                "id;naam;contact;straat;btw_land;email;onbekend\n"
                                "K100;Jansen;;;;;x\n"
                                "K101;  ;Piet;;;\n"
                                ";Zonder id;;;;\n"
                                "\n"
                                " K102 ;  De Vries  ;   ;  Markt 1  ;BE; info@devries.be \n"
                                "K100;Jansen BV\n");
  ASSERT_EQ(r.status, 200) << r.body;
  // Imported counts writes, not resulting rows: K100 twice and K102 once make 3, while two
  // relations remain in the table. The line without an id and the blank line are the 2 skipped.
  // K101 has an id but a blank name, which is an error on row 3.
  EXPECT_EQ(body_of(r), result(3, 2, {row_error(3, "relatie K101: naam is verplicht")}));

  const std::string columns =
      "name, contact, telephone, email, website, commerce_nr, tax_registration_country, tax_ident, "
      "street_address_street, street_address_postal_code, street_address_city, street_address_country";
  EXPECT_EQ(stored(columns, "relations WHERE company_id = 'acme' AND id = 'K100'"),
            Json::parse(R"(["Jansen BV",null,null,null,null,null,"NL",null,"","","","NL"])"))
      << "the later row of the same id remains; absent columns give NULL, \"NL\" and empty texts";
  EXPECT_EQ(stored(columns, "relations WHERE company_id = 'acme' AND id = 'K102'"),
            Json::parse(R"(["De Vries",null,null,"info@devries.be",null,null,"BE",null,"  Markt 1  ","","","NL"])"))
      << "cells are trimmed, a blank cell is NULL, the street keeps its blanks";
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme'"), 2);
}

// An import has to update an existing row in place. Deleting and inserting it again would lose the
// fax, which the file does not mention, and could take the bank accounts and rate periods that
// refer to the row with it.
TEST_F(CsvImports, AnOverwriteKeepsWhatHangsOnTheRow) {
  {
    // The inner block ends the life of conn before the uploads start, so the seeding does not hold
    // a connection while the requests write.
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT INTO relations (company_id, id, name, fax) VALUES ('acme', 'K1', 'Oud', '010-1')");
    storage::execute(*conn,
                     "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) "
                     "VALUES ('acme', 'K1', 'NL91ABNA0417164300')");
    storage::execute(*conn, "INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', 'V21', 'Oud', '19')");
    storage::execute(*conn,
                     "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from) "
                     "VALUES ('acme', 'V21', '19', '2001-01-01')");
  }
  ASSERT_EQ(body_of(upload(kRelations, "id;naam\nK1;Nieuw\n")), result(1, 0));
  ASSERT_EQ(body_of(upload(kVatCodes, "code;omschrijving;percentage\nV21;Hoog;21\n")), result(1, 0));

  EXPECT_EQ(stored("name, fax", "relations WHERE id = 'K1'"), Json::parse(R"(["Nieuw","010-1"])"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_bank_accounts WHERE relation_id = 'K1'"), 1);
  EXPECT_EQ(stored("description, rate", "vat_codes WHERE id = 'V21'"), Json::parse(R"(["Hoog","21"])"));
  // The import changes the rate on the code from 19 to 21 and leaves the existing period row in
  // place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_rate_periods WHERE vat_code_id = 'V21'"), 1);
}

TEST_F(CsvImports, VatCodesAreCheckedBeforeTheyAreStored) {
  // The header is written in mixed case on purpose: column names match regardless of case. V0
  // lacks both its description and its percentage but yields one message, because the description
  // is checked first and a row stops at its first error.
  const HttpResponse r = upload(kVatCodes,
                                "Code;Omschrijving;Percentage;REKENING_TE_BETALEN;rekening_te_vorderen\n"
                                "V21;Hoog tarief;21;1500;   \n"
                                "V0;;;\n"
                                "V9;Nul;;\n"
                                ";Geen code;9;\n"
                                "V1;Een;21.0\n"
                                "V2;Twee; 21,0 \n"
                                "V3;Drie;21%\n"
                                "V4;Vier;abc\n");
  ASSERT_EQ(r.status, 200) << r.body;
  // V21, V1 and V2 are the 3 imported, and the row without a code is the 1 skipped. That skipped
  // row still takes up row 5, which is why V3 is reported on row 8.
  EXPECT_EQ(body_of(r), result(3, 1,
                               {row_error(3, "BTW-code V0: omschrijving leeg"), row_error(4, "BTW-code V9: percentage leeg"),
                                row_error(8, "BTW-code V3: percentage ongeldig: 21%"),
                                row_error(9, "BTW-code V4: percentage ongeldig: abc")}));
  // The blank cell of rekening_te_vorderen is stored as NULL, not as a text of spaces.
  EXPECT_EQ(stored("rate, to_pay_account_id, to_claim_account_id", "vat_codes WHERE id = 'V21'"),
            Json::parse(R"(["21","1500",null])"));
  // Rates are stored as text with a decimal point and keep their written places: "21.0" does not
  // become "21", and " 21,0 " is trimmed and its comma replaced. The inner ORDER BY gives
  // group_concat a fixed order.
  EXPECT_EQ(text("SELECT group_concat(rate, ' ') FROM (SELECT rate FROM vat_codes WHERE id IN ('V1', 'V2') ORDER BY id)"),
            "21.0 21.0");

  // A rate that was stored but could not be parsed again would make the list fail, so reading it
  // through the API checks the stored form too.
  const HttpResponse list = get("/api/v1/vat/codes?company_id=acme");
  EXPECT_EQ(list.status, 200) << "every stored rate reads back: " << list.body;
}

TEST_F(CsvImports, CurrenciesTakeTheirDecimalsAndFlagAsWritten) {
  struct Case {
    const char* code;
    const char* symbol;
    const char* decimals;
    const char* active;
    Json stored;  // [symbol, decimals, active]
  };
  // Decimals and flag never cause a refusal here. A signed whole number is taken as it is, even
  // -1, while "abc", "+-3" and a number too large for an integer fall back to 2. For the flag,
  // blank, ja, true and yes give 1 and nee, 0, no and false give 0, whatever the case and with
  // outer blanks ignored. The symbol, in contrast, keeps its blanks.
  const Case cases[] = {
      {"CHF", "", "", "", Json::array({"", 2, 1})},  // overwrites the seeded CHF
      {"XA", " \xE2\x82\xAC ", "0", "Ja", Json::array({" \xE2\x82\xAC ", 0, 1})},
      {"XB", "", "-1", "TRUE", Json::array({"", -1, 1})},
      {"XC", "", "+3", "nee", Json::array({"", 3, 0})},
      {"XD", "", "2.5", "0", Json::array({"", 2, 0})},
      {"XE", "", "abc", "no", Json::array({"", 2, 0})},
      {"XF", "", "+-3", "false", Json::array({"", 2, 0})},
      {"XG", "", "99999999999999999999", " JA ", Json::array({"", 2, 1})},
      {"usd", "$", "2", "yes", Json::array({"$", 2, 1})},  // beside USD, not over it
  };
  std::string csv = "code;naam;symbool;decimalen;actief\n";
  for (const Case& c : cases) csv += std::string(c.code) + ";Munt;" + c.symbol + ";" + c.decimals + ";" + c.active + "\n";
  // The nine cases fill rows 2 to 10, so GBP without a name is refused on row 11 and the line
  // without a code after it is skipped. Adding a case moves both the row number and the imported
  // count expected below.
  csv += "GBP;;\xC2\xA3;;\n;Geen code;;;\n";
  const HttpResponse r = upload(kCurrencies, csv);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r), result(9, 1, {row_error(11, "valuta GBP: naam leeg")}));
  for (const Case& c : cases) {
    EXPECT_EQ(stored("symbol, decimals, active", "currencies WHERE code = '" + std::string(c.code) + "'"), c.stored)
        << c.code;
  }
  // Had the code been folded to upper case, the row "usd" would have renamed this one to "Munt".
  EXPECT_EQ(text("SELECT name FROM currencies WHERE code = 'USD'"), "US Dollar");

  // Absent optional columns give an empty symbol, 2 decimals and active.
  ASSERT_EQ(body_of(upload(kCurrencies, "code;naam\nJPY;Yen\n")), result(1, 0));
  EXPECT_EQ(stored("name, symbol, decimals, active", "currencies WHERE code = 'JPY'"),
            Json::parse(R"(["Yen","",2,1])"));
}

TEST_F(CsvImports, ExchangeRatesNeedAStoredDateAndADecimalRate) {
  struct Case {
    const char* line;
    const char* refusal;  // nullptr: stored
  };
  // A date must have exactly the form JJJJ-MM-DD and exist in the calendar, so 2024-02-30 is
  // refused as well as 2024-1-5. A rate may use a comma or a point, but not an exponent or two
  // commas. The inverse must also survive rounding: 1 / 300000000 is about 0.0000000033, which is
  // 0.00000000 at eight places.
  const Case cases[] = {
      {"2024-01-15;USD;EUR;0,9123", nullptr},
      {"2024-01-16;USD;EUR;0.91", nullptr},
      {" 2024-01-17 ;GBP;EUR; 1.17 ", nullptr},
      {"15-01-2024;USD;EUR;0.9", "datum ongeldig (JJJJ-MM-DD): 15-01-2024"},
      {"2024-1-5;USD;EUR;0.9", "datum ongeldig (JJJJ-MM-DD): 2024-1-5"},
      {"2024-02-30;USD;EUR;0.9", "datum ongeldig (JJJJ-MM-DD): 2024-02-30"},
      {"2024/01/15;USD;EUR;0.9", "datum ongeldig (JJJJ-MM-DD): 2024/01/15"},
      {"2024-01-18;USD;EUR;abc", "koers ongeldig: abc"},
      {"2024-01-18;USD;EUR;0,9,1", "koers ongeldig: 0,9,1"},
      {"2024-01-18;USD;EUR;1e-3", "koers ongeldig: 1e-3"},
      {"+10000-01-01;USD;EUR;0.9", "datum ongeldig (JJJJ-MM-DD): +10000-01-01"},
      {"-0001-01-01;USD;EUR;0.9", "datum ongeldig (JJJJ-MM-DD): -0001-01-01"},
      {"2024-01-18;EUR;XQA;300000000", "koers ongeldig: 300000000"},  // 1 / rate is zero at eight places
      {"2024-01-18;USD;EUR;0", "koers ongeldig: 0"},
      {"2024-01-18;USD;EUR;", "datum/van/naar/koers leeg"},
      {"2024-01-18;;EUR;0.9", "datum/van/naar/koers leeg"},
      {"2024-01-16;USD;EUR;0.95", nullptr},  // the same pair and date again: the later rate remains
  };
  // Skipping takes both cells to be empty. A row that has a date but no from currency is refused
  // instead, as one of the cases shows.
  std::string csv = "Datum;Van;Naar;Koers\n;;EUR;0.9\n";  // no date and no from: skipped
  Json errors = Json::array();
  int imported = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    csv += std::string(cases[i].line) + "\n";
    if (cases[i].refusal) {
      // The header is row 1 and the skipped line row 2, so case i stands on row i + 3: the first
      // refusal, at i = 3, is reported on row 6. Another line before the cases would change this
      // offset.
      errors.push_back(row_error(static_cast<int>(i) + 3, cases[i].refusal));
    } else {
      ++imported;
    }
  }
  const HttpResponse r = upload(kRates, csv);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r), result(imported, 1, errors));
  // Four rows count as imported but three are stored, because the repeated pair of 2024-01-16
  // replaces 0.91 with 0.95. The query has no filter, so a refused row that was stored anyway
  // would appear in this text.
  EXPECT_EQ(text("SELECT group_concat(date || ' ' || from_currency || ' ' || rate, ', ') FROM "
                 "(SELECT * FROM exchange_rates ORDER BY date)"),
            "2024-01-15 USD 0.9123, 2024-01-16 USD 0.95, 2024-01-17 GBP 1.17");
}

TEST_F(CsvImports, AStatementTheDatabaseRefusesCostsOnlyItsRow) {
  // The trigger forces a failure that the import's own checks cannot foresee. RAISE(ABORT) undoes
  // the failing statement and leaves an open transaction usable, so K1 before it and K3 after it
  // can still be kept. The text of the trigger becomes the message of the row.
  storage::execute(*db.storage.acquire(),
                   "CREATE TRIGGER block_k2 BEFORE INSERT ON relations WHEN NEW.id = 'K2' "
                   "BEGIN SELECT RAISE(ABORT, 'K2 is geblokkeerd'); END");
  const HttpResponse r = upload(kRelations, "id;naam\nK1;Een\nK2;Twee\nK3;Drie\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r), result(2, 0, {row_error(3, "K2 is geblokkeerd")}));
  EXPECT_EQ(text("SELECT group_concat(id, ' ') FROM (SELECT id FROM relations WHERE company_id = 'acme' ORDER BY id)"),
            "K1 K3");
}

TEST_F(CsvImports, TheFileIsReadAsUtf8WithReplacementCharacters) {
  // The file starts with a UTF-8 byte order mark; if it were kept, it would become part of the
  // first column name and "id" would be missing. The lone byte E9 is not valid UTF-8 and is
  // replaced by U+FFFD (EF BF BD) instead of causing a refusal. The carriage return does not end
  // up in the name.
  ASSERT_EQ(body_of(upload(kRelations, "\xEF\xBB\xBFid;naam\r\nK1;Caf\xE9\r\n")), result(1, 0));
  EXPECT_EQ(text("SELECT name FROM relations WHERE id = 'K1'"), "Caf\xEF\xBF\xBD");
}

TEST_F(CsvImports, AHeaderWithoutARequiredColumnIsRefused) {
  struct Case {
    const char* target;
    const char* csv;
    const char* cols;
  };
  // Unlike cells, header names are not trimmed, so " id" does not count as "id". The cols
  // parameter lists every required column, not just the absent ones: the first case lacks only
  // "naam" and still answers "id naam".
  const Case cases[] = {
      {kRelations, "id;name\nK1;Jansen\n", "id naam"},
      {kRelations, " id;naam\nK1;Jansen\n", "id naam"},
      {kVatCodes, "code;omschrijving;rate\nV21;Hoog;21\n", "code omschrijving percentage"},
      {kCurrencies, "naam;code_x\nFrank;CHF\n", "code naam"},
      {kRates, "datum;van;naar\n2024-01-01;USD;EUR\n", "datum van naar koers"},
      {kRates, "\n2024-01-01;USD;EUR;0.9\n", "datum van naar koers"},  // a blank first line is the header
  };
  const auto before = table_counts();
  for (const Case& c : cases) {
    const HttpResponse r = upload(c.target, c.csv);
    EXPECT_EQ(r.status, 400) << c.target << " " << c.csv;
    EXPECT_EQ(body_of(r)["error_key"], "error.csv_missing_required_columns") << c.csv;
    EXPECT_EQ(body_of(r)["error_params"], Json({{"cols", c.cols}})) << c.csv;
  }
  EXPECT_EQ(table_counts(), before);
}

TEST_F(CsvImports, UnreadableUploadsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    const char* csv;
    const char* part;
    const char* key;
  };
  // The same files go to all four targets, although their header fits only relations. The expected
  // keys therefore also fix the order of the checks: a missing part and a missing data row are
  // reported before missing columns. The part name is case-sensitive, so "File" is not "file".
  const Case cases[] = {
      {"an empty file", "", "file", "error.csv_no_data_rows"},
      {"only a header", "id;naam", "file", "error.csv_no_data_rows"},
      {"only a header and a line feed", "id;naam\n", "file", "error.csv_no_data_rows"},
      {"no part named file", "id;naam\nK1;Jansen\n", "File", "error.no_csv_uploaded"},
  };
  const auto before = table_counts();
  for (const char* target : {kRelations, kVatCodes, kCurrencies, kRates}) {
    for (const Case& c : cases) {
      const HttpResponse r = upload(target, c.csv, as("boss"), c.part);
      EXPECT_EQ(r.status, 400) << target << ": " << c.what;
      EXPECT_EQ(body_of(r)["error_key"], c.key) << target << ": " << c.what;
    }
    // A body that is not a form is refused in plain text, so there is no error_key to compare and
    // the content type is checked instead.
    HeaderList json = as("boss");
    json.emplace_back("Content-Type", "application/json");
    const HttpResponse not_a_form = client().send("POST", target, json, "{}");
    EXPECT_EQ(not_a_form.status, 400) << target;
    EXPECT_EQ(not_a_form.header("content-type"), "text/plain; charset=utf-8") << target;
  }
  EXPECT_EQ(table_counts(), before);
}

TEST_F(CsvImports, ADryRunCountsAndWritesNothing) {
  struct Case {
    // Owned strings, because the targets and the ten-row file are joined at run time and a const
    // char* into such a temporary would dangle.
    std::string target;
    std::string csv;
    Json reply;
  };
  std::string ten = "id;naam\n";
  for (int i = 0; i < 10; ++i) ten += "K" + std::to_string(i) + ";Relatie " + std::to_string(i) + "\n";
  // K0 to K9 occupy rows 2 to 11 and the line without an id row 12, so K99 is refused on row 13: a
  // dry run reports the same errors and counts as a real one. The last case, with dry_run=false,
  // does write.
  const Case cases[] = {
      {std::string(kRelations) + "&dry_run=true", ten + ";Zonder id\nK99;\n",
       result(10, 1, {row_error(13, "relatie K99: naam is verplicht")}, true)},
      {std::string(kVatCodes) + "&dry_run=true", "code;omschrijving;percentage\nV21;Hoog;21\nV3;Drie;21%\n",
       result(1, 0, {row_error(3, "BTW-code V3: percentage ongeldig: 21%")}, true)},
      {std::string(kCurrencies) + "&dry_run=true", "code;naam\nCHF;Frank\nXYZ;Nieuw\n", result(2, 0, Json::array(), true)},
      {std::string(kRates) + "&dry_run=true", "datum;van;naar;koers\n2024-01-01;USD;EUR;0.9\n;;;\n",
       result(1, 1, Json::array(), true)},
      {std::string(kRelations) + "&dry_run=false", "id;naam\nK1;Echt\n", result(1, 0)},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so that the one case that writes cannot disturb the comparison of
    // another.
    const auto before = table_counts();
    const HttpResponse r = upload(c.target, c.csv);
    EXPECT_EQ(body_of(r), c.reply) << c.target << ": " << r.body;
    if (c.reply["dry_run"] == true) {
      EXPECT_EQ(table_counts(), before) << c.target;
    }
  }
  // CHF is seeded, so overwriting it would leave the table counts equal; its unchanged name proves
  // that the dry run did not write. The single relation is K1 from the dry_run=false case.
  EXPECT_EQ(text("SELECT name FROM currencies WHERE code = 'CHF'"), "Swiss Franc");
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 1);
}

TEST_F(CsvImports, AnUnreadableQueryIsRefusedInPlainText) {
  // The flag accepts the words true and false but not "yes" or "1", and it may appear once: a
  // repeat is refused even when both values agree.
  const char* const queries[] = {"&dry_run=yes", "&dry_run=1", "&dry_run=true&dry_run=true",
                                 "&dry_run=true&dry_run=false"};
  for (const char* target : {kRelations, kVatCodes, kCurrencies, kRates}) {
    for (const char* q : queries) {
      // The relations file goes to every target, and the refusal is still about the query, so the
      // query is judged before the columns of the file.
      const HttpResponse r = upload(std::string(target) + q, "id;naam\nK1;Jansen\n");
      EXPECT_EQ(r.status, 400) << target << q;
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8") << target << q;
      EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string: ")) << r.body;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 0);
}

TEST_F(CsvImports, ABodyOverTwoMebibytesIsRefused) {
  // The loop runs until the CSV alone exceeds 2 * 1024 * 1024 = 2097152 bytes, so the body is over
  // the limit even without the multipart lines around it. The growing size in each id keeps the
  // ids distinct.
  std::string csv = "id;naam\n";
  while (csv.size() <= 2 * 1024 * 1024) csv += "K" + std::to_string(csv.size()) + ";Relatie met een naam\n";
  const auto before = table_counts();
  for (const char* target : {kRelations, kVatCodes, kCurrencies, kRates}) {
    // The size is refused before the content is looked at: the other three targets would otherwise
    // answer 400 for this relations header.
    const HttpResponse r = upload(target, csv);
    EXPECT_EQ(r.status, 413) << target << ": " << r.body;
  }
  EXPECT_EQ(table_counts(), before);
}

TEST_F(CsvImports, EachImportAsksItsOwnRight) {
  struct Case {
    const char* who;
    HeaderList headers;
    const char* target;
    const char* csv;
    int status;
    const char* key;  // the error key; "" for a bare refusal or a success
  };
  const char* relation = "id;naam\nK1;Jansen\n";
  const char* code = "code;omschrijving;percentage\nV21;Hoog;21\n";
  const char* currency = "code;naam\nXYZ;Nieuw\n";
  const char* rate = "datum;van;naar;koers\n2024-01-01;USD;EUR;0.9\n";
  // Relations and VAT codes answer a missing right with 400, currencies and exchange rates with
  // 403. The robot key gets 403 for rates while the key of boss gets 401, so the right is checked
  // before the need for a session. A key bound to another company is refused without an error key.
  const Case cases[] = {
      {"a client", as("kim"), kRelations, relation, 400, "error.permission_denied"},
      {"a client", as("kim"), kVatCodes, code, 400, "error.permission_denied"},
      {"a client", as("kim"), kCurrencies, currency, 403, "error.access_denied"},
      {"a bookkeeper", as("bob"), kCurrencies, currency, 403, "error.access_denied"},
      {"a bookkeeper", as("bob"), kRates, rate, 403, "error.access_denied"},
      {"an API key without ledger.manage", with_key(kRobotKey), kVatCodes, code, 400, "error.permission_denied"},
      {"an API key whose user holds no admin.settings in default", with_key(kRobotKey), kRates, rate, 403,
       "error.access_denied"},
      {"an API key (installation-wide needs a session)", with_key(kBossKey), kRates, rate, 401,
       "error.auth.invalid_session"},
      {"an API key of another company", with_key(kBetaKey), kRelations, relation, 403, ""},
      {"an API key of another company", with_key(kBetaKey), kVatCodes, code, 403, ""},
      {"an API key of another company", with_key(kBetaKey), kCurrencies, currency, 403, ""},
  };
  const auto before = table_counts();
  for (const Case& c : cases) {
    const HttpResponse r = upload(c.target, c.csv, c.headers);
    EXPECT_EQ(r.status, c.status) << c.who << " " << c.target << ": " << r.body;
    // A bare refusal has no JSON object as its body, and value() on anything else would throw,
    // hence the test for an object first.
    EXPECT_EQ(body_of(r).is_object() ? body_of(r).value("error_key", "") : "", c.key) << c.who << " " << c.target;
  }
  EXPECT_EQ(table_counts(), before);

  struct Passer {
    HeaderList headers;
    const char* target;
    const char* csv;
  };
  // These are the same files as above, so the refusals came from the rights and not from the
  // contents. The robot key passes for relations although it was refused for VAT codes, which
  // shows that the two imports ask different rights.
  const Passer passers[] = {
      {as("bob"), kRelations, relation},         {as("bob"), kVatCodes, code},
      {with_key(kRobotKey), kRelations, relation}, {as("boss"), kCurrencies, currency},
      {as("boss"), kRates, rate},
  };
  for (const Passer& p : passers) {
    const HttpResponse r = upload(p.target, p.csv, p.headers);
    EXPECT_EQ(body_of(r), result(1, 0)) << p.target << ": " << r.body;
  }
}

}  // namespace
}  // namespace brevanto::testing
