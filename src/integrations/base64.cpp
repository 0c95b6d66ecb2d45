/*
 * Fits the core base64 codec to the byte buffers used here and turns a decoding fault into a
 * crypto IntegrationError that carries the fault's text.
 */
#include <string>

#include "core/base64.h"
#include "integrations/crypto.h"
#include "integrations/error.h"

namespace brevanto::integrations {

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  // The explicit size keeps zero bytes inside the data.
  return core::base64_encode(std::string_view(reinterpret_cast<const char*>(data), size));
}

Bytes base64_decode(std::string_view text) {
  core::Base64Fault fault;
  const std::optional<std::string> bytes = core::base64_decode(text, &fault);
  if (!bytes) throw IntegrationError::crypto("base64 decode: " + core::base64_fault_text(fault));
  return Bytes(bytes->begin(), bytes->end());
}

}  // namespace brevanto::integrations
