/*
 * Parses a document in memory, evaluates one XPath expression on it and copies the text of each
 * selected node into strings of its own before the libxml2 objects are freed.
 */
#include "support/xml_query.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace brevanto::testing {

std::optional<std::vector<std::string>> xpath_texts(const std::string& xml, const std::string& path) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context);
  // An expression that fails to evaluate, or gives a number or string instead of nodes, leaves the
  // list empty; only an unparsable document gives nullopt.
  for (int i = 0; found != nullptr && found->nodesetval != nullptr && i < found->nodesetval->nodeNr; ++i) {
    xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
    texts.emplace_back(content == nullptr ? "" : reinterpret_cast<const char*>(content));
    xmlFree(content);
  }
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  xmlFreeDoc(doc);
  return texts;
}

}  // namespace brevanto::testing
