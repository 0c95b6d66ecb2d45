#include "vat/wire.h"

#include "core/money.h"
#include "json/writer.h"

namespace brevanto::vat {

std::string kor_status_json(const KorStatus& status) {
  json::Writer w;
  w.begin_object();
  w.key("enabled");
  w.boolean(status.enabled);
  w.key("start_date");
  json::write_value(w, status.start_date);
  w.key("threshold");
  w.decimal(status.threshold);
  w.key("year");
  w.integer(status.year);
  w.key("ytd_revenue");
  w.decimal(status.ytd_revenue);
  w.key("pct_of_threshold");
  w.string(core::one_decimal_text(status.pct_of_threshold));
  w.key("remaining");
  w.decimal(status.remaining);
  w.key("warning_level");
  w.string(status.warning_level);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::vat
