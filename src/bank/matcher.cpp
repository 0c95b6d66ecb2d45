/*
 * Turns prepared rules, relations, templates and open items into proposals on bank entries: an
 * account, a relation, an invoice and a confidence. MatchInputs does the costly work up front,
 * compiling patterns and lower-casing names, and both passes then only read it. The first pass
 * runs rules, account number, name, templates and the suspense account in that order, each step
 * seeing what earlier ones wrote into the entry. The second pass needs the relation and the
 * proposed_by_default flag left by the first, so it must run after it, with the open items already
 * added.
 */
#include "bank/matcher.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>

#include "core/unicode.h"

namespace brevanto::bank {
namespace {

// "%" is any run of characters (none included); pattern and text are lower-cased already.
bool like_matches(std::string_view pattern, std::string_view text) {
  if (pattern.find('%') == std::string_view::npos) return text == pattern;
  // Split at each "%", so "jan%bv" gives "jan" and "bv", and "%shop%" gives "", "shop" and "". At
  // least one "%" is present here, so the first and last parts are distinct; an empty one leaves
  // that end of the text open.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = pattern.find('%', start);
    parts.push_back(pattern.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::size_t pos = 0;
  if (!parts.front().empty()) {
    if (!text.starts_with(parts.front())) return false;
    pos = parts.front().size();
  }
  // Middle parts must occur in order. Taking the leftmost hit leaves the most text for the parts
  // after it, so no backtracking is needed.
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const std::size_t found = text.find(parts[i], pos);
    if (found == std::string_view::npos) return false;
    pos = found + parts[i].size();
  }
  // The tail is sought only behind what is already used, so parts cannot overlap: "ab%b" fails on
  // "ab" but holds on "abb".
  return parts.back().empty() || text.substr(pos).ends_with(parts.back());
}

std::unique_ptr<re2::RE2> compile_rule_regex(std::string_view pattern) {
  // The limit counts the bytes of the pattern alone, without the "(?i)" prefix, and is tested
  // before any compiling. Too long and malformed both come back as null.
  if (pattern.size() > kMaxRegexPatternBytes) return nullptr;
  re2::RE2::Options options;
  options.set_log_errors(false);  // a user's bad pattern is no server fault
  auto expression = std::make_unique<re2::RE2>("(?i)" + std::string(pattern), options);
  if (!expression->ok()) return nullptr;
  return expression;
}

// An absent pattern becomes nullopt, which pattern_holds lets pass. That differs from a present
// pattern that does not compile, which stays as an object and holds for nothing.
std::optional<CompiledPattern> compiled(const std::string& mode, const OptText& pattern) {
  if (!pattern) return std::nullopt;
  return CompiledPattern(mode, *pattern);
}

// Both bounds are inclusive and a missing one leaves its side open: with a minimum of 10 and no
// maximum, 10.00 holds and 9.99 does not.
bool within_bounds(const BankMatchRule& rule, const core::Decimal& amount) {
  return (!rule.amount_min || amount >= *rule.amount_min) && (!rule.amount_max || amount <= *rule.amount_max);
}

// The three texts of a line as the rule patterns see them, plain and lower-cased.
struct LineTexts {
  explicit LineTexts(const BankEntry& entry)
      : iban(entry.counterparty_iban.value_or("")),
        name(entry.counterparty_name.value_or("")),
        lowered_iban(core::to_lower(iban)),
        lowered_name(core::to_lower(name)),
        lowered_description(core::to_lower(entry.description)) {}
  // The declaration order matters: members are initialised in it, and the lowered texts are made
  // from iban and name, which must therefore come first.
  std::string iban, name, lowered_iban, lowered_name, lowered_description;
};

bool pattern_holds(const std::optional<CompiledPattern>& pattern, std::string_view text, std::string_view lowered) {
  return !pattern || pattern->matches(text, lowered);
}

// All conditions must hold together. A counterparty field the line lacks is tested as empty text,
// so a pattern such as "%" still holds for it.
bool rule_holds(const MatchInputs::Rule& prepared, const BankEntry& entry, const LineTexts& texts,
                std::string_view direction) {
  const BankMatchRule& rule = prepared.rule;
  return (rule.direction == "any" || rule.direction == direction) &&
         pattern_holds(prepared.iban, texts.iban, texts.lowered_iban) &&
         pattern_holds(prepared.name, texts.name, texts.lowered_name) &&
         pattern_holds(prepared.description, entry.description, texts.lowered_description) &&
         within_bounds(rule, entry.amount.abs());
}

// The first relation whose name contains the counterparty name or lies within it. An empty
// text on either side would "contain" everything, so it never counts as a match.
std::optional<std::size_t> relation_by_name(const MatchInputs& inputs, std::string_view lowered_name) {
  if (lowered_name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < inputs.relations.size(); ++i) {
    const std::string& candidate = inputs.lowered_names[i];
    if (candidate.empty()) continue;
    // Works both ways: "jansen" finds the relation "jansen bv", and "jansen bv utrecht" finds it
    // too. The lowest index wins, so the order of the relations decides between several
    // candidates.
    if (candidate.find(lowered_name) != std::string::npos || lowered_name.find(candidate) != std::string_view::npos) {
      return i;
    }
  }
  return std::nullopt;
}

bool template_fits(const TemplatePattern& pattern, const std::optional<std::string>& lowered_contains,
                   const BankEntry& entry, const std::optional<std::string>& lowered_name) {
  // Compares the optionals as they stand, without changing case or blanks; a line without an IBAN
  // is unequal to a template that asks for one.
  if (pattern.match_iban && entry.counterparty_iban != pattern.match_iban) return false;
  if (!lowered_contains) return true;
  return lowered_name && lowered_name->find(*lowered_contains) != std::string::npos;
}

// The invoice and booking are recorded whichever way the money went, but the account moves only
// when the direction settles the item. A credit line on the suspense account takes the account of
// an item paid by Credit; a debit line keeps the suspense account. Clearing the flag marks the
// account as no longer a default.
void propose_item(BankEntry& entry, const OpenItem& item, std::string reason, float confidence) {
  entry.matched_invoice_ref = item.invoice_ref;
  entry.matched_transaction_id = item.transaction_id;
  entry.match_open_item_reason = std::move(reason);
  entry.match_confidence = std::max(entry.match_confidence, confidence);
  if (entry.proposed_by_default && entry.credit_debit == item.paid_by) {
    entry.matched_account_id = item.account_id;
    entry.proposed_by_default = false;
  }
}

bool within_a_cent(const core::Decimal& a, const core::Decimal& b) {
  static const core::Decimal kCent = core::Decimal::from_parts(1, 2);
  const auto difference = core::Decimal::checked_add(a, -b);
  // Strictly less than a cent: 100.00 and 100.005 agree, 100.00 and 100.01 do not. A difference
  // that cannot be computed counts as no match.
  return difference && difference->abs() < kCent;
}

}  // namespace

CompiledPattern::CompiledPattern(std::string_view mode, std::string_view pattern)
    : empty_(pattern.empty()), regex_(mode == "regex") {
  if (empty_) return;
  if (regex_) {
    expression_ = compile_rule_regex(pattern);
  } else {
    lowered_ = core::to_lower(pattern);
  }
}

// The destructor and moves are defined here because the header only forward-declares re2::RE2, and
// unique_ptr needs the complete type to delete it.
CompiledPattern::~CompiledPattern() = default;
CompiledPattern::CompiledPattern(CompiledPattern&&) noexcept = default;
CompiledPattern& CompiledPattern::operator=(CompiledPattern&&) noexcept = default;

bool CompiledPattern::matches(std::string_view text, std::string_view lowered_text) const {
  if (empty_) return true;
  // Regex mode searches the text as it stands, since the expression itself ignores case; a null
  // expression matches nothing.
  if (regex_) return expression_ && re2::RE2::PartialMatch(text, *expression_);
  return like_matches(lowered_, lowered_text);
}

bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view text) {
  return CompiledPattern(mode, pattern).matches(text, core::to_lower(text));
}

