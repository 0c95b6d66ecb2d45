/*
 * Wraps the XML cursor in small steps that move forward only: read_part finds the root element,
 * for_each_child walks one level, and text_of and rich_text gather text. All of them share the one
 * cursor, so where a callback leaves it decides what is read next. A callback must stop at its
 * child's start tag or at that child's own end tag.
 */
#include "formats/xlsx/parts.h"

#include "formats/xlsx/workbook.h"
#include "formats/xml/extent.h"
#include "formats/xml/record.h"

namespace brevanto::formats::xlsx {

template <class E>
void read_part(std::string_view text, const std::string& name, const std::function<void(Cursor&)>& on_root) {
  try {
    Cursor cursor(text, xml::measure_document(text, name));
    do {
      cursor.next();
    } while (cursor.kind() != xml::NodeKind::element);
    on_root(cursor);
  } catch (const xml::XmlError& error) {
    throw E(name + ": " + error.what());
  }
}

// The template's body is in this file only, so each error type that callers use needs a line here
// to link.
template void read_part<XlsxError>(std::string_view, const std::string&, const std::function<void(Cursor&)>&);
template void read_part<SheetError>(std::string_view, const std::string&, const std::function<void(Cursor&)>&);

void for_each_child(Cursor& cursor, const std::function<void(Cursor&)>& on_child) {
  if (cursor.is_empty_element()) return;
  for (;;) {
    cursor.next();
    if (cursor.kind() == xml::NodeKind::end_element) return;
    if (cursor.kind() != xml::NodeKind::element) continue;
    on_child(cursor);
    // Still on a start tag means that on_child did not consume the child.
    if (cursor.kind() == xml::NodeKind::element) cursor.skip_element();
  }
}

std::string text_of(Cursor& cursor) {
  std::string text;
  if (cursor.is_empty_element()) return text;
  for (;;) {
    cursor.next();
    switch (cursor.kind()) {
      case xml::NodeKind::text:
      case xml::NodeKind::cdata:
        text += cursor.value();
        break;
      case xml::NodeKind::element:
        // Text inside nested elements is left out.
        cursor.skip_element();
        break;
      case xml::NodeKind::end_element:
        return text;
      case xml::NodeKind::skipped:
        break;
    }
  }
}

std::string rich_text(Cursor& cursor) {
  std::string text;
  for_each_child(cursor, [&](Cursor& child) {
    if (child.local_name() == "t") {
      text += text_of(child);
    } else if (child.local_name() == "r") {
      for_each_child(child, [&](Cursor& run) {
        if (run.local_name() == "t") text += text_of(run);
      });
    }
  });
  return text;
}

std::optional<std::string> attribute(const std::vector<xml::Attribute>& attributes, std::string_view local_name) {
  for (const xml::Attribute& a : attributes) {
    // The first character of a key is not part of the local name.
    if (std::string_view(a.key).substr(1) == local_name) return a.value;
  }
  return std::nullopt;
}

}  // namespace brevanto::formats::xlsx
