// GET /api/v1/xaf/export: the XAF 3.2 file of a company's year, byte for byte.

#include <libxml/parser.h>

#include "audit_files/reader.h"
#include "core/clock.h"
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

}  // namespace
}  // namespace brevanto::testing
