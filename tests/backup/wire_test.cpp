// The restore-as-scenario body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/body_cases.h"
#include "backup/wire.h"

namespace brevanto::backup {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

TEST(BackupBodies, RestoreAsScenario) {
  run({
      {R"({"filename":"brevanto_2024-03-01_10-00-00.db"})", outcome<RestoreAsScenarioBody>,
       R"({"filename":"brevanto_2024-03-01_10-00-00.db","password":null,"source_company_id":null})"},
      {R"({"filename":"brevanto_2024.db.enc","password":"geheim","source_company_id":"acme"})",
       outcome<RestoreAsScenarioBody>,
       R"({"filename":"brevanto_2024.db.enc","password":"geheim","source_company_id":"acme"})"},
      {R"({"password":"x"})", outcome<RestoreAsScenarioBody>, "refused: missing field `filename` at line 1 column 16"},
      {R"({"filename":5})", outcome<RestoreAsScenarioBody>,
       "refused: filename: invalid type: integer `5`, expected a string at line 1 column 13"},
  });
  // The reader takes any name as it stands: the routes refuse one that is not a bare backup
  // name (check_backup_filename), with the JSON reply, before any file is touched.
  for (const std::string name : {"../brevanto.db", "backups/brevanto.db", "/etc/passwd", ""}) {
    const std::string body = R"({"filename":")" + name + R"("})";
    SCOPED_TRACE(body);
    EXPECT_EQ(outcome<RestoreAsScenarioBody>(body),
              R"({"filename":")" + name + R"(","password":null,"source_company_id":null})");
  }
}

}  // namespace
}  // namespace brevanto::backup
