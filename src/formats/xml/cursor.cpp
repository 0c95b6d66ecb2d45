#include "formats/xml/cursor.h"

#include <libxml/xmlreader.h>

#include <climits>

#include "formats/xml/record.h"

namespace brevanto::formats::xml {
namespace {

// Uploaded documents are outside input; no format read here nests anywhere near this deep.
constexpr int kMaxDepth = 256;

constexpr std::string_view kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

std::string_view view(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string_view after_first_colon(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

struct Cursor::Reader {
  xmlTextReaderPtr handle = nullptr;
  std::string first_error;

  ~Reader() {
    if (handle) xmlFreeTextReader(handle);
  }

  // Keeps the first fatal message; namespace and validity complaints do not stop the reading.
  static void on_error(void* self, xmlErrorPtr error) {
    auto* reader = static_cast<Reader*>(self);
    if (error == nullptr || error->level != XML_ERR_FATAL || !reader->first_error.empty()) return;
    std::string_view message = error->message ? error->message : "the XML reader failed";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
    reader->first_error = message;
  }
};

Cursor::Cursor(std::string_view text, DocumentExtent extent)
    : reader_(std::make_unique<Reader>()), extent_(std::move(extent)) {
  if (extent_.end > static_cast<std::size_t>(INT_MAX)) throw XmlError("document too large");
  // No DTD loading, no entity substitution, no network; the text is UTF-8 whatever its
  // declaration says.
  reader_->handle = xmlReaderForMemory(text.data(), static_cast<int>(extent_.end), nullptr, "UTF-8",
                                       XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOWARNING);
  if (reader_->handle == nullptr) throw XmlError("the XML reader could not start");
  xmlTextReaderSetStructuredErrorHandler(reader_->handle, &Reader::on_error, reader_.get());
}

Cursor::~Cursor() = default;

void Cursor::fail() {
  if (extent_.cut_message) throw XmlError(*extent_.cut_message);
  if (!extent_.root_closed || reader_->first_error.empty()) throw XmlError("unexpected end of input");
  throw XmlError(reader_->first_error);
}

void Cursor::next() {
  if (held_) {
    held_ = false;
    return;
  }
  xmlTextReaderPtr handle = reader_->handle;
  if (xmlTextReaderRead(handle) != 1) fail();
  switch (xmlTextReaderNodeType(handle)) {
    case XML_READER_TYPE_ELEMENT:
      kind_ = NodeKind::element;
      tag_name_ = view(xmlTextReaderConstName(handle));
      empty_ = xmlTextReaderIsEmptyElement(handle) == 1;
      break;
    case XML_READER_TYPE_END_ELEMENT:
      kind_ = NodeKind::end_element;
      tag_name_ = view(xmlTextReaderConstName(handle));
      empty_ = false;
      break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
      kind_ = NodeKind::text;
      break;
    case XML_READER_TYPE_CDATA:
      kind_ = NodeKind::cdata;
      break;
    case XML_READER_TYPE_ENTITY_REFERENCE:
      // The scan before parsing refuses every such reference; this only guards that promise.
      throw XmlError("unrecognized entity `" + std::string(view(xmlTextReaderConstName(handle))) + "`");
    default:
      kind_ = NodeKind::skipped;
  }
  depth_ = xmlTextReaderDepth(handle);
  if (depth_ > kMaxDepth) throw XmlError("document nested deeper than " + std::to_string(kMaxDepth) + " elements");
}

std::string_view Cursor::local_name() const { return after_first_colon(tag_name_); }

std::string Cursor::value() const { return std::string(view(xmlTextReaderConstValue(reader_->handle))); }

std::vector<Attribute> Cursor::attributes() {
  std::vector<Attribute> out;
  xmlTextReaderPtr handle = reader_->handle;
  if (xmlTextReaderMoveToFirstAttribute(handle) != 1) return out;
  do {
    const std::string_view name = view(xmlTextReaderConstName(handle));
    const bool declaration = xmlTextReaderIsNamespaceDecl(handle) == 1;
    out.push_back({"@" + std::string(declaration ? name : after_first_colon(name)),
                   std::string(view(xmlTextReaderConstValue(handle)))});
  } while (xmlTextReaderMoveToNextAttribute(handle) == 1);
  xmlTextReaderMoveToElement(handle);
  return out;
}

bool Cursor::has_nil_marker() {
  xmlTextReaderPtr handle = reader_->handle;
  bool nil = false;
  if (xmlTextReaderMoveToFirstAttribute(handle) != 1) return false;
  do {
    if (view(xmlTextReaderConstLocalName(handle)) == "nil" &&
        view(xmlTextReaderConstNamespaceUri(handle)) == kSchemaInstance) {
      const std::string_view value = view(xmlTextReaderConstValue(handle));
      nil = value == "true" || value == "1";
    }
  } while (!nil && xmlTextReaderMoveToNextAttribute(handle) == 1);
  xmlTextReaderMoveToElement(handle);
  return nil;
}

void Cursor::skip_element() {
  if (empty_) return;
  const int depth = depth_;
  do {
    next();
  } while (kind_ != NodeKind::end_element || depth_ != depth);
}

}  // namespace brevanto::formats::xml
