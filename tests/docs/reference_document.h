#pragma once
// The checked-in API reference and where a route stands in it.

#include <cctype>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "api/router.h"

namespace brevanto::testing {

inline const std::filesystem::path kCheckedInReference =
    std::filesystem::path(PROJECT_ROOT) / "docs" / "openapi.json";

// "/a/:id/b" as the document writes it, "/a/{id}/b".
inline std::string document_path(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == ':' && i > 0 && path[i - 1] == '/') {
      const std::size_t end = path.find('/', i);
      out += "{" + path.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1) + "}";
      if (end == std::string::npos) break;
      i = end - 1;
    } else {
      out += path[i];
    }
  }
  return out;
}

inline std::string document_method(std::string method) {
  for (char& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return method;
}

// The route's operation in the document; null when it has none.
inline const nlohmann::ordered_json* operation_of(const nlohmann::ordered_json& document, const api::Route& route) {
  const nlohmann::ordered_json& paths = document["paths"];
  const std::string path = document_path(route.path);
  const std::string method = document_method(route.method);
  if (!paths.contains(path) || !paths[path].contains(method)) return nullptr;
  return &paths[path][method];
}

}  // namespace brevanto::testing
