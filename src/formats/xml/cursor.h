#pragma once
// The pull reader under the record reading: libxml2's text reader over one document, never
// loading a DTD, never expanding an entity, never touching the network, with one node of
// look-back so that a list run can hand the element that ends it back to its parent. The
// document is handed to the parser piece by piece, so it need not be held in memory.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xml/extent.h"

namespace brevanto::formats::xml {

struct ItemSink;

enum class NodeKind { element, end_element, text, cdata, skipped };

struct Attribute {
  std::string key;  // "@" + local name; a namespace declaration keeps its whole name ("@xmlns:x")
  std::string value;
};

class Cursor {
 public:
  // Reads the text up to the extent's end only. A failure of the parser is reported with the
  // extent's cut message when it has one (the parser then met the cut), as the end of input
  // when the text ends inside the root, else with the parser's own message.
  Cursor(std::string_view text, DocumentExtent extent);
  // The same over a reader at the document's first byte (measure_document read another one),
  // which the cursor reads as the parser asks, a piece at a time; a reader that fails is
  // reported with its reason.
  Cursor(core::ByteReader& input, DocumentExtent extent);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The next node, or the held one again. Throws XmlError when the document is not well formed
  // or ends here.
  void next();
  // The next call of next() stays on this node.
  void hold() { held_ = true; }

  NodeKind kind() const { return kind_; }
  const std::string& tag_name() const { return tag_name_; }  // as written, prefix included
  std::string_view local_name() const;                       // after the first colon
  bool is_empty_element() const { return empty_; }
  std::string value() const;  // the characters of a text or CDATA node
  std::vector<Attribute> attributes();
  // An attribute "nil" in the XML Schema instance namespace with the value "true" or "1".
  bool has_nil_marker();
  // At a start tag: consumes the element through its end tag.
  void skip_element();

  // The sinks of the reading (see read_document).
  void set_sinks(std::span<const ItemSink> sinks) { sinks_ = sinks; }
  std::span<const ItemSink> sinks() const { return sinks_; }

 private:
  void start(core::ByteReader& input);
  [[noreturn]] void fail();

  struct Reader;
  std::unique_ptr<Reader> reader_;
  DocumentExtent extent_;
  bool held_ = false;
  NodeKind kind_ = NodeKind::skipped;
  std::string tag_name_;
  bool empty_ = false;
  int depth_ = 0;
  std::span<const ItemSink> sinks_;
};

}  // namespace brevanto::formats::xml
