// POST /api/v1/journals/parse-saldibalans over HTTP: bridge statements built with
// libxlsxwriter, the proposal worked out by hand, the "config" part, and the refusals of
// files that are no workbook or that unpack beyond the reader's bounds.

#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.h"
#include "journals_stack.h"
#include "support/workbook_file.h"

namespace brevanto::testing {
namespace {
namespace journals_saldibalans_test {

// Used both in the Content-Type header and between the parts. The two must match, and the text
// must not occur inside a part, or the body would be split in the wrong place.
constexpr const char* kBoundary = "brugstaat-boundary-51c2";
constexpr const char* kTarget = "/api/v1/journals/parse-saldibalans?company_id=acme";

// A part is a name and raw bytes; the content may hold zeros, as a workbook does, so it is kept as
// a std::string with its length.
struct Part {
  std::string name;
  std::string content;
};

// Joins the parts into a multipart body, giving each one the same filename and content type, the
// "config" part included. The blank line after the headers marks where the content begins.
std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body.append("--")
        .append(kBoundary)
        .append("\r\nContent-Disposition: form-data; name=\"")
        .append(p.name)
        .append("\"; filename=\"brugstaat.xlsx\"\r\nContent-Type: application/octet-stream\r\n\r\n")
        .append(p.content)
        .append("\r\n");
  }
  // The final boundary has two extra dashes, which tell the reader that no more parts follow. With
  // an empty list the body is this line alone.
  return body.append("--").append(kBoundary).append("--\r\n");
}

// A title with the year, a two-line header, amounts as numbers, as a text with a decimal
// comma and as a date, a heading row between the accounts, shared and rich strings.
std::string worked_statement() {
  // Rows and columns are counted from 0 here, but source_row in the reply counts from 1: the
  // account written at row 4 comes back as source row 5.
  WorkbookFile file;
  lxw_worksheet* s = file.sheet;
  // The fiscal year 2023 in the expected reply has to come from this title.
  worksheet_write_string(s, 0, 0, "Brugstaat boekjaar 2023", nullptr);
  lxw_format* bold = workbook_add_format(file.book);
  format_set_bold(bold);
  // The heading is split over a plain and a bold run, so the reader must join the runs into "Saldi
  // interne". The casts are there because the library's struct takes a non-const char pointer.
  lxw_rich_string_tuple plain{nullptr, const_cast<char*>("Saldi ")};
  lxw_rich_string_tuple strong{bold, const_cast<char*>("interne")};
  // The library finds the end of the list by the null pointer, so it must stay last.
  lxw_rich_string_tuple* runs[] = {&plain, &strong, nullptr};
  worksheet_write_string(s, 2, 0, "Rekening", nullptr);
  worksheet_write_rich_string(s, 2, 1, runs, nullptr);
  worksheet_write_string(s, 2, 2, "Correctie", nullptr);
  worksheet_write_string(s, 2, 3, "VJP's", nullptr);
  worksheet_write_string(s, 2, 4, "Jaarrekening", nullptr);
  // The second header line completes the first: "Correctie" above "beginbalans" makes the name
  // that identifies the column. The reply still gives row 2 as the header row.
  worksheet_write_string(s, 3, 1, "administratie", nullptr);
  worksheet_write_string(s, 3, 2, "beginbalans", nullptr);

  // Account number and name share one cell and are split in the reply into "0100" and "Gebouwen".
  worksheet_write_string(s, 4, 0, "0100 Gebouwen", nullptr);
  worksheet_write_number(s, 4, 1, 10000, nullptr);
  worksheet_write_number(s, 4, 2, 500, nullptr);
  // A text in Dutch notation, with a dot for thousands and a comma for decimals, must be read as
  // 1234.56. The row then adds up: 10000 + 500 + 1234.56 = 11734.56.
  worksheet_write_string(s, 4, 3, "1.234,56", nullptr);
  worksheet_write_number(s, 4, 4, 11734.56, nullptr);
  worksheet_write_string(s, 5, 0, "1300 Debiteuren", nullptr);
  worksheet_write_number(s, 5, 1, 2500.5, nullptr);
  worksheet_write_number(s, 5, 2, -500, nullptr);
  lxw_datetime date{2023, 12, 31, 0, 0, 0};
  // Excel stores a date as a plain number with a date format. Without a look at the format this
  // cell would become a large amount; the expected value is null.
  worksheet_write_datetime(s, 5, 3, &date, file.format("dd-mm-yyyy"));
  worksheet_write_number(s, 5, 4, 2000.5, nullptr);
  // This row and "Totaal" below have no account number, so they are left out of the rows and of
  // the proposal.
  worksheet_write_string(s, 6, 0, "Resultaat", nullptr);
  worksheet_write_string(s, 7, 0, "8000 Omzet", nullptr);
  worksheet_write_number(s, 7, 1, -12500.5, nullptr);
  // Another number with a format, this time not a date format, so the value must count: -12500.50
  // - 1000 = -13500.50.
  worksheet_write_number(s, 7, 3, -1000, file.format(std::uint8_t{4}));  // "#,##0.00": a number
  worksheet_write_number(s, 7, 4, -13500.5, nullptr);
  worksheet_write_string(s, 8, 0, "Totaal", nullptr);
  worksheet_write_number(s, 8, 1, 0, nullptr);
  return file.bytes();
}

// Inline strings, no year anywhere, a one-line header of two classes.
std::string yearless_statement() {
  // In constant-memory mode the library writes strings into the sheet itself instead of the shared
  // table. It also flushes each row as soon as a later one begins, so the cells must be written in
  // row order.
  WorkbookFile file(/*constant_memory=*/true);
  lxw_worksheet* s = file.sheet;
  worksheet_write_string(s, 0, 0, "Rekening", nullptr);
  worksheet_write_string(s, 0, 1, "Correctie beginbalans", nullptr);
  // This heading is taken as the vjp column too, although it does not contain that word.
  worksheet_write_string(s, 0, 2, "Nog te betalen", nullptr);
  worksheet_write_string(s, 2, 0, "0100 Kas", nullptr);
  // The first amount column gives 10 - 10 = 0 and needs no closing line. The second gives 5 - 4 =
  // 1, which does need one.
  worksheet_write_number(s, 2, 1, 10, nullptr);
  worksheet_write_number(s, 2, 2, 5, nullptr);
  worksheet_write_string(s, 3, 0, "0200 Bank", nullptr);
  worksheet_write_number(s, 3, 1, -10, nullptr);
  worksheet_write_number(s, 3, 2, -4, nullptr);
  return file.bytes();
}

// The uploads run through the same HTTP client as other requests. The two helpers below split the
// outcomes, because a file that cannot be parsed is also answered with status 200.
class Saldibalans : public JournalsStack {
 protected:
  // The body is built from the same boundary that the header announces; the caller's own headers
  // come first.
  HttpResponse upload(const std::vector<Part>& parts, const std::string& target = kTarget) const {
    HeaderList headers = as("boss");
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=").append(kBoundary));
    return client().send("POST", target, headers, form(parts));
  }
  // The reply of a successful upload; fails the test on any other.
  Json proposal_of(const std::vector<Part>& parts) const {
    const HttpResponse r = upload(parts);
    // A fatal assertion needs a function that returns void, so a failure here is recorded and the
    // body is still returned to the test.
    EXPECT_EQ(r.status, 200) << r.body;
    const Json body = body_of(r);
    EXPECT_EQ(body.value("status", ""), "ok") << r.body;
    return body;
  }
  std::string parse_error_of(const std::vector<Part>& parts) const {
    const HttpResponse r = upload(parts);
    EXPECT_EQ(r.status, 200) << r.body;
    const Json body = body_of(r);
    EXPECT_EQ(body.value("status", ""), "parse_error") << r.body;
    // Just status and error may be present, so a failed parse carries no half-finished rows or
    // proposal.
    EXPECT_EQ(body.size(), 2u) << r.body;
    return body.value("error", "");
  }
};

TEST_F(Saldibalans, ProposesTheEntriesWorkedOutByHand) {
  const HttpResponse r = upload({{"file", worked_statement()}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Positive amounts become debits and negative ones credits without their sign. The corrections,
  // 500 and -500, cancel out, so that entry has two lines. The other column gives 1234.56 - 1000 =
  // 234.56, so a credit of 234.56 on 99998 closes it, with a warning. Account 1300 has no vjp
  // amount and gets no line there.
  EXPECT_EQ(r.body,
            R"j({"status":"ok","fiscal_year":2023,)j"
            R"j("columns":{"account_col":0,"interne_col":1,"correctie_begin_col":2,"vjp_col":3,"jaarrekening_col":4,"header_row":2},)j"
            R"j("rows":[)j"
            R"j({"source_row":5,"account_id":"0100","description":"Gebouwen","interne":"10000.00","correctie_begin":"500.00","vjp":"1234.56","jaarrekening":"11734.56"},)j"
            R"j({"source_row":6,"account_id":"1300","description":"Debiteuren","interne":"2500.50","correctie_begin":"-500.00","vjp":null,"jaarrekening":"2000.50"},)j"
            R"j({"source_row":8,"account_id":"8000","description":"Omzet","interne":"-12500.50","correctie_begin":null,"vjp":"-1000.00","jaarrekening":"-13500.50"}],)j"
            R"j("proposal":{"entries":[)j"
            R"j({"journal_id":"MEMO","date":"2023-01-01","description":"Correctie beginbalans 2023","lines":[)j"
            R"j({"account_id":"0100","debit":"500.00","credit":null,"description":"Correctie beginbalans 2023 (Gebouwen)"},)j"
            R"j({"account_id":"1300","debit":null,"credit":"500.00","description":"Correctie beginbalans 2023 (Debiteuren)"}]},)j"
            R"j({"journal_id":"MEMO","date":"2023-12-31","description":"VJP's 2023","lines":[)j"
            R"j({"account_id":"0100","debit":"1234.56","credit":null,"description":"VJP's 2023 (Gebouwen)"},)j"
            R"j({"account_id":"8000","debit":null,"credit":"1000.00","description":"VJP's 2023 (Omzet)"},)j"
            R"j({"account_id":"99998","debit":null,"credit":"234.56","description":"VJP's 2023 (sluitpost)"}]}],)j"
            R"j("warnings":["Kolom 'vjp's' had een delta van 234.56; automatisch sluitpost toegevoegd op 99998."]},)j"
            R"j("warnings":[],)j"
            R"j("config":{"fiscal_year":2023,"tegen_rek_correctie":"99997","tegen_rek_vjp":"99998","date_correctie":"2023-01-01","date_vjp":"2023-12-31","include_correctie":true,"include_vjp":true}})j");
}

TEST_F(Saldibalans, WithoutAYearTheLastYearOfTheClockIsUsed) {
  // The year before the clock's is used: 2025 - 1 = 2024.
  core::FixedClock clock(core::parse_rfc3339("2025-06-15T12:00:00Z").value());
  // A config part of nothing but white space counts as no config, not as broken JSON.
  const Json reply = proposal_of({{"file", yearless_statement()}, {"config", " \n "}});
  // The year found in the sheet stays null, while the fallback appears in the config, so a caller
  // can tell a guessed year from one that was read.
  EXPECT_TRUE(reply["fiscal_year"].is_null());
  EXPECT_EQ(reply["config"].dump(),
            R"j({"fiscal_year":2024,"tegen_rek_correctie":"99997","tegen_rek_vjp":"99998",)j"
            R"j("date_correctie":"2024-01-01","date_vjp":"2024-12-31","include_correctie":true,"include_vjp":true})j");
  const Json& entries = reply["proposal"]["entries"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["description"], "Correctie beginbalans 2024");
  EXPECT_EQ(entries[0]["date"], "2024-01-01");
  EXPECT_EQ(entries[1]["description"], "VJP's 2024");
  EXPECT_EQ(entries[1]["lines"][2]["description"], "VJP's 2024 (sluitpost)");
  // The debits of 5 exceed the credits of 4 by 1, which the closing line puts on the credit side.
  EXPECT_EQ(entries[1]["lines"][2]["credit"], "1.00");
}

TEST_F(Saldibalans, ConfigPartReplacesTheDefaults) {
  // The last "file" part counts; unknown members are passed over.
  const Json reply = proposal_of(
      {{"file", "no workbook"},
       {"file", yearless_statement()},
       {"config", R"j({"fiscal_year":2022,"journal_id":"CORR","tegen_rek_correctie":"","include_vjp":false,"extra":[1]})j"}});
  // The dates follow the given year 2022. An account given as an empty text stays empty and is not
  // replaced by 99997, whereas members that were left out get their defaults.
  EXPECT_EQ(reply["config"].dump(),
            R"j({"fiscal_year":2022,"tegen_rek_correctie":"","tegen_rek_vjp":"99998",)j"
            R"j("date_correctie":"2022-01-01","date_vjp":"2022-12-31","include_correctie":true,"include_vjp":false})j");
  const Json& entries = reply["proposal"]["entries"];
  // Switching off the year-end part removes its entry and leaves the correction alone.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["journal_id"], "CORR");
  EXPECT_EQ(entries[0]["description"], "Correctie beginbalans 2022");
  EXPECT_EQ(entries[0]["lines"].size(), 2u);  // balanced: no closing line

  // The array form in member order, with the year-end entry closed on a given account.
  const Json array = proposal_of({{"file", yearless_statement()},
                                  {"config", R"j([2021,null,null,"7777",null,"31-12-2021",null,null,false,true])j"}});
  ASSERT_EQ(array["proposal"]["entries"].size(), 1u);
  // A given date is passed on as written, without being turned into the year-first form of the
  // defaults.
  EXPECT_EQ(array["proposal"]["entries"][0]["date"], "31-12-2021");
  EXPECT_EQ(array["proposal"]["entries"][0]["lines"][2]["account_id"], "7777");
  EXPECT_EQ(array["proposal"]["warnings"][0], "Kolom 'vjp's' had een delta van 1.00; automatisch sluitpost toegevoegd op 7777.");
}

TEST_F(Saldibalans, InvalidConfigIsAParseError) {
  const std::string statement = worked_statement();
  // Just the start of each message is compared, which leaves the rest, such as a position in the
  // text, free to change.
  const std::pair<std::string, std::string> cases[] = {
      {R"j({"include_vjp":false})j", "invalid config json: missing field `fiscal_year`"},
      {R"j({"fiscal_year":"2023"})j", "invalid config json: fiscal_year: invalid type: string"},
      {R"j({"fiscal_year":2023,"vjp_col_override":-1})j", "invalid config json: vjp_col_override: invalid value"},
      {R"j({"fiscal_year":2023} x)j", "invalid config json: trailing characters"},
  };
  for (const auto& [config, prefix] : cases) {
    // The statement itself is valid in each case, so the error can only come from the config.
    const std::string error = parse_error_of({{"file", statement}, {"config", config}});
    EXPECT_TRUE(error.starts_with(prefix)) << error;
  }
  // The sheet is read first.
  EXPECT_TRUE(parse_error_of({{"file", "a;b\n"}, {"config", "{"}}).starts_with("kan xlsx niet openen: "));
}

TEST_F(Saldibalans, FilesThatAreNoBridgeStatement) {
  // The inputs are a text file, an empty file, and a workbook cut off after 300 bytes, which
  // begins like a zip archive but is not complete.
  const std::pair<std::string, std::string> cases[] = {
      {"Rekening;Correctie beginbalans\n0100 Kas;12\n", "kan xlsx niet openen: Not a zip archive"},
      {"", "kan xlsx niet openen: "},
      {yearless_statement().substr(0, 300), "kan xlsx niet openen: "},
  };
  for (const auto& [file, prefix] : cases) {
    const std::string error = parse_error_of({{"file", file}});
    EXPECT_TRUE(error.starts_with(prefix)) << error;
  }
  // The next two checks replace one file inside a valid archive. The zip layer then still opens,
  // and the error comes from a later stage: first the list of sheets, then the cells.
  const std::string workbook = yearless_statement();
  EXPECT_EQ(parse_error_of({{"file", replace_zip_entry(workbook, "xl/workbook.xml", "<workbook><sheets/></workbook>")}}),
            "geen sheets in xlsx");
  EXPECT_EQ(parse_error_of({{"file", replace_zip_entry(workbook, "xl/worksheets/sheet1.xml",
                                                       "<worksheet><sheetData><row><c r=\"A1\" t=\"b\"><v>2</v></c>"
                                                       "</row></sheetData></worksheet>")}}),
            "kan sheet niet lezen: invalid boolean '2'");
  // The first sheet is left empty and the heading stands on the second. The refusal shows that
  // only the first sheet is searched.
  WorkbookFile empty_first;
  worksheet_write_string(workbook_add_worksheet(empty_first.book, "Tweede"), 0, 0, "Correctie beginbalans", nullptr);
  EXPECT_EQ(parse_error_of({{"file", empty_first.bytes()}}),
            "geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een brugstaat?");
}

TEST_F(Saldibalans, MissingFilePart) {
  // The second case differs from the right name by its capital alone, so part names are compared
  // with regard to case.
  for (const std::vector<Part>& parts : {std::vector<Part>{{"config", R"j({"fiscal_year":2023})j"}},
                                         std::vector<Part>{{"File", yearless_statement()}}}) {
    const HttpResponse r = upload(parts);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(body_of(r).value("error_key", ""), "error.no_file_uploaded") << r.body;
  }
  HeaderList headers = as("boss");
  headers.emplace_back("Content-Type", "application/json");
  const HttpResponse r = client().send("POST", kTarget, headers, "{}");
  // A wrong content type is refused before the parts are looked at, with a plain text instead of
  // the JSON error used for a missing part.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Expected request with `Content-Type: multipart/form-data`");

  api::Request head;
  head.method = "POST";
  head.path = "/api/v1/journals/parse-saldibalans";
  // Asking the router directly for the limit of this path, 10 MiB, avoids sending a body of that
  // size.
  EXPECT_EQ(router->body_limit(head), 10u * 1024 * 1024);
}

TEST_F(Saldibalans, ArchivesBeyondTheBoundsAreRefusedQuickly) {
  // The 64 MiB of zeros lie above the 50 MiB bound once unpacked but shrink to very little in the
  // archive.
  const std::string bomb =
      replace_zip_entry(yearless_statement(), "xl/worksheets/sheet1.xml", std::string(64 * 1024 * 1024, '\0'));
  ZipEntries many;
  // Ten thousand tiny entries test the bound on their number, since their total size stays small.
  for (int i = 0; i < 10000; ++i) many.emplace_back("e" + std::to_string(i), "x");
  const std::string crowded = zip_archive(many);
  // The packed file must be well below the 10 MiB body limit; otherwise the upload could be
  // refused for its size before the archive is opened.
  ASSERT_LT(bomb.size(), 1024u * 1024);

  const std::pair<std::string, std::string> cases[] = {
      {bomb, "kan xlsx niet openen: xl/worksheets/sheet1.xml inflates beyond 50 MiB"},
      {crowded, "kan xlsx niet openen: archive holds more than 1000 entries"},
  };
  for (const auto& [file, error] : cases) {
    // The steady clock is not moved by changes of the system time. Thirty seconds is a wide margin
    // that catches runaway unpacking without failing on a slow machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(parse_error_of({{"file", file}}), error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

}  // namespace journals_saldibalans_test
}  // namespace
}  // namespace brevanto::testing
