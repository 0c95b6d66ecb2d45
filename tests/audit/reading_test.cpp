// Reading the audit trail back at service level. The routes' pages, filters and CSV file are
// tested over HTTP in tests/api/audit_log_routes_test.cpp.

#include "audit/reading.h"

#include <gtest/gtest.h>

namespace brevanto::testing {
namespace {

TEST(AuditCsv, FieldsAreQuotedOnlyWhenTheyNeedIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a;b", "\"a;b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(audit::csv_field(in), out) << in;
}

}  // namespace
}  // namespace brevanto::testing
