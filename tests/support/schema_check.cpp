/*
 * Makes awkward text for XML writers and has xmllint check documents. Both checks go through one
 * helper, which writes the documents to disk, runs the child over all of them at once and turns
 * its exit status into the empty text or a description of the fault.
 */
#include "support/schema_check.h"

#include <chrono>

#include "support/process.h"

namespace brevanto::testing {

std::string text_xml_forbids() {
  std::string text = "a";
  for (char c = 0x01; c < 0x20; ++c) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  return text + "\xEF\xBF\xBE\xEF\xBF\xBF\x80\xFF\xED\xA0\x80z";
}

std::filesystem::path published_format_file(std::string_view name) {
  return std::filesystem::path(FORMAT_SCHEMAS) / name;
}

namespace {

// xmllint over the documents, with the schema's arguments in front of them.
std::string xmllint_faults(std::vector<std::string> arguments, const std::vector<std::string>& documents,
                           const std::filesystem::path& dir) {
  ProcessOptions options;
  options.program = XMLLINT;
  options.stderr_file = dir / "xmllint.err";
  // Without --noout xmllint would print every parsed document.
  options.arguments = {"--noout", "--nonet"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::filesystem::path file = dir / ("document-" + std::to_string(i + 1) + ".xml");
    write_file(file, documents[i]);
    options.arguments.push_back(file.string());
  }
  Process xmllint(options);
  // A bound for a stuck child only; a busy machine validates well within it.
  const std::optional<int> status = xmllint.wait_for_exit(std::chrono::minutes(2));
  // A child that ran out of time counts as a fault, so a hang cannot pass as a valid document.
  if (!status) return "xmllint did not finish";
  // One run covers all documents, so a single bad one makes the status nonzero; the error text
  // names the file.
  return *status == 0 ? "" : "xmllint exit " + std::to_string(*status) + ": " + read_file(options.stderr_file);
}

}  // namespace

std::string schema_faults(std::string_view schema, const std::vector<std::string>& documents,
                          const std::filesystem::path& dir) {
  return xmllint_faults({"--schema", published_format_file(schema).string()}, documents, dir);
}

std::string well_formed_faults(const std::vector<std::string>& documents, const std::filesystem::path& dir) {
  // Without a schema argument xmllint only parses.
  return xmllint_faults({}, documents, dir);
}

}  // namespace brevanto::testing
