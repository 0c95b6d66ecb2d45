// POST /api/v1/journals/parse-saldibalans: an uploaded bridge statement (.xlsx, part "file")
// and optional proposal settings (part "config", JSON) are answered with what the sheet holds
// and the correction and year-end entries proposed from it. Nothing is stored or booked, so
// the route asks no permission beyond the company.

#include "api/extract.h"
#include "api/guards.h"
#include "api/multipart.h"
#include "api/routes/journals/handlers.h"
#include "bank/brugstaat/proposal.h"
#include "bank/brugstaat/reading.h"
#include "bank/brugstaat/wire.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "json/error.h"

namespace brevanto::api {
namespace {

Reply parse_error(std::string_view text) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("parse_error");
  w.key("error");
  w.string(text);
  w.end_object();
  return Reply::json(200, w.take());
}

// The settings in effect, with the defaults of absent members filled in.
void write_settings(json::Writer& w, const brugstaat::ProposalConfig& config) {
  w.begin_object();
  w.key("fiscal_year");
  w.integer(config.fiscal_year);
  w.key("tegen_rek_correctie");
  w.string(config.tegen_rek_correctie.value_or(std::string(brugstaat::kDefaultCounterCorrectie)));
  w.key("tegen_rek_vjp");
  w.string(config.tegen_rek_vjp.value_or(std::string(brugstaat::kDefaultCounterVjp)));
  w.key("date_correctie");
  w.string(config.date_correctie.value_or(brugstaat::default_date_correctie(config.fiscal_year)));
  w.key("date_vjp");
  w.string(config.date_vjp.value_or(brugstaat::default_date_vjp(config.fiscal_year)));
  w.key("include_correctie");
  w.boolean(config.include_correctie);
  w.key("include_vjp");
  w.boolean(config.include_vjp);
  w.end_object();
}

}  // namespace

Reply parse_saldibalans(RequestContext& ctx) {
  std::vector<FormPart>& parts = form_parts(ctx);
  request_company_context(ctx);
  std::optional<std::string> file;
  std::optional<std::string> config_text;
  for (FormPart& part : parts) {
    if (part.name == "file") {
      file = std::move(part.content);
    } else if (part.name == "config") {
      std::string text = part_text(part);
      if (!core::is_blank(text)) config_text = std::move(text);
    }
  }
  if (!file) throw core::DomainError::validation("error.no_file_uploaded");

  brugstaat::BrugstaatDetection detection;
  try {
    detection = brugstaat::read_xlsx_grid(*file);
  } catch (const brugstaat::BrugstaatError& error) {
    return parse_error(error.what());
  }
  brugstaat::ProposalConfig config;
  config.fiscal_year = detection.detected_year.value_or(static_cast<std::int32_t>(core::today_local().year() - 1));
  if (config_text) {
    try {
      config = json::read_body<brugstaat::ProposalConfig>(*config_text);
    } catch (const json::JsonError& error) {
      return parse_error("invalid config json: " + error.message);
    }
  }

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("ok");
  w.key("fiscal_year");
  json::write_value(w, detection.detected_year);
  w.key("columns");
  json::write_value(w, detection.columns);
  w.key("rows");
  json::write_value(w, detection.rows);
  w.key("proposal");
  json::write_value(w, brugstaat::build_brugstaat_proposal(detection, config));
  w.key("warnings");
  json::write_value(w, detection.warnings);
  w.key("config");
  write_settings(w, config);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
