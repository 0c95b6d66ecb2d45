#include "storage/text_search.h"

namespace brevanto::storage {

bool reads_text_index(std::string_view text) {
  int run = 0;
  for (const char c : text) {
    if (c == '%' || c == '_') {
      run = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++run == 3) {  // a character's first byte
      return true;
    }
  }
  return false;
}

}  // namespace brevanto::storage
