#include "support/schema_check.h"

#include <chrono>

#include "support/process.h"

namespace brevanto::testing {

std::filesystem::path published_format_file(std::string_view name) {
  return std::filesystem::path(FORMAT_SCHEMAS) / name;
}

std::string schema_faults(std::string_view schema, const std::vector<std::string>& documents,
                          const std::filesystem::path& dir) {
  ProcessOptions options;
  options.program = XMLLINT;
  options.stderr_file = dir / "xmllint.err";
  options.arguments = {"--noout", "--nonet", "--schema", published_format_file(schema).string()};
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::filesystem::path file = dir / ("document-" + std::to_string(i + 1) + ".xml");
    write_file(file, documents[i]);
    options.arguments.push_back(file.string());
  }
  Process xmllint(options);
  // A bound for a stuck child only; a busy machine validates well within it.
  const std::optional<int> status = xmllint.wait_for_exit(std::chrono::minutes(2));
  if (!status) return "xmllint did not finish";
  return *status == 0 ? "" : "xmllint exit " + std::to_string(*status) + ": " + read_file(options.stderr_file);
}

}  // namespace brevanto::testing
