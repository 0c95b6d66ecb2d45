#pragma once
// The fixed tables that lead from a ledger account to the label of a report section: its RGS
// code (the Dutch reference chart of accounts) by prefix, keywords in its description, words
// of the group another program files it under or of its own description, and its class (its
// chart category, else the first digit of its id). Labels are looked up among
// the company's own sections, ignoring case; none of these functions touches the database.

#include <optional>
#include <string_view>

namespace brevanto::annual_report {

// The section label of the longest RGS_SECTION_TABLE prefix that starts the code (byte for
// byte, case-sensitive; of two equally long prefixes the earlier row), or none.
std::optional<std::string_view> rgs_section_label(std::string_view rgs_code);

struct KeywordMatch {
  std::string_view label;    // the group's section label
  std::string_view keyword;  // the group's first keyword found in the description
};

// The first group of SECTION_KEYWORD_TABLE with a keyword anywhere in the description after
// full Unicode lower-casing, or none.
std::optional<KeywordMatch> match_section_keyword(std::string_view description);

// The section of the default layout that words of a text name for an account of the kind:
// the text of the group another program files the account under (its lead description or
// code) or the account's own description ("Totaal Eigen vermogen", "Crediteuren", "BTW af te
// dragen", "Omzet"). The first row of WORD_SECTION_TABLE for the kind whose word the text,
// fully lower-cased, contains; none when no row's word is in it.
std::optional<std::string_view> word_section_label(std::string_view text, bool balance);

// The section of the default layout that the lead code of the group another program files an
// account under names: for a balance account the codes short for debtors and creditors ("DEB",
// "CRE", ignoring case), else its words as word_section_label reads them.
std::optional<std::string_view> lead_code_section_label(std::string_view lead_code, bool balance);

enum class BalanceSide { Assets, Liabilities };

// The side of the balance sheet a lead reference or an RGS code names: "1" the assets, "2"
// the liabilities (as programs that number their lead groups write it), or an RGS code of the
// balance sheet by its group ("BVor" receivables, "BSch" debts, ...); none otherwise.
std::optional<BalanceSide> reference_side(std::string_view reference);

// The default layout's section of the side's relations (debtors among the assets, creditors
// among the liabilities), and the section for the side's other items.
std::string_view relations_section_label(BalanceSide side);
std::string_view other_items_section_label(BalanceSide side);

// The section of the default layout that the account's chart category names, when it is one
// the built-in charts use (ignoring case; BTW and short-term debts split by a word of the
// description: "voorbelasting" is a claim, "crediteuren" trade creditors); none otherwise.
std::optional<std::string_view> category_section_label(std::optional<std::string_view> category,
                                                       std::string_view description);

// The first digit of the id read for the account's type (FIRST_DIGIT_SECTION_TABLE): a guess,
// since charts number their accounts as they like; none where the digit says nothing.
std::optional<std::string_view> digit_section_label(std::string_view account_id, bool balance);

// The section of the account's class: category_section_label, else digit_section_label.
std::optional<std::string_view> class_section_label(std::string_view account_id, bool balance,
                                                    std::optional<std::string_view> category,
                                                    std::string_view description);

}  // namespace brevanto::annual_report
