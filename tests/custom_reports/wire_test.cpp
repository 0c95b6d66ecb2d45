// The custom-report bodies: their defaults, the three states of an update's description,
// the dropped report owner, and their refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "custom_reports/wire.h"

namespace brevanto::custom_reports {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;
using json::read_body;
using json::to_json;

// The smallest config the cases send: rows and columns alone. It is spliced into request bodies as
// raw text, so it has to stay a complete JSON object.
const std::string kConfigIn = R"({"rows":{"type":"journal"},"columns":{"type":"total"}})";
const std::string kConfig =
    R"({"rows":{"type":"journal"},"columns":{"type":"total"},"measure":"debit_minus_credit","filter":)"
    R"({"account_range":null,"account_ids":null,"journal_ids":null,"date_range":null,"relation_ids":null,)"
    R"("dimension_filters":[]},"sort":{"by":"label","direction":"asc"},"insights":{"enabled":false,)"
    R"("percent_threshold":20.0,"amount_threshold":100.0,"top_n":5}})";

// Each case pairs a body with the payload type that reads it and the exact text expected: the
// payload written back as JSON, or "refused: " and the reader's message.
TEST(CustomReportBodies, CustomReportBodies) {
  // Columns count from 1 and mark where reading stopped. In the owner case the 7 is character 33,
  // so a dropped owner must still be a string, and it is refused before the empty config is
  // reached. The repeated description stops at column 43, the closing quote of the second key,
  // before its value is read.
  run({
      {R"({"name":"Omzet","config":)" + kConfigIn + "}", outcome<ReportCreatePayload>,
       R"({"company_id":null,"name":"Omzet","description":null,"report_type":"ledger","visibility":"private",)"
       R"("owner_user_id":null,"config":)" + kConfig + R"(,"chart_type":"none","pinned_dashboard":false})"},
      // The owner is the authenticated user: a sent owner is read and dropped.
      {R"({"name":"Omzet","owner_user_id":"someone-else","config":)" + kConfigIn + R"(,"pinned_dashboard":true})",
       outcome<ReportCreatePayload>,
       R"({"company_id":null,"name":"Omzet","description":null,"report_type":"ledger","visibility":"private",)"
       R"("owner_user_id":null,"config":)" + kConfig + R"(,"chart_type":"none","pinned_dashboard":true})"},
      {R"({"name":"Omzet","owner_user_id":7,"config":{}})", outcome<ReportCreatePayload>,
       "refused: owner_user_id: invalid type: integer `7`, expected a string at line 1 column 33"},
      {R"({"name":"Omzet"})", outcome<ReportCreatePayload>, "refused: missing field `config` at line 1 column 16"},
      {R"({"name":"Omzet","config":{}})", outcome<ReportCreatePayload>,
       "refused: config: missing field `rows` at line 1 column 27"},
      {R"({"name":"Omzet","config":5})", outcome<ReportCreatePayload>,
       "refused: config: invalid type: integer `5`, expected struct ReportConfig at line 1 column 26"},

      // description: absent leaves it, null removes it, a text replaces it.
      {R"({"id":"r1"})", outcome<ReportUpdatePayload>,
       R"({"id":"r1","company_id":null,"name":null,"visibility":null,"config":null,"chart_type":null,)"
       R"("pinned_dashboard":null})"},
      {R"({"id":"r1","description":null})", outcome<ReportUpdatePayload>,
       R"({"id":"r1","company_id":null,"name":null,"description":null,"visibility":null,"config":null,)"
       R"("chart_type":null,"pinned_dashboard":null})"},
      {R"({"id":"r1","description":""})", outcome<ReportUpdatePayload>,
       R"({"id":"r1","company_id":null,"name":null,"description":"","visibility":null,"config":null,)"
       R"("chart_type":null,"pinned_dashboard":null})"},
      {R"({"id":"r1","description":5})", outcome<ReportUpdatePayload>,
       "refused: description: invalid type: integer `5`, expected a string at line 1 column 26"},
      {R"({"id":"r1","description":null,"description":"x"})", outcome<ReportUpdatePayload>,
       "refused: duplicate field `description` at line 1 column 43"},
      {R"({"description":"x"})", outcome<ReportUpdatePayload>, "refused: missing field `id` at line 1 column 19"},
  });
}

// Checks the parsed members directly: given tells whether the key was in the body, value holds its
// text if there was one.
TEST(CustomReportBodies, UpdateDescriptionKeepsItsThreeStates) {
  const auto absent = read_body<ReportUpdatePayload>(R"({"id":"r"})");
  const auto cleared = read_body<ReportUpdatePayload>(R"({"id":"r","description":null})");
  const auto replaced = read_body<ReportUpdatePayload>(R"({"id":"r","description":"Nieuw"})");
  EXPECT_FALSE(absent.description.given);
  EXPECT_TRUE(cleared.description.given);
  // Only given separates this from the absent case, as null carries no text.
  EXPECT_FALSE(cleared.description.value.has_value());
  EXPECT_TRUE(replaced.description.given);
  // An empty optional equals no string, so this also proves that a value is there.
  EXPECT_EQ(replaced.description.value, "Nieuw");
  // Written and read again, each state stays what it was.
  for (const auto* body : {&absent, &cleared, &replaced}) {
    // This holds only if the writer leaves out an absent description yet writes null for a cleared
    // one. The other unset members are written as null and must read back as unset.
    EXPECT_EQ(read_body<ReportUpdatePayload>(to_json(*body)), *body);
  }
}

}  // namespace
}  // namespace brevanto::custom_reports
