// GET /api/v1/xaf/export: the XAF 3.2 file of a company's year, byte for byte.

#include <libxml/parser.h>

#include <system_error>

#include "audit_files/gather.h"
#include "audit_files/reader.h"
#include "core/clock.h"
#include "core/error.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"
#include "xaf_stack.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

class XafExport : public XafStack {};

bool well_formed(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

TEST_F(XafExport, AYearEqualsTheGoldenFile) {
  seed_year();
  core::FixedClock clock{core::Timestamp(std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 12h)};
  const HttpResponse reply = get("/api/v1/xaf/export?company_id=acme&year=2025");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/xml; charset=utf-8");
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"acme_2025.xaf\"");
  EXPECT_EQ(reply.body, audit_fixture("acme_2025.xaf"));
  EXPECT_TRUE(well_formed(reply.body));
}

TEST_F(XafExport, TheFileValidatesAgainstThePublishedSchema) {
  seed_year();
  const HttpResponse reply = get("/api/v1/xaf/export?company_id=acme&year=2025");
  ASSERT_EQ(reply.status, 200) << reply.body;
  TempDir dir;
  EXPECT_EQ(schema_faults(kXafSchema, {reply.body}, dir.path()), "");
}

// An amount stored with more decimals than the format holds (by an older release, or behind the
// server's back) makes no file that fails the schema: the export names the booking instead.
TEST_F(XafExport, AnAmountWithMoreDecimalsThanTheFormatHoldsRefusesTheFileNamingTheBooking) {
  seed_year();
  const std::string booking = std::to_string(
      count("SELECT MIN(transaction_id) FROM transaction_lines WHERE company_id = 'acme' AND tx_fiscal_year = 2025 "
            "AND tx_is_posted = 1 AND base_amount IS NULL"));
  const std::string lines = " WHERE company_id = 'acme' AND transaction_id = " + booking;
  const std::string kept = text("SELECT amount FROM transaction_lines" + lines + " ORDER BY line_nr").value_or("");
  const TempDir dir;
  for (const char* column : {"amount", "base_amount"}) {
    SCOPED_TRACE(column);
    db.storage.acquire()->exec("UPDATE transaction_lines SET " + std::string(column) + " = '12.505'" + lines);
    const HttpResponse refused = get("/api/v1/xaf/export?company_id=acme&year=2025");
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(body_of(refused).value("error_key", ""), "error.export") << refused.body;
    EXPECT_EQ(body_of(refused).value("error", ""),
              "XAF: booking " + booking + " has an amount with more than 2 decimals: 12.505");
    db.storage.acquire()->exec("UPDATE transaction_lines SET amount = '" + kept + "', base_amount = NULL" + lines);
  }
  const HttpResponse reply = get("/api/v1/xaf/export?company_id=acme&year=2025");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(schema_faults(kXafSchema, {reply.body}, dir.path()), "");
}

TEST_F(XafExport, ReadsBackWithTheReader) {
  seed_year();
  const HttpResponse reply = get("/api/v1/xaf/export?company_id=acme&year=2025");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const audit_files::AuditFileData data = audit_files::read_xaf_32(reply.body);
  EXPECT_EQ(data.fiscal_year, 2025);
  EXPECT_EQ(data.company_ident, "acme");
  ASSERT_EQ(data.relations.size(), 1u);
  EXPECT_EQ(data.relations[0].name, "O'Brien \"BV\"");
  EXPECT_EQ(data.relations[0].bank_accounts[0].account_nr, "NL91ABNA0417164300");
  ASSERT_EQ(data.accounts.size(), 2u);
  EXPECT_EQ(data.accounts[1].description, "Omzet <hoog>");
  EXPECT_EQ(data.vat_codes.size(), 1u);
  EXPECT_EQ(data.periods.size(), 12u);
  ASSERT_EQ(data.journals.size(), 2u);  // E has nothing posted
  EXPECT_EQ(data.journals[0].id, "M");
  ASSERT_EQ(data.transactions.size(), 3u);
  // Within a journal the newest number comes first; the USD booking carries its euro amounts.
  EXPECT_GT(data.transactions[0].id, data.transactions[1].id);
  EXPECT_EQ(data.transactions[0].lines[0].amount.to_string(), "92.5");
  EXPECT_EQ(data.transactions[1].period_number, 0);
  EXPECT_EQ(data.transactions[2].lines[0].amount.to_string(), "1250.50");
  EXPECT_EQ(data.transactions[2].lines[0].invoice_ref, "F-1");
  EXPECT_EQ(data.total_debit.to_string(), "1346.00");
  EXPECT_EQ(data.total_debit, data.total_credit);
  EXPECT_EQ(data.lines_count, 6);
}

