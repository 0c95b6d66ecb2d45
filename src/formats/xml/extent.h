#pragma once
// What of a document the record reading hands to the XML parser. One linear scan, before the
// parser sees anything, finds:
// - the end of the root element, so content after it is never parsed;
// - the first entity or character reference that is not one of the five predefined entities
//   or a character reference to a character XML permits; the parser then gets the text only
//   up to that reference, and its failure there is reported with the reference's message;
// - the first start tag with more than kMaxAttributes attributes, which is cut off the same
//   way: the parser compares every attribute of a tag with every other, so a tag of a hundred
//   thousand attributes would cost minutes, and even a file of tags at the cap costs several
//   times the reading of plain elements.
// The parser itself never expands an entity, so the scan's messages are the only ones for
// references.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_source.h"

namespace brevanto::formats::xml {

// Far above what any format read here puts on one element, namespace declarations included (a
// worksheet's root, the most crowded, has about ten).
inline constexpr std::size_t kMaxAttributes = 64;

// The four characters XML counts as white space.
inline bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct DocumentExtent {
  std::uint64_t end = 0;                   // bytes of the text the parser reads
  std::optional<std::string> cut_message;  // the bad reference or tag at `end`, when there is one
  bool root_closed = false;                // false: the text ends inside the root element
};

// Throws XmlError with the invalid-type message naming root_record when non-blank text stands
// before the root element. The reader is read once, through a small window.
DocumentExtent measure_document(core::ByteReader& reader, std::string_view root_record);
DocumentExtent measure_document(std::string_view text, std::string_view root_record);

}  // namespace brevanto::formats::xml
