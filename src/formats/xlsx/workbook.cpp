/*
 * Opens a workbook by following its relationships: the package's own lead to the workbook part,
 * and that part's lead to the sheets, shared strings and styles. The constructor reads everything
 * the sheets have in common and keeps only the names of the sheet parts. The sheets themselves are
 * inflated later by read_sheet, which needs the archive still open and the tables filled here. The
 * number format tests decide which cell styles turn a number into a date.
 */
#include "formats/xlsx/workbook.h"

#include <algorithm>
#include <charconv>

#include "formats/xlsx/archive.h"
#include "formats/xlsx/parts.h"

namespace brevanto::formats::xlsx {
namespace {

struct Relationship {
  std::string type;
  std::string id;
  std::string part;  // the target as an archive entry name
};

// Only the last segment of the type is compared, so the address before it may differ. The added
// "/" makes it a whole segment: a type ending in "/myworksheet" is no "worksheet".
bool has_type(const Relationship& r, std::string_view kind) { return r.type.ends_with("/" + std::string(kind)); }

// The folder of a part, with its trailing "/": "xl/" for "xl/workbook.xml".
std::string folder_of(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target as an entry name: absolute ("/xl/styles.xml") or relative to the
// folder of the part that holds the relationship, with "." and ".." resolved.
std::string resolve(const std::string& folder, std::string_view target) {
  // With folder "xl/" the target "sheets/../styles.xml" becomes "xl/styles.xml". A ".." above the
  // top is ignored, so the result cannot begin with one. The segments are views into path, which
  // must stay unchanged until out is built.
  const std::string path = target.starts_with('/') ? std::string(target.substr(1)) : folder + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view segment = rest.substr(0, slash);
    // The last segment has no slash after it, and removing more than is left would be undefined.
    rest.remove_prefix(std::min(slash + 1, rest.size()));
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
  }
  std::string out;
  for (const std::string_view segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

// The relationships of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" for the
// package's own), external targets left out.
std::vector<Relationship> read_relationships(Archive& archive, const std::string& source) {
  const std::string folder = folder_of(source);
  const std::string name = folder + "_rels/" + source.substr(folder.size()) + ".rels";
  std::vector<Relationship> out;
  // A part without a relationships entry makes the read throw, so such a package does not open.
  const std::string text = archive.read(name);
  read_part<XlsxError>(text, name, [&](Cursor& root) {
    for_each_child(root, [&](Cursor& child) {
      if (child.local_name() != "Relationship") return;
      const auto attributes = child.attributes();
      // An external target is no entry of the archive, and resolve would turn it into an entry
      // name.
      if (attribute(attributes, "TargetMode") == "External") return;
      out.push_back({attribute(attributes, "Type").value_or(""), attribute(attributes, "Id").value_or(""),
                     resolve(folder, attribute(attributes, "Target").value_or(""))});
    });
  });
  return out;
}

// The first match wins. The pointer goes into the caller's vector, which must outlive it and stay
// unchanged.
const Relationship* find_type(const std::vector<Relationship>& relationships, std::string_view kind) {
  const auto it = std::find_if(relationships.begin(), relationships.end(),
                               [&](const Relationship& r) { return has_type(r, kind); });
  return it == relationships.end() ? nullptr : &*it;
}

// An absent text, one without leading digits or one too large gives 0; digits followed by
// something else count up to there.
unsigned read_unsigned(const std::optional<std::string>& text) {
  unsigned value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

std::vector<std::string> read_shared_strings(Archive& archive, const std::string& part) {
  const std::string text = archive.read(part);
  std::vector<std::string> out;
  std::size_t held = 0;
  read_part<XlsxError>(text, part, [&](Cursor& root) {
    for_each_child(root, [&](Cursor& child) {
      if (child.local_name() != "si") return;
      std::string item = rich_text(child);
      held += sizeof(std::string) + item.size();
      if (held > kMaxPartBytes) throw XlsxError(part + ": shared strings beyond the memory bound");
      // An empty item is kept too, because cells name their string by its position in this list.
      out.push_back(std::move(item));
    });
  });
  return out;
}

// Per cell style (<cellXfs>), whether its number format shows a date. A custom format
// (<numFmts>) replaces the built-in one of the same id.
std::vector<bool> read_date_styles(Archive& archive, const std::string& part) {
  const std::string text = archive.read(part);
  std::vector<unsigned> custom_dates;
  std::vector<unsigned> custom_others;
  std::vector<unsigned> style_formats;
  read_part<XlsxError>(text, part, [&](Cursor& root) {
    for_each_child(root, [&](Cursor& section) {
      if (section.local_name() == "numFmts") {
        for_each_child(section, [&](Cursor& format) {
          if (format.local_name() != "numFmt") return;
          const auto attributes = format.attributes();
          const unsigned id = read_unsigned(attribute(attributes, "numFmtId"));
          (is_date_format_code(attribute(attributes, "formatCode").value_or("")) ? custom_dates : custom_others)
              .push_back(id);
        });
      } else if (section.local_name() == "cellXfs") {
        for_each_child(section, [&](Cursor& xf) {
          // Each xf adds an entry, even without a format id, since a cell's style is the position
          // in this list.
          if (xf.local_name() == "xf") style_formats.push_back(read_unsigned(attribute(xf.attributes(), "numFmtId")));
        });
      }
    });
  });
  std::sort(custom_dates.begin(), custom_dates.end());
  std::sort(custom_others.begin(), custom_others.end());
  std::vector<bool> out;
  // Decided after the whole part is read, so the two sections may come in either order. A custom
  // format 14 with the code "0.00" lands in custom_others and its styles are no dates, although
  // is_date_format(14) is true. An id defined both ways counts as a date.
  for (const unsigned id : style_formats) {
    const bool custom_date = std::binary_search(custom_dates.begin(), custom_dates.end(), id);
    const bool custom_other = std::binary_search(custom_others.begin(), custom_others.end(), id);
    out.push_back(custom_date || (!custom_other && is_date_format(id)));
  }
  return out;
}

}  // namespace

// Both ranges include their ends: 22 and 45 are dates, 23 and 44 are not.
bool is_date_format(unsigned id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

// Looks for the first date or time letter that is not literal: "yyyy-mm-dd" is a date at once,
// while "General" has no such letter. A quoted text is passed over, and one that is never closed
// runs to the end and gives false.
bool is_date_format_code(std::string_view code) {
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown or fills as it stands
    } else if (c == '[') {
      // Without this skip the "d" in "[Red]0.00" would make it a date. An unclosed bracket ends
      // the loop.
      i = std::min(code.find(']', i), code.size());
    } else if (c == ';') {
      return false;  // the first section decides
    } else if (std::string_view("dmyhsDMYHS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

Workbook::Workbook(std::string_view bytes) : archive_(std::make_unique<Archive>(bytes)) {
  const std::vector<Relationship> package = read_relationships(*archive_, "");
  const Relationship* office = find_type(package, "officeDocument");
  if (office == nullptr) throw XlsxError("no workbook in the package");
  const std::vector<Relationship> relationships = read_relationships(*archive_, office->part);

  const std::string workbook = archive_->read(office->part);
  read_part<XlsxError>(workbook, office->part, [&](Cursor& root) {
    for_each_child(root, [&](Cursor& child) {
      if (child.local_name() != "sheets") return;
      for_each_child(child, [&](Cursor& sheet) {
        if (sheet.local_name() != "sheet") return;
        const auto attributes = sheet.attributes();
        // Names and ids are added in pairs, so one index serves both lists; read_sheet looks up
        // the id by it.
        sheet_names_.push_back(attribute(attributes, "name").value_or(""));
        sheet_ids_.push_back(attribute(attributes, "id").value_or(""));
      });
    });
  });
  // Only the sheet parts need the relationships later.
  for (const Relationship& r : relationships) {
    if (has_type(r, "worksheet")) sheet_parts_.emplace_back(r.id, r.part);
  }
  // read_sheet finds a part by binary search, which needs this order.
  std::sort(sheet_parts_.begin(), sheet_parts_.end());

  const Relationship* strings = find_type(relationships, "sharedStrings");
  // When the entry is missing the table stays empty, and a cell that names a shared string then
  // fails in read_sheet. Without styles, numbers stay plain numbers.
  if (strings && archive_->contains(strings->part)) shared_strings_ = read_shared_strings(*archive_, strings->part);
  const Relationship* styles = find_type(relationships, "styles");
  if (styles && archive_->contains(styles->part)) date_styles_ = read_date_styles(*archive_, styles->part);
}

// Defined where archive.h is included, because unique_ptr needs the complete Archive to delete it.
Workbook::~Workbook() = default;

}  // namespace brevanto::formats::xlsx