TEST_F(XafExport, DefaultsAndAnEmptyCompany) {
  const HttpResponse reply = get("/api/v1/xaf/export");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"default_2025.xaf\"");
  EXPECT_NE(reply.body.find("<customersSuppliers>\n    </customersSuppliers>"), std::string::npos);
  EXPECT_NE(reply.body.find("<linesCount>0</linesCount>\n      <totalDebit>0</totalDebit>"), std::string::npos);
  EXPECT_TRUE(well_formed(reply.body));
}

TEST_F(XafExport, TheFileNameKeepsNoQuoteSeparatorOrLineBreak) {
  const HttpResponse reply = get("/api/v1/xaf/export?company_id=a%22b%2Fc%5Cd%0D%0Ae&year=2024");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"abcde_2024.xaf\"");
}

// Takes the bytes, or refuses them as a full disk does once `room` bytes have come.
class TestSink final : public core::ByteSink {
 public:
  explicit TestSink(std::size_t room = std::string::npos) : room_(room) {}
  void write(std::string_view bytes) override {
    if (text.size() + bytes.size() > room_) throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
    text.append(bytes);
  }
  std::string text;

 private:
  std::size_t room_;
};

// The bookings are read on one thread and written on another, in batches: enough bookings for
// several batches come out whole and in order, and a fault on either side ends the file with
// that side's error.
TEST_F(XafExport, ManyBookingsPassWholeAndEitherSidesFaultEndsTheFile) {
  seed_year();
  const core::Date day = core::Date::from_ymd(2025, 3, 1);
  for (int i = 1; i <= 600; ++i) {
    const std::string amount = std::to_string(i) + ".25";
    book_on("acme", day, 2025, 3, {{"1000", 'D', amount}, {"8000", 'C', amount}}, i % 3 == 0 ? "V" : "M");
  }
  TestSink streamed;
  audit_files::stream_xaf_export(db.storage, "acme", 2025, streamed);
  TestSink direct;
  audit_files::write_xaf_32(direct, audit_files::gather_xaf_export(db.storage, "acme", 2025),
                            [&](const core::Journal& j, const audit_files::TransactionVisitor& visit) {
                              audit_files::for_each_xaf_transaction(db.storage, "acme", 2025, j.id, visit);
                            });
  EXPECT_EQ(streamed.text, direct.text);
  EXPECT_NE(streamed.text.find("<linesCount>1206</linesCount>"), std::string::npos);
  ASSERT_GT(streamed.text.size(), 200'000u);

  const auto fault_of = [&](core::ByteSink& sink) -> std::string {
    try {
      audit_files::stream_xaf_export(db.storage, "acme", 2025, sink);
    } catch (const core::DomainError& e) {
      return e.what();
    }
    return "no fault";
  };
  TestSink full_disk(100'000);
  EXPECT_NE(fault_of(full_disk).find("XML write error"), std::string::npos);
  db.storage.acquire()->exec(
      "UPDATE transaction_lines SET effective_date = 'later' WHERE company_id = 'acme' AND amount = '500.25'");
  TestSink sink;
  EXPECT_NE(fault_of(sink).find("Invalid date in DB"), std::string::npos);
}

}  // namespace
}  // namespace brevanto::testing
