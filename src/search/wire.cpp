/*
 * Writes the search reply member by member, without the descriptions in search/wire.h; a name
 * changed in one place must be changed in the other too.
 */
#include "search/wire.h"

#include "json/writer.h"

namespace brevanto::search {

std::string search_reply_json(const std::vector<SearchHit>& hits) {
  json::Writer w;
  w.begin_object();
  w.key("results");
  w.begin_array();
  for (const SearchHit& hit : hits) {
    w.begin_object();
    w.key("type");
    w.string(hit.type);
    w.key("id");
    w.string(hit.id);
    w.key("label");
    w.string(hit.label);
    w.key("url");
    w.string(hit.url);
    w.end_object();
  }
  w.end_array();
  // Counts the hits written above.
  w.key("total");
  w.unsigned_integer(hits.size());
  w.end_object();
  return w.take();
}

}  // namespace brevanto::search
