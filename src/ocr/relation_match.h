#pragma once
// Which relation a receipt's supplier most likely is, by Jaro–Winkler similarity of names
// lower-cased to their letters and digits. A best score below 0.75 proposes nothing; of equal
// scores the relation listed first wins.

#include <optional>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "ocr/model.h"

namespace brevanto::ocr {

// Winkler's prefix bonus (0.1 per common leading character, at most 4) over Jaro similarity
// above 0.7; compares code points.
double jaro_winkler(std::u32string_view a, std::u32string_view b);

// The supplier against each relation's whole name and its words of more than 2 bytes.
std::optional<SupplierMatch> match_relation_by_supplier(std::string_view supplier,
                                                        const std::vector<core::Relation>& relations);
// The words of the first 20 lines of the text against the words of each relation's name.
std::optional<SupplierMatch> match_relation_by_tokens(std::string_view text,
                                                      const std::vector<core::Relation>& relations);

}  // namespace brevanto::ocr
