// POST /api/v1/journals/parse-saldibalans: an uploaded bridge statement (.xlsx, part "file")
// and optional proposal settings (part "config", JSON) are answered with what the sheet holds
// and the correction and year-end entries proposed from it. Nothing is stored or booked, so
// the route asks no permission beyond the company.

#include "api/extract.h"
#include "api/guards.h"
#include "api/multipart.h"
#include "api/replies.h"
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

// Answers an unreadable sheet or config as a regular SheetUnread reply, one of the route's
// declared answers, instead of throwing a DomainError.
Reply parse_error(std::string text) { return json_reply(brugstaat::SheetUnread{std::move(text)}); }

// Fills the gaps of the config with the defaults, so the caller sees which accounts and dates
// apply. Default dates follow config.fiscal_year, so that year must be settled first. The values
// are positional and must keep the member order of SettingsInEffect.
brugstaat::SettingsInEffect settings_in_effect(const brugstaat::ProposalConfig& config) {
  return {config.fiscal_year,
          config.tegen_rek_correctie.value_or(std::string(brugstaat::kDefaultCounterCorrectie)),
          config.tegen_rek_vjp.value_or(std::string(brugstaat::kDefaultCounterVjp)),
          config.date_correctie.value_or(brugstaat::default_date_correctie(config.fiscal_year)),
          config.date_vjp.value_or(brugstaat::default_date_vjp(config.fiscal_year)),
          config.include_correctie,
          config.include_vjp};
}

}  // namespace

Reply parse_saldibalans(RequestContext& ctx) {
  // A reference to the request's own parts: the loop below moves content out of them, so they must
  // not be read again afterwards.
  std::vector<FormPart>& parts = form_parts(ctx);
  // The returned company is not used, as nothing is stored; the call is made for its check of the
  // request's company.
  request_company_context(ctx);
  std::optional<std::string> file;
  std::optional<std::string> config_text;
  for (FormPart& part : parts) {
    if (is_part(ctx, part.name, "file")) {
      file = std::move(part.content);
    } else if (is_part(ctx, part.name, "config")) {
      std::string text = part_text(part);
      // A blank config part counts as absent, so the defaults apply instead of a JSON error.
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
  // Without a year in the sheet, last year by the local clock is taken: an upload in March 2025
  // gives 2024.
  config.fiscal_year = detection.detected_year.value_or(static_cast<std::int32_t>(core::today_local().year() - 1));
  if (config_text) {
    try {
      // Replaces the whole config, including the year set above; the detected year is not merged
      // into it.
      config = json::read_body<brugstaat::ProposalConfig>(*config_text);
    } catch (const json::JsonError& error) {
      return parse_error("invalid config json: " + error.message);
    }
  }

  brugstaat::Proposal proposal = brugstaat::build_brugstaat_proposal(detection, config);
  // Columns, rows and warnings are moved out of the detection, so the proposal has to be built
  // before this line.
  return json_reply(brugstaat::SheetRead{detection.detected_year, std::move(detection.columns), std::move(detection.rows),
                                         std::move(proposal), std::move(detection.warnings),
                                         settings_in_effect(config)});
}

}  // namespace brevanto::api
