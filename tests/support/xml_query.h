#pragma once
// Reading a written document back as any XML reader would: libxml2 (no network) with an XPath
// query, so that a test checks what a receiver finds, apart from the code under test.

#include <optional>
#include <string>
#include <vector>

namespace brevanto::testing {

// The text content of every node the XPath 1.0 expression selects, in document order; nothing
// when the document is not well formed. Elements of a namespace are found by local name, as in
// "//*[local-name()='BuyerReference']".
std::optional<std::vector<std::string>> xpath_texts(const std::string& xml, const std::string& path);

}  // namespace brevanto::testing