bool is_valid_rule_regex(std::string_view pattern) { return compile_rule_regex(pattern) != nullptr; }

float rule_confidence(std::string_view text) {
  // std::from_chars takes no leading plus, so it is dropped first: "+0.8" reads as 0.8. The whole
  // text must be consumed, so "0.8x" gives 0.95.
  if (text.starts_with('+')) text.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0.95f;
  return value;
}

MatchInputs::MatchInputs(std::vector<BankMatchRule> rule_list, std::vector<MatchRelation> relation_list,
                         std::vector<TemplatePattern> pattern_list, OptText suspense)
    : relations(std::move(relation_list)), patterns(std::move(pattern_list)), suspense_account(std::move(suspense)) {
  for (BankMatchRule& rule : rule_list) {
    Rule prepared{std::move(rule), std::nullopt, std::nullopt, std::nullopt};
    // Refers to the rule inside prepared, because the loop's own rule has been moved from by now.
    const std::string& mode = prepared.rule.match_mode;
    prepared.iban = compiled(mode, prepared.rule.counterparty_iban_pattern);
    prepared.name = compiled(mode, prepared.rule.counterparty_name_pattern);
    prepared.description = compiled(mode, prepared.rule.description_pattern);
    rules.push_back(std::move(prepared));
  }
  for (std::size_t i = 0; i < relations.size(); ++i) {
    lowered_names.push_back(core::to_lower(relations[i].name));
    // try_emplace keeps an existing entry, so a number shared by two relations stays with the
    // earlier one. The stored index ties this map to relations, which must not be reordered
    // afterwards.
    for (const std::string& number : relations[i].account_numbers) relation_by_account.try_emplace(number, i);
  }
  for (const TemplatePattern& pattern : patterns) {
    lowered_name_contains.push_back(pattern.match_name_contains ? std::optional(core::to_lower(*pattern.match_name_contains))
                                                                : std::nullopt);
  }
}

