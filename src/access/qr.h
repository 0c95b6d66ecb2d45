#pragma once
// QR images of enrolment URIs, as PNG files that authenticator apps can scan.

#include <string>
#include <string_view>

namespace brevanto::access {

// The QR code of the text: error correction M, raised while the symbol keeps its size; 8
// pixels per module and a white border of 4 modules; an 8-bit grey PNG. Throws
// DomainError::internal "QR generation failed: " + reason.
std::string qr_png(std::string_view text);

// "data:image/png;base64," + the PNG in base64.
std::string png_data_url(std::string_view png);

}  // namespace brevanto::access
