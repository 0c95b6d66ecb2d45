// What an upload's own bytes say it is: the accepted document types, the content type of a
// download, the size a picture declares before it is decoded, and the cleaned download name.

#include <string>

#include "core/unicode.h"
#include "documents/file_type.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/check.h"
#include "ocr/image_header.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(file_types) {
  documents::is_supported_document(input);
  documents::content_type_of(input);
  const ocr::ImageHeader header = ocr::read_image_header(input);
  if (header.largest) header.largest->pixels();
  const std::string name = documents::sanitize_filename(input);
  fuzz::require(!name.empty() && core::is_valid_utf8(name), "a download name is never empty and always UTF-8");
}
