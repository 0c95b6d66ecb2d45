/*
 * Fills records from XML elements by a table of field descriptions: a key is matched against an
 * attribute, a child element or the character data, and the field's own callback stores the value.
 * The document is measured first, then a cursor is moved to the root and read_record walks it,
 * leaving runs of list items to read_list. These functions share the one cursor, so each must
 * leave it where the next expects it; one that has read a tag too far holds that tag. Bad input is
 * reported by throwing, which may leave the record partly filled.
 */
#include "formats/xml/record.h"

#include <charconv>

#include "formats/xml/cursor.h"
#include "formats/xml/extent.h"

namespace brevanto::formats::xml {
namespace {

// Character data between two tags: text pieces and CDATA sections joined, comments and
// processing instructions dropped. Whitespace is cut where character data touches a tag (the
// start of the first piece, the end of the last), never inside CDATA.
class Characters {
 public:
  void add(const Cursor& cursor) {
    pieces_.push_back({cursor.value(), cursor.kind() == NodeKind::cdata});
    // Lets an empty CDATA section count as a value where blank text does not.
    has_cdata_ = has_cdata_ || pieces_.back().cdata;
  }
  // Uses the object up, as trimming changes the pieces in place. Pieces " a " and " b " on either
  // side of a comment become "a " and " b" and join as "a  b": the spaces beside the comment stay.
  std::string joined() && {
    if (pieces_.empty()) return {};
    if (!pieces_.front().cdata) trim_front(pieces_.front().text);
    if (!pieces_.back().cdata) trim_back(pieces_.back().text);
    std::string out;
    for (Piece& piece : pieces_) out += piece.text;
    return out;
  }
  // Whitespace-only character data between two tags is not there at all.
  static bool is_nothing(const std::string& text, bool had_cdata) { return text.empty() && !had_cdata; }
  bool has_cdata() const { return has_cdata_; }

 private:
  struct Piece {
    std::string text;
    bool cdata;
  };
  static void trim_front(std::string& text) {
    std::size_t n = 0;
    while (n < text.size() && is_xml_space(text[n])) ++n;
    text.erase(0, n);
  }
  static void trim_back(std::string& text) {
    while (!text.empty() && is_xml_space(text.back())) text.pop_back();
  }
  std::vector<Piece> pieces_;
  bool has_cdata_ = false;
};

// From a text or CDATA node: the run of character data up to the next tag, which is held for
// the caller.
std::string read_run(Cursor& cursor, bool& had_cdata) {
  Characters characters;
  // Skipped nodes do not end the run, and next() throws at the end of the document, so the loop
  // needs no check for it.
  for (;;) {
    if (cursor.kind() == NodeKind::text || cursor.kind() == NodeKind::cdata) characters.add(cursor);
    cursor.next();
    if (cursor.kind() == NodeKind::element || cursor.kind() == NodeKind::end_element) break;
  }
  cursor.hold();
  had_cdata = characters.has_cdata();
  return std::move(characters).joined();
}

// From a text field's start tag through its end tag: the element's character content.
std::string read_text(Cursor& cursor) {
  // An empty-element tag has no end node; reading on would take in the parent's content.
  if (cursor.is_empty_element()) return {};
  Characters characters;
  for (;;) {
    cursor.next();
    switch (cursor.kind()) {
      case NodeKind::text:
      case NodeKind::cdata:
        characters.add(cursor);
        break;
      case NodeKind::element:
        throw XmlError("unexpected element `" + cursor.tag_name() + "` inside a text value");
      case NodeKind::end_element:
        return std::move(characters).joined();
      case NodeKind::skipped:
        break;
    }
  }
}

// Attribute keys begin with "@" and character data is looked up as "$text", so neither can meet an
// element's name. The first match wins, and an unset alias cannot match an empty key.
std::optional<std::size_t> find_field(std::span<const FieldDesc> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key || (!fields[i].alias.empty() && fields[i].alias == key)) return i;
  }
  return std::nullopt;
}

std::string record_expectation(std::string_view name) { return "struct " + std::string(name); }

// The items of a list run, the first at the cursor; stops before whatever ends the run.
void read_list(Cursor& cursor, const FieldDesc& field, void* record) {
  // A copy, since next() overwrites the cursor's name. The prefix counts here: after "x:row" a
  // "y:row" ends the run, and read_record, which ignores prefixes, then refuses it as a duplicate
  // field.
  const std::string tag = cursor.tag_name();
  for (;;) {
    // As for an optional field, the nil marker makes the element absent.
    if (cursor.has_nil_marker()) {
      cursor.skip_element();
    } else {
      // The callback must stop on the item's end tag, or stay on its empty-element tag, for the
      // search below to start in the right place.
      field.from_element(cursor, record);
    }
    for (;;) {
      cursor.next();
      if (cursor.kind() == NodeKind::text || cursor.kind() == NodeKind::cdata) {
        bool had_cdata = false;
        const std::string text = read_run(cursor, had_cdata);
        // Text after the last item fails too, since the end of the run is not known yet.
        if (!Characters::is_nothing(text, had_cdata)) fail_invalid_type(text, record_expectation(field.item_record));
        // Clears the hold set by read_run; otherwise reading the next item would begin with its
        // own start tag again.
        cursor.next();
      }
      if (cursor.kind() != NodeKind::skipped) break;
    }
    if (cursor.kind() != NodeKind::element || cursor.tag_name() != tag) {
      cursor.hold();
      return;
    }
  }
}

