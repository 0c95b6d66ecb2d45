/*
 * Builds two VAT replies, the rate on a date and the intra-community listing, as JSON text.
 * Members go out in the order of the calls, each key directly before its value, and the text is
 * taken from the writer once the outer object is closed.
 */
#include "vat/wire.h"

#include "json/writer.h"

namespace brevanto::vat {

// The code and the date are echoed as passed in. The reply has five members for a period and four
// for the code's own rate, which has no valid_to key at all.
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

std::string icp_listing_json(const IcpListing& listing) {
  using Issue = IcpWarning::Issue;
  json::Writer w;
  w.begin_object();
  w.key("year");
  w.integer(listing.year);
  w.key("quarter");
  w.unsigned_integer(listing.quarter);
  w.key("period_from");
  w.string(listing.period_from);
  w.key("period_to");
  w.string(listing.period_to);
  w.key("items");
  json::write_value(w, listing.items);
  w.key("warnings");
  w.begin_array();
  for (const IcpWarning& warning : listing.warnings) {
    w.begin_object();
    w.key(warning.issue == Issue::NoRelation ? "account_id" : "relation_id");
    w.string(warning.id);
    w.key("issue");
    switch (warning.issue) {
      case Issue::NoRelation: w.string("no_relation"); break;
      case Issue::MissingCountry: w.string("missing_country"); break;
      case Issue::MissingVatNumber: w.string("missing_vat_number"); break;
      case Issue::VatPrefixMismatch:
        w.string("vat_prefix_mismatch");
        w.key("expected");
        w.string(warning.expected);
        w.key("got");
        w.string(warning.got);
        break;
    }
    w.end_object();
  }
  w.end_array();
  // The totals are taken from the listing as they stand; nothing is summed up again here.
  w.key("total_goods");
  w.string(listing.total_goods);
  w.key("total_services");
  w.string(listing.total_services);
  w.key("grand_total");
  w.string(listing.grand_total);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::vat
