// The amount text of the trial balance, the mail body's reader, the bundle query and the CSV
// quoting rule, each as a table of cases.

#include <gtest/gtest.h>

#include <string>

#include "exports/archive.h"
#include "exports/csv_lists.h"
#include "exports/number_text.h"
#include "exports/wire.h"
#include "json/error.h"

namespace brevanto::exports {
namespace {

// Feeds tables of input through the number text, the mail body and query readers, and the two file
// name rules of the exports. Accepted input is compared with the full result. Refused input must
// throw the reader's own error type, whose message is searched for a part given in the row. Every
// check prints its input, so a failing row can be found in its table.
TEST(FormatNlDecimal, CutsToTwoDecimalsAndKeepsTheSign) {
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"1234.5", "1234,50"},   {"5", "5,00"},          {"0", "0,00"},         {"12.349", "12,34"},
      {"-250.1", "-250,10"},   {"-0.004", "-0,00"},    {"0.005", "0,00"},     {"99.999", "99,99"},
      {"-12.349", "-12,34"},   {"1000000", "1000000,00"}, {"1.005", "1,00"},  {"0.10", "0,10"},
      {"-0", "0,00"},          {"12345678901234.999", "12345678901234,99"},
  };
  // Extra decimals are cut towards zero, not rounded: 99.999 gives 99,99 and -12.349 gives -12,34.
  // The sign survives even when the digits left are all zero, so -0.004 gives -0,00, while a
  // parsed -0 has no sign to keep. Thousands are not separated.
  for (const auto& c : cases) {
    EXPECT_EQ(format_nl_decimal(core::Decimal::parse(c.value)), c.text) << c.value;
  }
}

// A body may be an object or an array. The array goes by position: company_id, year, to, message,
// include_attachments. Its last place may be left out, which gives true as in the object form.
// Null and a left-out member both give an empty optional, and an unknown member is passed over.
TEST(EmailBundleBodyReader, TakesTheMembersWithTheirDefaults) {
  const struct {
    const char* body;
    std::optional<std::string> company;
    std::optional<std::string> to;
    std::optional<std::string> message;
    bool include_attachments;
  } cases[] = {
      {R"({"year": 2024})", std::nullopt, std::nullopt, std::nullopt, true},
      {R"({"year": 2024, "include_attachments": false, "extra": [1, 2]})", std::nullopt, std::nullopt, std::nullopt,
       false},
      {R"({"year": 2024, "to": null, "company_id": null, "message": null})", std::nullopt, std::nullopt, std::nullopt,
       true},
      {R"({"company_id": "acme", "to": "a@b.nl", "message": " hi ", "year": 2024})", "acme", "a@b.nl", " hi ", true},
      {R"([null, 2024, null, null])", std::nullopt, std::nullopt, std::nullopt, true},
      {R"(["acme", 2024, "a@b.nl", "m", false])", "acme", "a@b.nl", "m", false},
  };
  for (const auto& c : cases) {
    const EmailBundleBody body = json::read_body<EmailBundleBody>(c.body);
    // The rows all carry the same year, so it is not a column of the table.
    EXPECT_EQ(body.year, 2024) << c.body;
    EXPECT_EQ(body.company_id, c.company) << c.body;
    EXPECT_EQ(body.to, c.to) << c.body;
    EXPECT_EQ(body.message, c.message) << c.body;
    EXPECT_EQ(body.include_attachments, c.include_attachments) << c.body;
  }
}