// Flags by field index; the descriptions are borrowed and must outlive it.
class SeenFields {
 public:
  SeenFields(std::span<const FieldDesc> fields) : fields_(fields), seen_(fields.size(), false) {}
  // A field's second key fails, also when its first read gave none.
  void mark(std::size_t index) {
    if (seen_[index]) throw XmlError("duplicate field `" + std::string(fields_[index].key) + "`");
    seen_[index] = true;
  }
  // Meant for the end of the element, when no field can follow. Absent optional fields and lists
  // pass.
  void settle() const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (!seen_[i] && fields_[i].occurs == Occurs::required) {
        throw XmlError("missing field `" + std::string(fields_[i].key) + "`");
      }
    }
  }

 private:
  std::span<const FieldDesc> fields_;
  std::vector<bool> seen_;
};

}  // namespace

void fail_invalid_type(std::string_view text, std::string_view expected) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\0': quoted += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buffer[8];
          const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int>(c), 16);
          quoted += "\\u{" + std::string(buffer, written.ptr) + "}";
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  throw XmlError("invalid type: string " + quoted + ", expected " + std::string(expected));
}

namespace detail {

std::int64_t parse_integer(const std::string& text, std::int64_t min, std::int64_t max, bool allow_minus,
                           std::string_view kind) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || (allow_minus && digits.front() == '-'))) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // from_chars takes no sign of its own, so only digits pass.
  const bool whole = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
  // Adding 1 before negating avoids overflow at the lowest int64 value. For min -128 this gives
  // 127 + 1 = 128, so "-128" passes and "-129" fails.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  if (!whole || magnitude > limit) fail_invalid_type(text, kind);
  // Negates in unsigned arithmetic, where a magnitude of 2^63 does not overflow.
  return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

}  // namespace detail

// Starts on the record's start tag and ends on its end tag, or stays on an empty-element tag. A
// nil marker on the record itself leaves its optional fields unfilled, while required fields and
// lists are still read.
void read_record(Cursor& cursor, std::span<const FieldDesc> fields, void* record) {
  SeenFields seen(fields);
  const bool nil = cursor.has_nil_marker();
  for (Attribute& attribute : cursor.attributes()) {
    const std::optional<std::size_t> index = find_field(fields, attribute.key);
    if (!index) continue;
    // Marked even if the value is then dropped, so a nil record still has its duplicates refused.
    seen.mark(*index);
    const FieldDesc& field = fields[*index];
    if (!(nil && field.occurs == Occurs::optional) && field.from_text) field.from_text(record, std::move(attribute.value));
  }
  if (!cursor.is_empty_element()) {
    for (;;) {
      cursor.next();
      const NodeKind kind = cursor.kind();
      // Children are consumed whole, so this end tag is the record's own.
      if (kind == NodeKind::end_element) break;
      if (kind == NodeKind::text || kind == NodeKind::cdata) {
        bool had_cdata = false;
        std::string text = read_run(cursor, had_cdata);
        const std::optional<std::size_t> index = find_field(fields, "$text");
        // The tag held by read_run comes back with the next call of next(). Blank runs are not
        // marked, so indentation around child elements is no duplicate, but "a", a child and then
        // "b" fail as a second "$text".
        if (Characters::is_nothing(text, had_cdata) || !index) continue;
        seen.mark(*index);
        if (!(nil && fields[*index].occurs == Occurs::optional)) fields[*index].from_text(record, std::move(text));
        continue;
      }
      if (kind != NodeKind::element) continue;
      const std::optional<std::size_t> index = find_field(fields, cursor.local_name());
      if (!index) {
        cursor.skip_element();
        continue;
      }
      seen.mark(*index);
      const FieldDesc& field = fields[*index];
      // Comes before the other branches so that a nil optional field is skipped however it is
      // read; a list checks the marker per item.
      if (field.occurs == Occurs::optional && (nil || cursor.has_nil_marker())) {
        cursor.skip_element();
      } else if (field.occurs == Occurs::list) {
        read_list(cursor, field, record);
      } else if (field.from_text) {
        field.from_text(record, read_text(cursor));
      } else {
        field.from_element(cursor, record);
      }
    }
  }
  seen.settle();
}

// The first sink registered for the record name gets the item; false means that none did.
bool hand_over(Cursor& cursor, std::string_view item_record, void* item) {
  for (const ItemSink& sink : cursor.sinks()) {
    if (sink.item_record == item_record) {
      sink.take(item);
      return true;
    }
  }
  return false;
}

namespace {

void read_from_root(Cursor& cursor, std::span<const FieldDesc> fields, void* record, std::span<const ItemSink> sinks) {
  cursor.set_sinks(sinks);
  // Passes over what precedes the root. The root's name is not compared with anything.
  do {
    cursor.next();
  } while (cursor.kind() != NodeKind::element);
  read_record(cursor, fields, record);
}

}  // namespace

void read_root(std::string_view text, std::string_view name, std::span<const FieldDesc> fields, void* record,
               std::span<const ItemSink> sinks) {
  Cursor cursor(text, measure_document(text, name));
  read_from_root(cursor, fields, record, sinks);
}

void read_root(const core::ByteSource& source, std::string_view name, std::span<const FieldDesc> fields,
               void* record, std::span<const ItemSink> sinks) {
  // The scan uses up its reader, so the source is opened again for parsing. Both must give the
  // same bytes, as the extent is a byte count.
  DocumentExtent extent = measure_document(*source.open(), name);
  // Declared before the cursor, which reads from it, so that it is destroyed after it.
  const std::unique_ptr<core::ByteReader> input = source.open();
  Cursor cursor(*input, std::move(extent));
  read_from_root(cursor, fields, record, sinks);
}

}  // namespace brevanto::formats::xml
