/*
 * Stores which booking a company chose for a supplier and looks it up for later receipts.
 * Learning, listing and matching pass supplier text through normalize_supplier, so the stored
 * pattern and the search key have the same form; deleting and dismissing take the stored pattern
 * as it is. Listing and matching read the company's rows in order of use and compare patterns in
 * code, not in SQL. State lives in the ocr_supplier_rules table alone, and each function acquires
 * its own connection.
 */
#include "ocr/supplier_rules.h"

#include <charconv>

#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::ocr {
namespace {

// last_used_at is written from the program's clock in SQLite's own form, as datetime('now').
constexpr std::string_view kLearn =
    "INSERT INTO ocr_supplier_rules (company_id, supplier_pattern, account_id, vat_rate, relation_id, times_used, "
    "last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6) ON CONFLICT (company_id, supplier_pattern) DO UPDATE SET "
    "account_id = excluded.account_id, vat_rate = excluded.vat_rate, relation_id = excluded.relation_id, "
    "times_used = times_used + 1, last_used_at = excluded.last_used_at";
constexpr std::string_view kList =
    "SELECT supplier_pattern, account_id, vat_rate, relation_id, times_used, last_used_at FROM ocr_supplier_rules "
    "WHERE company_id = ?1 ORDER BY times_used DESC, last_used_at DESC";
// The order matters beyond display: supplier_rule_match takes the first row that fits.
constexpr std::string_view kActive =
    "SELECT supplier_pattern, account_id, vat_rate, relation_id, times_used FROM ocr_supplier_rules "
    "WHERE company_id = ?1 AND dismissed_at IS NULL ORDER BY times_used DESC, last_used_at DESC";
constexpr std::string_view kDelete = "DELETE FROM ocr_supplier_rules WHERE company_id = ?1 AND supplier_pattern = ?2";
// The timestamp is parameter 1 here and the company parameter 2, unlike in the other statements.
constexpr std::string_view kDismiss =
    "UPDATE ocr_supplier_rules SET dismissed_at = ?1 WHERE company_id = ?2 AND supplier_pattern = ?3";

// Compares characters, not whole words, so "ah" is related to "utah". An empty string is contained
// in every pattern, so callers deal with an empty key first.
bool related(std::string_view pattern, std::string_view key) {
  return pattern.find(key) != std::string_view::npos || key.find(pattern) != std::string_view::npos;
}

// The integer of a column that holds one; nothing for NULL or any other type.
std::optional<std::int64_t> integer_value(const storage::Row& row, int index) {
  const std::optional<std::string> text = row.text_at(index);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [rest, error] = std::from_chars(text->data(), end, value);
  // The whole text must be a number that fits: "21" gives 21, while "21.0" and "21%" give nothing.
  if (error != std::errc() || rest != end) return std::nullopt;
  return value;
}

}  // namespace

// "Café B.V. 't Hoekje" becomes "café b v t hoekje". A capital outside ASCII is kept, so "CAFÉ"
// becomes "cafÉ". Stored patterns depend on these rules: after a change, old rows may no longer
// equal the keys of the same supplier.
std::string normalize_supplier(std::string_view supplier) {
  std::string out;
  bool pending_space = false;
  for (const char32_t c : core::decode_utf8(supplier)) {
    const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ascii_alnum && (c < 0x80 || !(core::is_alphabetic(c) || core::is_numeric(c)))) {
      pending_space = true;
      continue;
    }
    // The space is written only when another character follows, so the result has no leading,
    // trailing or double spaces.
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    core::append_utf8(out, c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return out;
}

std::string learn_supplier_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                                const LearnedRule& rule) {
  std::string pattern = normalize_supplier(rule.supplier);
  if (pattern.empty() || core::is_blank(rule.account_id)) {
    throw core::DomainError::validation("supplier + account_id required");
  }
  std::optional<std::int64_t> vat_rate;
  if (rule.vat_rate) vat_rate = *rule.vat_rate;
  // The acquired connection is a temporary that lives until the statement has run.
  storage::execute(*storage.acquire(), kLearn, company_id, pattern, rule.account_id, vat_rate, rule.relation_id,
                   core::format_sqlite_timestamp(core::now()));
  // The caller needs this form of the name to delete or dismiss the rule later.
  return pattern;
}

