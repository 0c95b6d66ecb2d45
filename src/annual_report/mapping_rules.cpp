/*
 * Proposes a layout section for an account from hints such as its RGS code, description, category,
 * lead code or the first digit of its id. Each hint is looked up in a constant table, without
 * database access or changing state, and an empty result means that the hint says nothing, so a
 * caller can go on to the next one. lead_code_section_label falls back on the word table, and
 * class_section_label tries the category before the digit. In the word, keyword and category
 * tables the first matching row wins, so moving a row can change results; RGS section codes go by
 * the longest prefix instead. The labels are string literals, so views of them stay valid for the
 * whole run.
 */
#include "annual_report/mapping_rules.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/unicode.h"

namespace brevanto::annual_report {
namespace {

using SectionRow = std::pair<std::string_view, std::string_view>;

// Matching is case-sensitive and needs the full prefix: "BVorHad" and longer codes match, a bare
// "BVor" does not. Keep the array size equal to the number of rows, because a spare row would hold
// an empty prefix, which every code starts with.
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

// The vector keeps the keyword table from being constexpr, so it is built at program start, and a
// lookup from another file's static initialiser could run too early. Keywords have to be in lower
// case, since only the description is lowered before the search.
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

// What the chart says an account is, for the charts that name it by category; the BTW and
// short-term debt categories hold both sides of the layout, told apart by a word of the
// description. Rows are tried in order, a row without a word matches any description.
struct CategoryRow {
  std::string_view category;  // lower case
  std::string_view word;      // lower case
  std::string_view label;
};
constexpr std::array<CategoryRow, 29> CATEGORY_SECTION_TABLE = {{
    {"vaste activa", "", "Materiele vaste activa"},
    {"voorraad", "", "Voorraden"},
    {"vorderingen", "", "Handelsdebiteuren"},
    {"btw", "voorbelasting", "Te vorderen Omzetbelasting"},
    {"btw", "", "Belastingen en premies sociale verzekeringen"},
    {"liquide middelen", "", "Liquide middelen"},
    {"eigen vermogen", "", "Eigen vermogen"},
    {"schulden lang", "", "Langlopende schulden"},
    {"schulden kort", "crediteuren", "Handelscrediteuren"},
    {"schulden kort", "", "Overige schulden en overlopende passiva"},
    {"omzet", "", "Netto-omzet"},
    {"inkoop", "", "Kostprijs van de omzet"},
    {"opbrengsten financieel", "", "Financiele baten"},
    {"kosten \u2014 afschrijvingen", "", "Afschrijvingen"},
    {"kosten \u2014 financieel", "", "Financiele lasten"},
    {"kosten \u2014 huisvesting", "", "Huisvestingskosten"},
    {"kosten \u2014 vastgoed", "", "Huisvestingskosten"},
    {"kosten \u2014 locatie", "", "Huisvestingskosten"},
    {"kosten \u2014 kantoor", "", "Kantoorkosten"},
    {"kosten \u2014 communicatie", "", "Kantoorkosten"},
    {"kosten \u2014 software", "", "Kantoorkosten"},
    {"kosten \u2014 marketing", "", "Verkoopkosten"},
    {"kosten \u2014 voertuig", "", "Vervoerskosten"},
    {"kosten \u2014 reizen", "", "Vervoerskosten"},
    {"kosten \u2014 algemeen", "", "Algemene kosten"},
    {"kosten \u2014 personeel", "", "Algemene kosten"},
    {"kosten \u2014 operationeel", "", "Algemene kosten"},
    {"kosten \u2014 inhuur", "", "Algemene kosten"},
    {"kosten \u2014 opleiding", "", "Algemene kosten"},
}};

// Words that name what an account is, for a balance and for a profit-and-loss account, lower
// case, tried row by row: a loan at the bank is a debt before it is a bank account, VAT to
// claim an asset before VAT is a debt, a creditor's account a debt before any debt.
struct WordRow {
  // Splits the table in two: a row is considered only for accounts of its own kind, so order
  // matters only among rows with the same flag.
  bool balance;
  std::string_view word;
  std::string_view label;
};
// Narrow words stand above the broad ones they contain or overlap. For a profit-and-loss account
// "Kantoorkosten" meets "kantoor" before "kosten", which comes last and takes the costs that no
// other row names. "financi" likewise follows the two spellings of financial income. Accented and
// plain forms are both listed because the search does not treat them as equal.
constexpr std::array<WordRow, 67> WORD_SECTION_TABLE = {{
    {true, "voorbelasting", "Te vorderen Omzetbelasting"},
    {true, "te vorderen btw", "Te vorderen Omzetbelasting"},
    {true, "btw te vorderen", "Te vorderen Omzetbelasting"},
    {true, "te vorderen omzetbelasting", "Te vorderen Omzetbelasting"},
    {true, "btw", "Belastingen en premies sociale verzekeringen"},
    {true, "omzetbelasting", "Belastingen en premies sociale verzekeringen"},
    {true, "loonheffing", "Belastingen en premies sociale verzekeringen"},
    {true, "loonbelasting", "Belastingen en premies sociale verzekeringen"},
    {true, "sociale verzekering", "Belastingen en premies sociale verzekeringen"},
    {true, "pensioenpremie", "Belastingen en premies sociale verzekeringen"},
    {true, "belastingen", "Belastingen en premies sociale verzekeringen"},
    {true, "eigen vermogen", "Eigen vermogen"},
    {true, "ondernemingsvermogen", "Eigen vermogen"},
    {true, "kapitaal", "Eigen vermogen"},
    {true, "privé", "Eigen vermogen"},
    {true, "prive", "Eigen vermogen"},
    {true, "reserve", "Eigen vermogen"},
    {true, "resultaat", "Eigen vermogen"},
    {true, "crediteur", "Handelscrediteuren"},
    {true, "leveranciers", "Handelscrediteuren"},
    {true, "debiteur", "Handelsdebiteuren"},
    {true, "afnemers", "Handelsdebiteuren"},
    {true, "lening", "Langlopende schulden"},
    {true, "langlopend", "Langlopende schulden"},
    {true, "hypothe", "Langlopende schulden"},
    {true, "liquide", "Liquide middelen"},
    {true, "bank", "Liquide middelen"},
    {true, "kas", "Liquide middelen"},
    {true, "giro", "Liquide middelen"},
    {true, "spaarrekening", "Liquide middelen"},
    {true, "kruisposten", "Liquide middelen"},
    {true, "vaste activa", "Materiele vaste activa"},
    {true, "inventaris", "Materiele vaste activa"},
    {true, "gebouw", "Materiele vaste activa"},
    {true, "machine", "Materiele vaste activa"},
    {true, "installatie", "Materiele vaste activa"},
    {true, "vervoermiddel", "Materiele vaste activa"},
    {true, "bedrijfsmiddel", "Materiele vaste activa"},
    {true, "voorraad", "Voorraden"},
    {true, "voorraden", "Voorraden"},
    {true, "onderhanden werk", "Voorraden"},
    {true, "overlopende activa", "Overlopende activa"},
    {true, "vooruitbetaald", "Overlopende activa"},
    {true, "nog te ontvangen", "Overlopende activa"},
    {true, "vorderingen", "Overlopende activa"},
    {true, "kortlopende schulden", "Overige schulden en overlopende passiva"},
    {true, "overlopende passiva", "Overige schulden en overlopende passiva"},
    {true, "nog te betalen", "Overige schulden en overlopende passiva"},
    {true, "te betalen", "Overige schulden en overlopende passiva"},
    {true, "schulden", "Overige schulden en overlopende passiva"},
    {false, "kostprijs", "Kostprijs van de omzet"},
    {false, "inkoopwaarde", "Kostprijs van de omzet"},
    {false, "inkoop", "Kostprijs van de omzet"},
    {false, "omzet", "Netto-omzet"},
    {false, "opbrengst", "Netto-omzet"},
    {false, "verkopen", "Netto-omzet"},
    {false, "afschrijving", "Afschrijvingen"},
    {false, "financiële baten", "Financiele baten"},
    {false, "financiele baten", "Financiele baten"},
    {false, "rente", "Financiele lasten"},
    {false, "financi", "Financiele lasten"},
    {false, "huisvesting", "Huisvestingskosten"},
    {false, "verkoopkosten", "Verkoopkosten"},
    {false, "vervoer", "Vervoerskosten"},
    {false, "auto", "Vervoerskosten"},
    {false, "kantoor", "Kantoorkosten"},
    {false, "kosten", "Algemene kosten"},
}};

// Lead codes that are no words but short for one, lower case.
constexpr std::array<SectionRow, 2> LEAD_CODE_SECTION_TABLE = {{
    {"deb", "Handelsdebiteuren"},
    {"cre", "Handelscrediteuren"},
}};

// The groups of the RGS codes of the balance sheet ("B" and the group's three letters) by their side.
constexpr std::array<std::pair<std::string_view, BalanceSide>, 11> RGS_SIDE_TABLE = {{
    {"BIva", BalanceSide::Assets},      {"BMva", BalanceSide::Assets},      {"BFva", BalanceSide::Assets},
    {"BVrd", BalanceSide::Assets},      {"BVor", BalanceSide::Assets},      {"BEff", BalanceSide::Assets},
    {"BLim", BalanceSide::Assets},      {"BEiv", BalanceSide::Liabilities}, {"BVrz", BalanceSide::Liabilities},
    {"BLas", BalanceSide::Liabilities}, {"BSch", BalanceSide::Liabilities},
}};

// The first digit of the id, read for a balance and for a profit-and-loss account; empty where
// the digit says nothing for that type.
struct DigitRow {
  std::string_view balance;
  std::string_view profit_loss;
};
// The position of a row is the digit it stands for, so all ten rows have to stay, in order. An id
// starting with 7 gives "Eigen vermogen" for a balance account and "Kostprijs van de omzet" for a
// profit-and-loss account.
constexpr std::array<DigitRow, 10> FIRST_DIGIT_SECTION_TABLE = {{
    {"Materiele vaste activa", ""},
    {"Liquide middelen", ""},
    {"Overige schulden en overlopende passiva", ""},
    {"Voorraden", ""},
    {"", "Algemene kosten"},
    {"", "Algemene kosten"},
    {"", "Algemene kosten"},
    {"Eigen vermogen", "Kostprijs van de omzet"},
    {"", "Netto-omzet"},
    {"Eigen vermogen", ""},
}};

}  // namespace

std::optional<std::string_view> rgs_section_label(std::string_view rgs_code) {
  const SectionRow* best = nullptr;
  for (const SectionRow& row : RGS_SECTION_TABLE) {
    // The longest prefix wins, whatever the order of the rows. At present no prefix in the table
    // begins with another one, so the length test starts to matter once a broader row is added:
    // with a "BSch" row, "BSchCre" would still win for creditor codes.
    if (rgs_code.starts_with(row.first) && (best == nullptr || row.first.size() > best->first.size())) best = &row;
  }
  if (best == nullptr) return std::nullopt;
  return best->second;
}

// Groups are tried in table order, then the keywords within a group, and the first hit is returned
// together with its keyword. "Verzekering auto" becomes "Vervoerskosten" through "auto", because
// that group stands above the one with "verzekering".
std::optional<KeywordMatch> match_section_keyword(std::string_view description) {
  const std::string lowered = core::to_lower(description);
  for (const KeywordGroup& group : SECTION_KEYWORD_TABLE) {
    for (std::string_view keyword : group.keywords) {
      // This finds parts of words too: "Huurkosten" hits "huur", and "kilometers" is reported as
      // "kilometer", which is listed first.
      if (lowered.find(keyword) != std::string::npos) return KeywordMatch{group.label, keyword};
    }
  }
  return std::nullopt;
}

// The same text can lead to different sections by kind of account: "Inkoop voorraad" gives
// "Voorraden" for a balance account and "Kostprijs van de omzet" for a profit-and-loss account.
std::optional<std::string_view> word_section_label(std::string_view text, bool balance) {
  const std::string lowered = core::to_lower(text);
  for (const WordRow& row : WORD_SECTION_TABLE) {
    if (row.balance == balance && lowered.find(row.word) != std::string::npos) return row.label;
  }
  return std::nullopt;
}

std::optional<std::string_view> lead_code_section_label(std::string_view lead_code, bool balance) {
  const std::string code = core::to_lower(core::trim(lead_code));
  for (const SectionRow& row : LEAD_CODE_SECTION_TABLE) {
    // The short codes count for balance accounts only and have to equal the whole trimmed code. "
    // DEB " matches, while "Debiteuren" goes on to the word search and gets the same label there.
    if (balance && row.first == code) return row.second;
  }
  // The untrimmed code will do here, as the word search lowers its text itself and looks for a
  // word at any position.
  return word_section_label(lead_code, balance);
}

std::optional<BalanceSide> reference_side(std::string_view reference) {
  const std::string_view code = core::trim(reference);
  // "1" and "2" count only as the whole reference; "12" gives no side.
  if (code == "1") return BalanceSide::Assets;
  if (code == "2") return BalanceSide::Liabilities;
  // The prefixes are distinct and all four letters long, so at most one fits and their order is
  // free. The fourth letter can decide: "BVrd" is on the assets side, "BVrz" on the liabilities
  // side. Case counts, and a profit-and-loss code such as "WOmzNet" has no side.
  for (const auto& [prefix, side] : RGS_SIDE_TABLE) {
    if (code.starts_with(prefix)) return side;
  }
  return std::nullopt;
}

// Every side other than Assets gets the creditors' label, so a further value of BalanceSide would
// land there without notice.
std::string_view relations_section_label(BalanceSide side) {
  return side == BalanceSide::Assets ? "Handelsdebiteuren" : "Handelscrediteuren";
}

std::string_view other_items_section_label(BalanceSide side) {
  return side == BalanceSide::Assets ? "Overlopende activa" : "Overige schulden en overlopende passiva";
}

std::optional<std::string_view> category_section_label(std::optional<std::string_view> category,
                                                       std::string_view description) {
  if (!category) return std::nullopt;
  // The category is compared as a whole after trimming and lowering, unlike the description, which
  // is only searched for a word. An empty category equals no row and gives no label.
  const std::string lowered = core::to_lower(core::trim(*category));
  const std::string words = core::to_lower(description);
  for (const CategoryRow& row : CATEGORY_SECTION_TABLE) {
    // Searching for an empty word succeeds at position 0, so a row without a word matches even an
    // empty description.
    if (row.category == lowered && words.find(row.word) != std::string::npos) return row.label;
  }
  return std::nullopt;
}

std::optional<std::string_view> digit_section_label(std::string_view account_id, bool balance) {
  // The empty test has to come first, since front() on an empty view is undefined. The range test
  // keeps the index below within 0 to 9, so ids that start with a letter, a space or a sign give
  // no label.
  if (account_id.empty() || account_id.front() < '0' || account_id.front() > '9') return std::nullopt;
  const DigitRow& row = FIRST_DIGIT_SECTION_TABLE[static_cast<std::size_t>(account_id.front() - '0')];
  const std::string_view label = balance ? row.balance : row.profit_loss;
  // A blank cell becomes an empty result, so callers never receive "" as a section name: "4300"
  // gives "Algemene kosten" for a profit-and-loss account and nothing for a balance account.
  if (label.empty()) return std::nullopt;
  return label;
}

// The category goes first because it says more than a digit. Balance account "1500" with category
// "btw" and description "Voorbelasting" gets "Te vorderen Omzetbelasting"; without a category the
// digit 1 would make it "Liquide middelen". The balance flag plays no part in the category lookup,
// only in the digit one.
std::optional<std::string_view> class_section_label(std::string_view account_id, bool balance,
                                                    std::optional<std::string_view> category,
                                                    std::string_view description) {
  if (auto label = category_section_label(category, description)) return label;
  return digit_section_label(account_id, balance);
}

}  // namespace brevanto::annual_report
