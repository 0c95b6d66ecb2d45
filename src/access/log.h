#pragma once
// The logger target of the account use cases. It keeps the name under which these lines have
// always been written, so existing log filters still catch them. Nothing logged under it ever
// holds a password, code, secret or token.

namespace brevanto::access {

inline constexpr const char* kAuthLogTarget = "brevanto_api::routes::auth";

}  // namespace brevanto::access
