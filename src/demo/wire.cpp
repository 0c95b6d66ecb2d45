/*
 * Writes the seeding's reply by hand as one flat JSON object, with the counts beside the status
 * and not nested.
 */
#include "demo/wire.h"

#include "json/writer.h"

namespace brevanto::demo {

std::string seed_reply_json(const std::string& company_id, const DemoSeedCounts& counts) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("seeded");
  w.key("company_id");
  w.string(company_id);
  // Only the first entry names std::pair; the list's element type is deduced from it. The keys
  // match JsonRecord<DemoSeeded>, so a new count goes into both.
  for (const auto& [name, count] : {std::pair{"accounts", counts.accounts}, {"journals", counts.journals},
                                    {"relations", counts.relations}, {"transactions", counts.transactions},
                                    {"templates", counts.templates}}) {
    w.key(name);
    w.unsigned_integer(count);
  }
  w.end_object();
  return w.take();
}

}  // namespace brevanto::demo
