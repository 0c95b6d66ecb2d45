#include "vat/wire.h"

#include "json/writer.h"

namespace brevanto::vat {

std::string effective_rate_json(std::string_view vat_code_id, std::string_view date, const EffectiveRate& rate) {
  json::Writer w;
  w.begin_object();
  w.key("vat_code_id");
  w.string(vat_code_id);
  w.key("date");
  w.string(date);
  w.key("rate");
  w.string(rate.rate);
  w.key("valid_from");
  if (rate.period) {
    w.string(rate.period->valid_from);
    w.key("valid_to");
    json::write_value(w, rate.period->valid_to);
  } else {
    // How a client tells the code's own rate from a period's.
    w.string("fallback");
  }
  w.end_object();
  return w.take();
}

}  // namespace brevanto::vat
