#pragma once
// The fixed tables that lead from a ledger account to the label of a report section: its RGS
// code (the Dutch reference chart of accounts) by prefix, keywords in its description, and
// its class (its chart category, else the first digit of its id). Labels are looked up among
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

// The section of the default layout that the account's class names: its chart category when
// it is one the built-in charts use (ignoring case; BTW and short-term debts split by a word of
// the description: "voorbelasting" is a claim, "crediteuren" trade creditors), else the first
// digit of its id read for its type (FIRST_DIGIT_SECTION_TABLE); none when neither says.
std::optional<std::string_view> class_section_label(std::string_view account_id, bool balance,
                                                    std::optional<std::string_view> category,
                                                    std::string_view description);

}  // namespace brevanto::annual_report