std::vector<SupplierRule> list_supplier_rules(const storage::SqliteStorage& storage, const std::string& company_id,
                                              const std::optional<std::string>& supplier) {
  // No supplier and a supplier of punctuation only both give an empty key, which lists all rules
  // of the company.
  const std::string key = supplier ? normalize_supplier(*supplier) : std::string();
  std::vector<SupplierRule> rules;
  storage::query(
      *storage.acquire(), kList,
      [&](const storage::Row& row) {
        SupplierRule rule{row.text_at(0).value_or(""), row.text_at(1).value_or(""), integer_value(row, 2),
                          row.text_at(3), row.integer_at(4), row.text_at(5).value_or("")};
        if (key.empty() || related(rule.supplier_pattern, key)) rules.push_back(std::move(rule));
      },
      company_id);
  return rules;
}

void delete_supplier_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                          const std::string& pattern) {
  // The pattern is not normalised here: "Shell" does not find the rule stored as "shell".
  if (pattern.empty()) throw core::DomainError::validation("supplier_pattern required");
  // SQLite counts changed rows per connection, so the statement and changes() must use the same
  // one.
  auto conn = storage.acquire();
  storage::execute(*conn, kDelete, company_id, pattern);
  if (conn->changes() == 0) throw core::DomainError::not_found("OCR rule", pattern);
}

std::string dismiss_supplier_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                                  const std::string& pattern) {
  if (core::is_blank(pattern)) throw core::DomainError::validation("supplier_pattern required");
  // Formatted once, so the value returned is the value stored.
  std::string now = core::format_rfc3339_utc(core::now());
  auto conn = storage.acquire();
  storage::execute(*conn, kDismiss, now, company_id, pattern);
  // Dismissing a dismissed rule still changes its row, so it is not reported as missing.
  if (conn->changes() == 0) throw core::DomainError::not_found("OCR rule", pattern);
  return now;
}

std::optional<RuleSuggestion> supplier_rule_match(const storage::SqliteStorage& storage, const std::string& company_id,
                                                  std::string_view supplier) {
  const std::string key = normalize_supplier(supplier);
  if (key.empty()) return std::nullopt;
  std::optional<RuleSuggestion> match;
  storage::query(
      *storage.acquire(), kActive,
      [&](const storage::Row& row) {
        // The remaining rows are still visited but ignored. Position decides, not the kind of
        // match: for the key "shell", a rule "shell station" used 9 times wins over "shell" used 3
        // times and is proposed as a substring match.
        if (match) return;
        const std::string pattern = row.text_at(0).value_or("");
        if (pattern != key && !related(pattern, key)) return;
        RuleSuggestion s;
        s.account_id = row.text_at(1).value_or("");
        // A rate that does not fit 8 bits is left out; the rest of the rule is still proposed.
        if (auto rate = integer_value(row, 2); rate && *rate >= 0 && *rate <= 255) {
          s.vat_rate = static_cast<std::uint8_t>(*rate);
        }
        s.relation_id = row.text_at(3);
        s.matched_pattern = pattern;
        s.times_used = integer_value(row, 4);
        s.match_kind = pattern == key ? "exact" : "substring";
        if (s.times_used) {
          // An exact match is "high" from 5 uses and "medium" at 4; a substring match stays "low"
          // however often it was used.
          s.confidence = s.match_kind == "substring" ? "low" : *s.times_used >= 5 ? "high" : "medium";
        }
        match = std::move(s);
      },
      company_id);
  return match;
}

}  // namespace brevanto::ocr
