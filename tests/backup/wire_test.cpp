// The restore-as-scenario body takes a bare backup file name only.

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

TEST(BackupBodies, RestoreAsScenarioTakesABareFileNameOnly) {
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
  const std::vector<std::string> refused = {
      "../brevanto.db", "backups/brevanto.db", R"(backups\\brevanto.db)", "/etc/passwd", "C:brevanto.db", "..",
      "brevanto..db",   "",                    "a\\u0000b"};
  for (const auto& name : refused) {
    const std::string body = R"({"filename":")" + name + R"("})";
    SCOPED_TRACE(body);
    const std::string result = outcome<RestoreAsScenarioBody>(body);
    EXPECT_TRUE(result.starts_with("refused: filename: invalid value: string ")) << result;
    EXPECT_TRUE(result.ends_with(", expected a backup file name without folders or \"..\" at line 1 column " +
                                 std::to_string(body.size() - 1)))
        << result;
  }
  EXPECT_EQ(outcome<RestoreAsScenarioBody>(R"({"filename":"../x.db"})"),
            "refused: filename: invalid value: string \"../x.db\", expected a backup file name without folders or "
            "\"..\" at line 1 column 21");
}

}  // namespace
}  // namespace brevanto::backup
