#pragma once
// The failures of the OpenID Connect client. The text is the reason alone; callers put their
// own prefix in front. No text ever holds the client secret, a code or a token.

#include <stdexcept>
#include <string>

namespace brevanto::oidc {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The ID token verified, but its claims could not be read (no subject, a claim of the wrong type).
struct ClaimsError : Error {
  using Error::Error;
};

}  // namespace brevanto::oidc
