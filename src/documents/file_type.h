#pragma once
// What a document's own leading bytes say it is, and the cleaned name a download is offered
// under.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto::documents {

// The file begins with the signature of an accepted type: PDF, JPEG, PNG, GIF (87a, 89a),
// WebP, or TIFF in either byte order. Fewer than four bytes are never accepted.
bool is_supported_document(std::string_view bytes);

// The content type those leading bytes show ("application/pdf", "image/jpeg", "image/png",
// "image/gif", "image/webp", "image/tiff"), else "application/octet-stream". A download sends
// this, never the type a client declared, so no upload can come back as a page of ours.
std::string_view content_type_of(std::string_view bytes);
// Every type content_type_of gives: what a download may be sent as.
std::vector<std::string_view> download_content_types();

// The name for a Content-Disposition: control characters dropped; letters and digits of any
// script, the space, "-", "." and "_" kept; anything else "_"; at most 120 characters;
// "document" when nothing but spaces is left.
std::string sanitize_filename(std::string_view name);

}  // namespace brevanto::documents
