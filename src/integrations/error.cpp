#include "integrations/error.h"

#include <array>
#include <string_view>
#include <utility>

namespace brevanto::integrations {
namespace {

struct KindInfo {
  std::string_view name;
  std::string_view prefix;
};

constexpr std::array<KindInfo, 8> kKinds{{
    {"UnknownProvider", "unknown provider: "},
    {"NotFound", "integration not found: "},
    {"InvalidCredentials", "credentials invalid: "},
    {"Crypto", "encryption failed: "},
    {"Network", "network error: "},
    {"Provider", "provider returned error: "},
    {"Config", "config invalid: "},
    {"Storage", "storage error: "},
}};

const KindInfo& info(IntegrationError::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

IntegrationError::IntegrationError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), text_(std::string(info(kind).prefix) + detail_) {}

std::string IntegrationError::diagnostic() const {
  std::string out(info(kind_).name);
  out += "(\"";
  for (char c : detail_) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

}  // namespace brevanto::integrations
