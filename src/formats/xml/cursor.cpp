#include "formats/xml/cursor.h"

#include <libxml/xmlreader.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/log.h"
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

std::string_view trimmed(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
  return message;
}

// What libxml2 reports outside a parser's own context (a failed conversion of the input's
// encoding, an error of its input), which it would print on standard error, where any uploader
// could fill it. The reading reports its own failure through the cursor; these only go to the
// log, for whoever looks into one.
void on_library_error(void*, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr) return;
  core::module_logger("brevanto_formats::xml")->debug("XML library: {}", trimmed(error->message));
}

void on_library_message(void*, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  core::module_logger("brevanto_formats::xml")->debug("XML library: {}", trimmed(text));
}

// libxml2 keeps its error handlers per thread: each reading sets them on its own thread.
void route_library_errors() {
  xmlSetStructuredErrorFunc(nullptr, &on_library_error);
  xmlSetGenericErrorFunc(nullptr, &on_library_message);
}

}  // namespace

struct Cursor::Reader {
  xmlTextReaderPtr handle = nullptr;
  std::string first_error;
  std::unique_ptr<core::ByteReader> owned;  // the text's reader, for a cursor over a text
  core::ByteReader* input = nullptr;
  std::uint64_t remaining = 0;  // bytes up to the extent's end
  std::string read_error;

  ~Reader() {
    if (handle) xmlFreeTextReader(handle);
  }

  // The parser's input: the next bytes up to the extent's end; -1 when the input fails.
  static int read(void* self, char* buffer, int length) {
    auto* reader = static_cast<Reader*>(self);
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), reader->remaining));
    try {
      const std::size_t got = wanted == 0 ? 0 : reader->input->read(buffer, wanted);
      reader->remaining -= got;
      return static_cast<int>(got);
    } catch (const std::exception& e) {
      reader->read_error = e.what();
      return -1;
    }
  }

  // Keeps the first fatal message; namespace and validity complaints do not stop the reading.
  static void on_error(void* self, xmlErrorPtr error) {
    auto* reader = static_cast<Reader*>(self);
    if (error == nullptr || error->level != XML_ERR_FATAL || !reader->first_error.empty()) return;
    reader->first_error = trimmed(error->message ? error->message : "the XML reader failed");
  }
};

Cursor::Cursor(std::string_view text, DocumentExtent extent)
    : reader_(std::make_unique<Reader>()), extent_(std::move(extent)) {
  reader_->owned = core::TextSource(text).open();
  start(*reader_->owned);
}

Cursor::Cursor(core::ByteReader& input, DocumentExtent extent)
    : reader_(std::make_unique<Reader>()), extent_(std::move(extent)) {
  start(input);
}

void Cursor::start(core::ByteReader& input) {
  reader_->input = &input;
  reader_->remaining = extent_.end;
  route_library_errors();
  // No DTD loading, no entity substitution, no network; the text is UTF-8 whatever its
  // declaration says.
  reader_->handle = xmlReaderForIO(&Reader::read, nullptr, reader_.get(), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOWARNING);
  if (reader_->handle == nullptr) throw XmlError("the XML reader could not start");
  xmlTextReaderSetStructuredErrorHandler(reader_->handle, &Reader::on_error, reader_.get());
}

Cursor::~Cursor() = default;

void Cursor::fail() {
  if (!reader_->read_error.empty()) throw XmlError("read: " + reader_->read_error);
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
