// Base64 in both of the system's forms. The decoders are strict: a text they accept is the
// one text that encodes its bytes, and the fault of a refused text is where it says.

#include <string>

#include "core/base64.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/check.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(base64) {
  core::Base64Fault fault;
  if (const auto bytes = core::base64_decode(input, &fault)) {
    fuzz::require(core::base64_encode(*bytes) == input, "a standard text is the encoding of its bytes");
  } else {
    core::base64_fault_text(fault);
    fuzz::require(fault.offset <= input.size(), "the fault lies within the text");
  }
  if (const auto bytes = core::base64url_decode(input)) {
    fuzz::require(core::base64url_encode(*bytes) == input, "a URL text is the encoding of its bytes");
  }
  fuzz::require(core::base64_decode(core::base64_encode(input)) == std::string(input), "bytes survive the standard form");
  fuzz::require(core::base64url_decode(core::base64url_encode(input)) == std::string(input), "bytes survive the URL form");
}
