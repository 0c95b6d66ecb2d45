/*
 * Scores relation names against text from a receipt and proposes the best one if it is similar
 * enough. Both matchers reduce their input and the names to lower-case letters and digits, then
 * give best_relation a scoring function that keeps the highest jaro_winkler result per relation.
 * One starts from a known supplier name, the other from loose words near the top of the text.
 * Nothing is cached: names are normalised again on each call.
 */
#include "ocr/relation_match.h"

#include <algorithm>

#include "core/unicode.h"

namespace brevanto::ocr {
namespace {

// A score of exactly 0.75 still counts as a match.
constexpr double kMinimumScore = 0.75;
constexpr std::size_t kTokenLines = 20;

// The text lower-cased, its letters and digits only; with its length in UTF-8 bytes.
struct Normalized {
  std::u32string chars;
  std::size_t bytes = 0;
  bool has_letter = false;
};

// "Bakker & Zn. B.V." becomes "bakkerznbv", 10 bytes.
Normalized alnum_lower(std::string_view text) {
  Normalized n;
  for (const char32_t c : core::decode_utf8(core::to_lower(text))) {
    if (!core::is_alphanumeric(c)) continue;
    n.chars.push_back(c);
    // The UTF-8 length of the code point: "né" counts 3 bytes although it has 2 characters, and so
    // passes the filters for more than 2 bytes.
    n.bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    n.has_letter = n.has_letter || core::is_alphabetic(c);
  }
  return n;
}

// Splits at white space only, so "Jansen-Bakker" stays one word and later becomes "jansenbakker".
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (const char32_t c : core::decode_utf8(text)) {
    if (core::is_white_space(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is cleared before the next word.
      current.clear();
    } else {
      core::append_utf8(current, c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// The normalised words of more than 2 bytes.
std::vector<std::u32string> name_tokens(std::string_view name) {
  std::vector<std::u32string> tokens;
  for (const std::string& word : words(name)) {
    Normalized n = alnum_lower(word);
    // The length is taken after normalising: "B.V." shrinks to "bv" and is dropped.
    if (n.bytes > 2) tokens.push_back(std::move(n.chars));
  }
  return tokens;
}

// A score of nothing passes the relation over. The strict comparison keeps the earlier of two
// equal scores.
template <class Score>
std::optional<SupplierMatch> best_relation(const std::vector<core::Relation>& relations, Score&& score) {
  const core::Relation* best = nullptr;
  double best_score = 0;
  for (const core::Relation& relation : relations) {
    const std::optional<double> s = score(relation);
    if (s && (best == nullptr || *s > best_score)) {
      best = &relation;
      best_score = *s;
    }
  }
  if (best == nullptr || best_score < kMinimumScore) return std::nullopt;
  return SupplierMatch{best->id, best->name, best_score};
}

}  // namespace

// For "martha" and "marhta" all 6 characters match and 2 stand out of order, so Jaro is (1 + 1 +
// 5/6) / 3 = 0.944. The common prefix of 3 adds 0.1 * 3 * 0.056, giving 0.961.
double jaro_winkler(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const std::size_t longest = std::max(a.size(), b.size());
  // How far apart equal characters may stand: 2 for a longest length of 6. The test keeps the
  // unsigned subtraction from wrapping at length 1.
  const std::size_t reach = longest / 2 > 0 ? longest / 2 - 1 : 0;
  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t from = i > reach ? i - reach : 0;
    // b is not empty here, so the subtraction cannot wrap. When a is much longer, from can exceed
    // to and the inner loop does not run.
    const std::size_t to = std::min(b.size() - 1, i + reach);
    for (std::size_t j = from; j <= to; ++j) {
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  std::size_t k = 0;
  // Pairs the matched characters of both strings in order. Both sides have the same number of
  // matches, so k stays within b.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[k]) ++k;
    if (a[i] != b[k]) ++transpositions;
    ++k;
  }
  const double m = static_cast<double>(matches);
  const double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
                       (m - static_cast<double>(transpositions) / 2.0) / m) /
                      3.0;
  if (jaro <= 0.7) return jaro;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  return jaro + 0.1 * static_cast<double>(prefix) * (1.0 - jaro);
}

std::optional<SupplierMatch> match_relation_by_supplier(std::string_view supplier,
                                                        const std::vector<core::Relation>& relations) {
  const std::u32string s = alnum_lower(supplier).chars;
  if (s.empty()) return std::nullopt;
  return best_relation(relations, [&](const core::Relation& relation) -> std::optional<double> {
    const std::u32string name = alnum_lower(relation.name).chars;
    // Zero lies below the minimum, so a name without letters or digits is never proposed.
    if (name.empty()) return 0.0;
    double score = jaro_winkler(s, name);
    // One word can carry the score: "Jansen" reaches 1.0 against "Jansen Techniek". The supplier
    // itself is not split.
    for (const std::u32string& token : name_tokens(relation.name)) score = std::max(score, jaro_winkler(s, token));
    return score;
  });
}

std::optional<SupplierMatch> match_relation_by_tokens(std::string_view text,
                                                      const std::vector<core::Relation>& relations) {
  std::vector<std::u32string> tokens;
  std::size_t line_count = 0;
  while (!text.empty() && line_count < kTokenLines) {
    const auto end = text.find('\n');
    for (const std::string& word : words(text.substr(0, end))) {
      Normalized n = alnum_lower(word);
      // Requiring a letter drops amounts and dates: "12,50" becomes "1250" and is skipped.
      if (n.bytes > 2 && n.has_letter) tokens.push_back(std::move(n.chars));
    }
    // Blank lines count towards the limit too.
    ++line_count;
    // Without this exit, npos + 1 would wrap to 0 and the last line would be read again.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (tokens.empty()) return std::nullopt;
  return best_relation(relations, [&](const core::Relation& relation) -> std::optional<double> {
    const std::vector<std::u32string> names = name_tokens(relation.name);
    if (names.empty()) return std::nullopt;  // passed over
    double score = 0;
    for (const std::u32string& token : tokens) {
      for (const std::u32string& name : names) score = std::max(score, jaro_winkler(token, name));
    }
    return score;
  });
}

}  // namespace brevanto::ocr
