/*
 * Holds the built-in Dutch sections and texts, and writes them into a company. A legal form is
 * looked up by its position in kLegalForms, and the same position picks its wording in kForms;
 * sections and valuation and result principles do not depend on it. The layout is put together in
 * memory first, which accepts an unknown form, while the two callers that return or store it
 * refuse one beforehand. Storing checks for existing sections and writes everything inside one
 * transaction.
 */
#include "annual_report/default_layout.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "annual_report/layout_store.h"
#include "core/error.h"

namespace brevanto::annual_report {
namespace {

using std::nullopt;

// clang-format off
constexpr std::array<SectionDefinition, 23> kSections = {{
    {"balance_assets", "Materiele vaste activa", true, false, nullopt},
    {"balance_assets", "Voorraden", false, false, nullopt},
    {"balance_assets", "Handelsdebiteuren", false, false, nullopt},
    {"balance_assets", "Te vorderen Omzetbelasting", false, false, nullopt},
    {"balance_assets", "Overlopende activa", false, false, nullopt},
    {"balance_assets", "Liquide middelen", true, false, nullopt},
    {"balance_liabilities", "Eigen vermogen", true, false, nullopt},
    {"balance_liabilities", "Langlopende schulden", false, false, nullopt},
    {"balance_liabilities", "Handelscrediteuren", false, false, nullopt},
    {"balance_liabilities", "Belastingen en premies sociale verzekeringen", false, false, nullopt},
    {"balance_liabilities", "Overige schulden en overlopende passiva", false, false, nullopt},
    {"pl_revenue", "Netto-omzet", true, false, nullopt},
    {"pl_cost_of_sales", "Kostprijs van de omzet", false, false, nullopt},
    {"pl_expenses", "Bruto-marge", false, true, "pl_revenue - pl_cost_of_sales"},
    {"pl_expenses", "Afschrijvingen", false, false, nullopt},
    {"pl_expenses", "Huisvestingskosten", false, false, nullopt},
    {"pl_expenses", "Administratie- en advieskosten", false, false, nullopt},
    {"pl_expenses", "Kantoorkosten", false, false, nullopt},
    {"pl_expenses", "Vervoerskosten", false, false, nullopt},
    {"pl_expenses", "Verkoopkosten", false, false, nullopt},
    {"pl_expenses", "Algemene kosten", false, false, nullopt},
    {"pl_financial", "Financiele baten", false, false, nullopt},
    {"pl_financial", "Financiele lasten", false, false, nullopt},
}};

// The two principle texts are plain ASCII; the continuity statements carry "ï" and "ë".
constexpr std::string_view kValuationPrinciples =
    "Algemeen\n"
    "De jaarrekening is opgesteld in overeenstemming met in Nederland algemeen aanvaarde grondslagen voor financiele verslaggeving, mede op basis van Titel 9 Boek 2 BW en de Richtlijnen voor de Jaarverslaggeving voor kleine rechtspersonen.\n"
    "\n"
    "Activa en passiva worden in het algemeen gewaardeerd tegen de verkrijgings- of vervaardigingsprijs of de actuele waarde. Indien geen specifieke waarderingsgrondslag is vermeld, vindt waardering plaats tegen de verkrijgingsprijs.\n"
    "\n"
    "Materiele vaste activa\n"
    "Materiele vaste activa worden gewaardeerd tegen verkrijgingsprijs verminderd met lineaire afschrijvingen, berekend op basis van de geschatte economische levensduur.\n"
    "\n"
    "Vorderingen\n"
    "Vorderingen worden gewaardeerd tegen nominale waarde onder aftrek van een voorziening voor oninbaarheid.\n"
    "\n"
    "Liquide middelen\n"
    "Liquide middelen worden gewaardeerd tegen nominale waarde.";

// Used for every legal form. A heading has its own line, and an empty line parts one block from
// the next, so keep the "\n" pattern when editing.
constexpr std::string_view kResultPrinciples =
    "Algemeen\n"
    "Het resultaat wordt bepaald als het verschil tussen de opbrengstwaarde van de geleverde prestaties en de kosten en andere lasten over het jaar. De resultaten op transacties worden verantwoord in het jaar waarin zij zijn gerealiseerd; verliezen reeds zodra zij voorzienbaar zijn.\n"
    "\n"
    "Netto-omzet\n"
    "Onder netto-omzet wordt verstaan de opbrengsten uit leveringen van goederen en diensten onder aftrek van kortingen en over de omzet geheven belastingen.\n"
    "\n"
    "Afschrijvingen\n"
    "De afschrijvingen op materiele vaste activa zijn berekend op basis van de verkrijgingsprijs. Afschrijvingen vinden plaats volgens de lineaire methode op basis van de geschatte economische levensduur.";

// Used by the eenmanszaak row alone.
constexpr std::string_view kOwnerContinuity =
    "De ondernemer verklaart dat de continuïteit van de onderneming voor ten minste 12 maanden vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is opgesteld op basis van de continuïteitsveronderstelling.";

// Shared by the rows for vof, maatschap and cv, so an edit changes all three.
constexpr std::string_view kPartnersContinuity =
    "De vennoten verklaren dat de continuïteit van de onderneming voor ten minste 12 maanden vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is opgesteld op basis van de continuïteitsveronderstelling.";

// Shared by bv, nv and cooperatie. Unlike the others it also bases the statement on the financial
// position and the expected cash flows.
constexpr std::string_view kManagementContinuity =
    "De directie verklaart dat de continuïteit van de onderneming voor ten minste 12 maanden vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd op basis van de huidige financiële positie en de verwachte kasstromen. De jaarrekening is opgesteld op basis van de continuïteitsveronderstelling.";

// Differs from the association's statement only in the word for the organisation, so keep the two
// in step.
constexpr std::string_view kFoundationContinuity =
    "Het bestuur verklaart dat de continuïteit van de stichting voor ten minste 12 maanden vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is opgesteld op basis van de continuïteitsveronderstelling.";

constexpr std::string_view kAssociationContinuity =
    "Het bestuur verklaart dat de continuïteit van de vereniging voor ten minste 12 maanden vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is opgesteld op basis van de continuïteitsveronderstelling.";

// The texts that depend on the legal form, in the order of kLegalForms.
struct FormTexts {
  // The written-out name, stored as the text "legal_form": "bv" becomes "Besloten vennootschap".
  // It is not a key of kLegalForms and cannot be passed back as a legal form.
  std::string_view title;
  std::string_view business_activity;
  std::string_view profit_destination;
  std::string_view continuity_statement;
};

// Rows match kLegalForms by position alone. A form added there without a row here still compiles:
// it counts as known but gets empty texts. A reordering on one side gives forms each other's
// wording.
constexpr std::array<FormTexts, std::size(kLegalForms)> kForms = {{
    {"Eenmanszaak", "De onderneming houdt zich bezig met...",
     "Het resultaat komt volledig ten gunste van de ondernemer.",
     kOwnerContinuity},
    {"Vennootschap onder firma", "De onderneming houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de in de vennootschapsakte vastgelegde winstverdeling tussen de vennoten.",
     kPartnersContinuity},
    {"Maatschap", "De maatschap houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de in de maatschapsovereenkomst vastgelegde verdeling tussen de maten.",
     kPartnersContinuity},
    {"Commanditaire vennootschap", "De onderneming houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de vennootschapsakte tussen beherende en commanditaire vennoten.",
     kPartnersContinuity},
    {"Besloten vennootschap", "De vennootschap houdt zich bezig met...",
     "De algemene vergadering van aandeelhouders beslist over de bestemming van het resultaat.",
     kManagementContinuity},
    {"Naamloze vennootschap", "De vennootschap houdt zich bezig met...",
     "De algemene vergadering van aandeelhouders beslist over de bestemming van het resultaat.",
     kManagementContinuity},
    {"Stichting", "De stichting heeft ten doel...",
     "Het resultaat wordt toegevoegd aan het eigen vermogen van de stichting.",
     kFoundationContinuity},
    {"Vereniging", "De vereniging heeft ten doel...",
     "Het resultaat wordt toegevoegd aan het eigen vermogen van de vereniging.",
     kAssociationContinuity},
    {"Cooperatie", "De cooperatie houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de statuten tussen de leden.",
     kManagementContinuity},
}};
// clang-format on

const FormTexts* form_texts(std::string_view legal_form) {
  // The comparison is exact, so "BV" is not found and yields null. "cv" is at index 3 and gives
  // the row of the Commanditaire vennootschap.
  const auto found = std::ranges::find(kLegalForms, legal_form);
  return found == std::end(kLegalForms) ? nullptr : &kForms[found - std::begin(kLegalForms)];
}

std::string known_forms() {
  std::string listed;
  // The separator goes in front of each form except the first, giving "eenmanszaak, vof, ...".
  for (std::string_view form : kLegalForms) listed += (listed.empty() ? "" : ", ") + std::string(form);
  return listed;
}

}  // namespace

bool is_known_legal_form(std::string_view legal_form) { return form_texts(legal_form) != nullptr; }

DefaultLayout default_annual_report_layout(std::string_view legal_form) {
  // Stands in for an unknown form; its views are empty, so the texts that depend on the form come
  // out as empty strings.
  const FormTexts unknown{};
  const FormTexts* found = form_texts(legal_form);
  const FormTexts& form = found ? *found : unknown;
  // Copies key and value into strings of their own, so the returned texts do not depend on the
  // tables.
  const auto text = [](std::string_view key, std::string_view value) {
    return ReportText{std::string(key), std::string(value)};
  };
  // The sections keep views into string literals, which live as long as the program.
  // off_balance_obligations starts empty for every form.
  return DefaultLayout{
      {kSections.begin(), kSections.end()},
      {text("legal_form", form.title), text("business_activity", form.business_activity),
       text("valuation_principles", kValuationPrinciples), text("result_principles", kResultPrinciples),
       text("off_balance_obligations", ""), text("profit_destination", form.profit_destination),
       text("continuity_statement", form.continuity_statement)},
  };
}

// The check has to come first, because building the layout does not fail for an unknown form but
// returns partly empty texts.
std::vector<ReportText> default_texts(std::string_view legal_form) {
  if (!is_known_legal_form(legal_form)) {
    throw core::DomainError::validation("Invalid legal_form '" + std::string(legal_form) + "'");
  }
  return default_annual_report_layout(legal_form).texts;
}

AppliedTemplate apply_annual_report_template(const storage::SqliteStorage& storage, const std::string& company_id,
                                             std::string_view legal_form) {
  if (!is_known_legal_form(legal_form)) {
    throw core::DomainError::validation("Invalid legal_form '" + std::string(legal_form) + "' (must be one of: " +
                                        known_forms() + ")");
  }
  // Built before the transaction begins, so the transaction covers only the count and the writes.
  const DefaultLayout layout = default_annual_report_layout(legal_form);
  storage::DbTransaction db = storage.begin();
  // Counted inside the transaction that also inserts; a count made earlier could be out of date by
  // the time of the first insert.
  if (count_sections(db.conn(), company_id) > 0) {
    throw core::DomainError::already_exists("AnnualReportTemplate", company_id);
  }
  // One running sort order per report parent, all starting at zero.
  std::array<std::int64_t, std::size(kReportParents)> next_order{};
  for (const SectionDefinition& def : layout.sections) {
    // Every parent used in kSections must be in kReportParents; for one that is not, find returns
    // the end and the index falls outside the array.
    std::int64_t& order = next_order[std::ranges::find(kReportParents, def.parent) - std::begin(kReportParents)];
    // Raised before use, so each parent starts at 10 and leaves gaps for later sections. The six
    // balance_assets sections get 10 to 60, then balance_liabilities starts at 10 again.
    order += 10;
    // Turns the optional view into an optional string of its own; in the built-in layout only
    // "Bruto-marge" has a formula.
    const OptText formula = def.calculated_formula ? OptText(std::string(*def.calculated_formula)) : std::nullopt;
    insert_section(db.conn(), AnnualReportSection{0, company_id, std::string(def.parent), order,
                                                  std::string(def.label), def.show_detail, def.calculated, formula});
  }
  // A company without sections may already have texts, hence an upsert and not an insert. The
  // empty off_balance_obligations is written too and replaces a stored one.
  for (const ReportText& text : layout.texts) upsert_text(db.conn(), company_id, text.key, text.value);
  // Reached only when all 23 sections and 7 texts went through; an exception before this point
  // leaves the company as it was.
  db.commit();
  // Sizes of the layout, not rows counted in the database: texts_created is 7 even where existing
  // texts were overwritten.
  return AppliedTemplate{static_cast<std::int64_t>(layout.sections.size()),
                         static_cast<std::int64_t>(layout.texts.size())};
}

}  // namespace brevanto::annual_report