void MatchInputs::add_open_items(std::vector<OpenItem> open_items) {
  for (OpenItem& item : open_items) {
    // Lower-cased before the item is moved into the list on the next line. Repeated calls append
    // to a relation's items.
    std::string lowered = core::to_lower(item.invoice_ref);
    items_by_relation[item.relation_id].push_back({std::move(item), std::move(lowered)});
  }
}

void match_bank_lines(std::vector<BankEntry>& entries, const MatchInputs& inputs) {
  // Statements repeat their counterparties: the name step's scan is done once per name.
  std::unordered_map<std::string, std::optional<std::size_t>> by_name;
  for (BankEntry& entry : entries) {
    const bool debit = entry.credit_debit == CreditDebit::Debit;
    const LineTexts texts(entry);
    for (const MatchInputs::Rule& prepared : inputs.rules) {
      if (!rule_holds(prepared, entry, texts, debit ? "debit" : "credit")) continue;
      entry.matched_account_id = prepared.rule.target_account_id;
      if (prepared.rule.target_relation_id) entry.matched_relation_id = prepared.rule.target_relation_id;
      entry.match_confidence = prepared.rule.confidence;
      break;
    }
    if (entry.counterparty_iban) {
      const auto found = inputs.relation_by_account.find(*entry.counterparty_iban);
      if (found != inputs.relation_by_account.end()) {
        // An account number outranks the relation a rule named and replaces it. The confidence
        // only rises: 0.95 from a rule stays, 0.5 becomes 0.9.
        entry.matched_relation_id = inputs.relations[found->second].id;
        entry.match_confidence = std::max(entry.match_confidence, 0.9f);
      }
    }
    const std::optional<std::string> lowered_name =
        entry.counterparty_name ? std::optional(texts.lowered_name) : std::nullopt;
    if (!entry.matched_relation_id && lowered_name) {
      // A failed search is remembered as well, as an empty optional, so an unknown name is not
      // scanned for again on later lines.
      auto [memo, fresh] = by_name.try_emplace(*lowered_name);
      if (fresh) memo->second = relation_by_name(inputs, *lowered_name);
      if (memo->second) {
        entry.matched_relation_id = inputs.relations[*memo->second].id;
        entry.match_confidence = 0.6f;
      }
    }
    for (std::size_t i = 0; i < inputs.patterns.size(); ++i) {
      const TemplatePattern& pattern = inputs.patterns[i];
      if (!template_fits(pattern, inputs.lowered_name_contains[i], entry, lowered_name)) continue;
      // The template's account also replaces one set by a rule, whereas its relation only fills a
      // gap.
      entry.matched_account_id = pattern.account_id;
      if (!entry.matched_relation_id && pattern.relation_id) entry.matched_relation_id = pattern.relation_id;
      entry.match_confidence = std::max(entry.match_confidence, 0.7f);
      break;
    }
    if (!entry.matched_account_id) {
      entry.matched_account_id = inputs.suspense_account;
      // Set even when there is no suspense account, so that match_open_invoices may still supply
      // the account of the item.
      entry.proposed_by_default = true;
      entry.match_confidence = std::max(entry.match_confidence, 0.1f);
    }
  }
}

void match_open_invoices(std::vector<BankEntry>& entries, const MatchInputs& inputs) {
  for (BankEntry& entry : entries) {
    if (!entry.matched_relation_id) continue;
    const auto found = inputs.items_by_relation.find(*entry.matched_relation_id);
    if (found == inputs.items_by_relation.end()) continue;
    const std::vector<MatchInputs::Item>& candidates = found->second;

    const std::string description = core::to_lower(entry.description);
    const MatchInputs::Item* by_reference = nullptr;
    std::size_t references = 0;
    for (const MatchInputs::Item& candidate : candidates) {
      if (description.find(candidate.lowered_ref) == std::string::npos) continue;
      by_reference = &candidate;
      ++references;
    }
    // Only a single hit is conclusive. With none or several, the amount decides among all of the
    // relation's items, not just those named in the description.
    if (references == 1) {
      propose_item(entry, by_reference->item, "Factuur " + by_reference->item.invoice_ref + " in omschrijving", 0.95f);
      continue;
    }

    const core::Decimal amount = entry.amount.abs();
    const MatchInputs::Item* by_amount = nullptr;
    std::size_t amounts = 0;
    for (const MatchInputs::Item& candidate : candidates) {
      if (!within_a_cent(candidate.item.open_amount, amount)) continue;
      by_amount = &candidate;
      ++amounts;
    }
    if (amounts == 1) {
      propose_item(entry, by_amount->item, "Exacte bedrag-match op factuur " + by_amount->item.invoice_ref, 0.85f);
    } else if (amounts > 1) {
      // Only the reason is written here; account, invoice and confidence stay as the first pass
      // left them.
      entry.match_open_item_reason =
          "Meerdere openstaande posten met bedrag " + amount.to_string() + " \u2014 handmatig kiezen";
    }
  }
}

}  // namespace brevanto::bank
