#pragma once
// The built-in chart-of-accounts documents, compiled in from documents/*.json by
// cmake/embed_coa_templates.cmake: the ten templates and "schema.json", the schema for
// template authors, each as its exact file text, in file-name order.

#include <span>
#include <string_view>

namespace brevanto::coa {

struct BuiltinDocument {
  std::string_view file_name;
  std::string_view text;
};

std::span<const BuiltinDocument> builtin_documents();

}  // namespace brevanto::coa
