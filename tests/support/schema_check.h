#pragma once
// Documents checked against the published schemas of their formats, kept beside the project
// in ../shared/formats: xmllint (Debian's libxml2-utils) runs as a child process over files in a
// folder, without network.
//
//   TempDir dir;
//   EXPECT_EQ(schema_faults(kUblInvoiceSchema, {xml}, dir.path()), "");

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::testing {

inline constexpr std::string_view kXafSchema = "xaf/XmlAuditfileFinancieel3.2.xsd";
inline constexpr std::string_view kXafPublishedTestFile = "xaf/XmlAuditfileFinancieel3.2_test.xml";
inline constexpr std::string_view kUblInvoiceSchema = "ubl21/maindoc/UBL-Invoice-2.1.xsd";

// "a", every character XML 1.0 forbids (the C0 controls but tab, line feed and carriage return,
// U+FFFE, U+FFFF) and bytes that are no UTF-8 (a lone continuation byte, 0xFF, an encoded
// surrogate), then "z": what a writer must not pass on as it stands.
std::string text_xml_forbids();

// A file of the published formats, by its name under ../shared/formats.
std::filesystem::path published_format_file(std::string_view name);

// The empty text when every document validates against the schema (a name as above), else
// xmllint's report. The documents are written into dir as "document-<n>.xml", from 1.
std::string schema_faults(std::string_view schema, const std::vector<std::string>& documents,
                          const std::filesystem::path& dir);
// The same for documents without a published schema: the empty text when xmllint parses each.
std::string well_formed_faults(const std::vector<std::string>& documents, const std::filesystem::path& dir);

}  // namespace brevanto::testing