// Defaults do not excuse a wrong kind: include_attachments may be left out but not be null, and a
// year in quotes is refused. The array form is stricter than the object form, since [null, 2024]
// fails on its length although an object with the year alone is read.
TEST(EmailBundleBodyReader, RefusesWhatTheRecordDoesNotAllow) {
  const struct {
    const char* body;
    const char* reason;  // a part of the refusal's text
  } cases[] = {
      {R"({})", "missing field `year`"},
      {R"({"to": "a@b.nl"})", "missing field `year`"},
      {R"({"year": 2024, "year": 2025})", "duplicate field `year`"},
      {R"({"year": 2024, "to": "a", "to": "b"})", "duplicate field `to`"},
      {R"({"year": "2024"})", "year"},
      {R"({"year": 3000000000})", "year"},
      {R"({"year": 2024.5})", "year"},
      {R"({"year": null})", "year"},
      {R"({"year": 2024, "include_attachments": null})", "include_attachments"},
      {R"({"year": 2024, "include_attachments": "true"})", "include_attachments"},
      {R"({"year": 2024, "to": 5})", "to"},
      {R"({"year": 2024, "company_id": true})", "company_id"},
      {R"([null, 2024])", "invalid length 2, expected struct EmailBundleBody with 5 elements"},
      {R"([])", "invalid length 0, expected struct EmailBundleBody with 5 elements"},
      {R"([null, 2024, null, null, true, 1])", ""},
      {R"("2024")", "struct EmailBundleBody"},
      {R"(2024)", "struct EmailBundleBody"},
  };
  for (const auto& c : cases) {
    try {
      // The result is dropped because the throw is what counts. ADD_FAILURE records an accepted
      // body and lets the loop go on to the remaining rows.
      json::read_body<EmailBundleBody>(c.body);
      ADD_FAILURE() << c.body << " was accepted";
    } catch (const json::JsonError& e) {
      // An empty reason is found at position 0 of any message, so such a row checks that the body
      // is refused and not how this is worded.
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << c.body << ": " << e.message;
    }
  }
}

// Parameters may come in any order and unknown ones are passed over. The flag is matched by case,
// so TRUE is refused just as yes is.
TEST(AccountantExportQueryReader, NeedsTheYearAndAnExactFlag) {
  const auto q = json::read_query<AccountantExportQuery>("year=2024&other=1");
  EXPECT_EQ(q.year, 2024);
  EXPECT_FALSE(q.company_id);
  EXPECT_TRUE(q.include_attachments);
  // A negative year is accepted by the reader; this row would throw otherwise.
  EXPECT_FALSE(json::read_query<AccountantExportQuery>("include_attachments=false&year=-3").include_attachments);
  const struct {
    const char* query;
    const char* reason;
  } refusals[] = {
      {"company_id=acme", "missing field `year`"},
      {"year=2024&include_attachments=yes", "provided string was not `true` or `false`"},
      {"year=2024&include_attachments=TRUE", "provided string was not `true` or `false`"},
      {"year=2024&year=2025", "duplicate field `year`"},
      {"year=3000000000", ""},
      {"year=20x4", ""},
  };
  for (const auto& c : refusals) {
    try {
      json::read_query<AccountantExportQuery>(c.query);
      ADD_FAILURE() << c.query << " was accepted";
    } catch (const json::QueryError& e) {
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << c.query << ": " << e.message;
    }
  }
}

// For an entry name, separators become underscores and the second dot of a pair does too. In
// "../..\evil.pdf" each ".." turns into "._" and each separator into "_", which gives
// ".__.__evil.pdf". Single dots stay, so extensions and "rapport.v2" are unchanged, and an empty
// name stays empty.
TEST(ExportNames, EntryNamesStayOneSegmentAndHeaderNamesOneValue) {
  const struct {
    const char* name;
    const char* entry;
  } entries[] = {
      {"a/b\\c.pdf", "a_b_c.pdf"},     {"scan/2024\\a.pdf", "scan_2024_a.pdf"},
      {"../..\\evil.pdf", ".__.__evil.pdf"}, {"...", "._."},
      {"a..b.pdf", "a._b.pdf"},          {"rapport.v2 (1).pdf", "rapport.v2 (1).pdf"},
      {"", ""},
  };
  for (const auto& c : entries) EXPECT_EQ(sanitize_export_file_name(c.name), c.entry) << c.name;

  // Here the unwanted characters are removed instead of replaced. A quote would close the quoted
  // file name early, and a line break would end the header line.
  const struct {
    const char* name;
    const char* value;
  } headers[] = {
      {"accountant-bundle-acme-2024.zip", "attachment; filename=\"accountant-bundle-acme-2024.zip\""},
      {"a\"b/c\\d\r\ne\tf\x7f.zip", "attachment; filename=\"abcdef.zip\""},
  };
  for (const auto& c : headers) EXPECT_EQ(attachment_disposition(c.name), c.value) << c.name;
}

}  // namespace
}  // namespace brevanto::exports
