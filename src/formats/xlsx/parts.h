#pragma once
// Walking the XML parts of a workbook with the record reading's cursor. Elements are matched
// by local name, so prefixed SpreadsheetML reads as well.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xml/cursor.h"

namespace brevanto::formats::xlsx {

using xml::Cursor;

// Calls on_root at the root element's start tag; the part's name prefixes a reading failure
// (thrown as E).
template <class E>
void read_part(std::string_view text, const std::string& name, const std::function<void(Cursor&)>& on_root);

// At a start tag: calls on_child at each child element, through the element's end tag. A
// child that on_child leaves at its start tag is skipped whole; on_child may also consume it.
void for_each_child(Cursor& cursor, const std::function<void(Cursor&)>& on_child);
// At a start tag: the character data inside the element, through its end tag.
std::string text_of(Cursor& cursor);
// At the start tag of a string item (<si>, <is>): the text of its <t> and of its runs' <t>,
// joined; phonetic runs are left out.
std::string rich_text(Cursor& cursor);
// The value of the attribute with this local name.
std::optional<std::string> attribute(const std::vector<xml::Attribute>& attributes, std::string_view local_name);

}  // namespace brevanto::formats::xlsx
