#pragma once
// Learned supplier rules: the booking (account, VAT rate, relation) a user chose for a
// supplier, keyed on the supplier text normalised, so that the next receipt of that supplier
// can propose the same. Each write is one statement; failures are DomainError::Storage.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::ocr {

// ASCII letters lower-cased, other letters and digits kept, everything else a word break; the
// words joined by single spaces. May be empty.
std::string normalize_supplier(std::string_view supplier);

struct SupplierRule {
  std::string supplier_pattern;
  std::string account_id;
  std::optional<std::int64_t> vat_rate;
  std::optional<std::string> relation_id;
  std::int64_t times_used = 0;
  std::string last_used_at;  // as stored: "YYYY-MM-DD HH:MM:SS" (UTC)
};

struct LearnedRule {
  std::string supplier;
  std::string account_id;  // stored as sent
  std::optional<std::uint8_t> vat_rate;
  std::optional<std::string> relation_id;
};

// Inserts the rule, or replaces account, VAT rate and relation of the pattern's rule and counts
// one more use (a dismissal stays). The stored pattern. Validation "supplier + account_id
// required" for an empty pattern or a blank account.
std::string learn_supplier_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                                const LearnedRule& rule);

// Most learned first, among equals most recently learned; dismissed rules too. A supplier whose
// pattern is not empty keeps the rules whose pattern contains it or is contained in it.
std::vector<SupplierRule> list_supplier_rules(const storage::SqliteStorage& storage, const std::string& company_id,
                                              const std::optional<std::string>& supplier);

// The pattern exactly as given. Validation "supplier_pattern required" when empty; NotFound
// "OCR rule" when the company has no such rule.
void delete_supplier_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                          const std::string& pattern);

// Sets dismissed_at to now (RFC 3339 UTC) and returns it; again on a dismissed rule. Validation
// "supplier_pattern required" when blank; NotFound "OCR rule" when there is no such rule.
std::string dismiss_supplier_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                                  const std::string& pattern);

// The active rule that an extraction proposes for a guessed supplier.
struct RuleSuggestion {
  std::string account_id;
  std::optional<std::uint8_t> vat_rate;
  std::optional<std::string> relation_id;
  std::string matched_pattern;
  std::optional<std::int64_t> times_used;
  std::string match_kind;                 // "exact" or "substring"
  std::optional<std::string> confidence;  // "high", "medium" or "low"
};

// The first active rule, most learned first, whose pattern equals the supplier's key, contains
// it or is contained in it; nothing for an empty key.
std::optional<RuleSuggestion> supplier_rule_match(const storage::SqliteStorage& storage, const std::string& company_id,
                                                  std::string_view supplier);

}  // namespace brevanto::ocr
