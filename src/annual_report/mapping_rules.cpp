#include "annual_report/mapping_rules.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/unicode.h"

namespace brevanto::annual_report {
namespace {

using SectionRow = std::pair<std::string_view, std::string_view>;

constexpr std::array<SectionRow, 23> RGS_SECTION_TABLE = {{
    {"BMvaMva", "Materiele vaste activa"},
    {"BVrd", "Voorraden"},
    {"BVorHad", "Handelsdebiteuren"},
    {"BVorOva", "Overlopende activa"},
    {"BLimBan", "Liquide middelen"},
    {"BLimKas", "Liquide middelen"},
    {"BEivKap", "Eigen vermogen"},
    {"BLasLan", "Langlopende schulden"},
    {"BSchCre", "Handelscrediteuren"},
    {"BSchBep", "Belastingen en premies sociale verzekeringen"},
    {"BSchOva", "Overige schulden en overlopende passiva"},
    {"WOmzNet", "Netto-omzet"},
    {"WKpr", "Kostprijs van de omzet"},
    {"WAfs", "Afschrijvingen"},
    {"WHui", "Huisvestingskosten"},
    {"WKaa", "Administratie- en advieskosten"},
    {"WKas", "Kantoorkosten"},
    {"WVkk", "Verkoopkosten"},
    {"WAkpAko", "Algemene kosten"},
    {"WAko", "Algemene kosten"},
    {"WBed", "Vervoerskosten"},
    {"WFbeRba", "Financiele baten"},
    {"WFlsRla", "Financiele lasten"},
}};

struct KeywordGroup {
  std::string_view label;
  std::vector<std::string_view> keywords;
};

// Tried in this order: a description with "huur" and "auto" is housing, not transport.
const std::array<KeywordGroup, 9> SECTION_KEYWORD_TABLE = {{
    {"Financiele baten", {"rentebaten", "rente ontvangen", "rente-opbrengsten"}},
    {"Financiele lasten", {"rentelasten", "rente betaald", "bankkosten", "bankrente", "rente verschuldigd"}},
    {"Huisvestingskosten",
     {"huur", "bedrijfsruimte", "opslagruimte", "pand", "kantoorruimte", "energie", "stroom", "gas", "water"}},
    {"Administratie- en advieskosten",
     {"accountant", "accountantskosten", "advieskosten", "boekhouder", "notaris", "juridisch advies"}},
    {"Vervoerskosten",
     {"kilometer", "kilometers", "brandstof", "benzine", "diesel", "auto", "leaseauto", "vervoer", "reiskosten",
      "parkeer", "ov-kosten", "openbaar vervoer"}},
    {"Verkoopkosten",
     {"reclame", "marketing", "advertenties", "beurs", "representatie", "verkoopbevordering"}},
    {"Kantoorkosten",
     {"telefoon", "internet", "abonnementen", "porto", "drukwerk", "kantoorbenodigdheden", "office"}},
    {"Afschrijvingen", {"afschrijving", "afschrijvingen"}},
    {"Algemene kosten", {"verzekering", "assurantie", "polis"}},
}};

constexpr std::array<std::string_view, 10> FIRST_DIGIT_SECTION_TABLE = {
    "Materiele vaste activa", "Vlottende activa",    "Kortlopende schulden",  "Voorraden",
    "Overige bedrijfskosten", "Lonen en salarissen", "Overige bedrijfskosten", "Prive-mutaties",
    "Netto-omzet",            "Eigen vermogen"};

}  // namespace

std::optional<std::string_view> rgs_section_label(std::string_view rgs_code) {
  const SectionRow* best = nullptr;
  for (const SectionRow& row : RGS_SECTION_TABLE) {
    if (rgs_code.starts_with(row.first) && (best == nullptr || row.first.size() > best->first.size())) best = &row;
  }
  if (best == nullptr) return std::nullopt;
  return best->second;
}

std::optional<KeywordMatch> match_section_keyword(std::string_view description) {
  const std::string lowered = core::to_lower(description);
  for (const KeywordGroup& group : SECTION_KEYWORD_TABLE) {
    for (std::string_view keyword : group.keywords) {
      if (lowered.find(keyword) != std::string::npos) return KeywordMatch{group.label, keyword};
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> first_digit_section_label(std::string_view account_id) {
  if (account_id.empty() || account_id.front() < '0' || account_id.front() > '9') return std::nullopt;
  return FIRST_DIGIT_SECTION_TABLE[static_cast<std::size_t>(account_id.front() - '0')];
}

}  // namespace brevanto::annual_report
