#pragma once
// The fixed tables that lead from a ledger account to the label of a report section: its RGS
// code (the Dutch reference chart of accounts) by prefix, keywords in its description, and
// the first digit of its id. Labels are looked up among the company's own sections, ignoring
// case; none of these functions touches the database.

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

// The section label of FIRST_DIGIT_SECTION_TABLE for an id starting with an ASCII digit, or
// none.
std::optional<std::string_view> first_digit_section_label(std::string_view account_id);

}  // namespace brevanto::annual_report
