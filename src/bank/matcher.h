#pragma once
// Proposals for read bank lines: a counter account, a relation and the open invoice a payment
// settles. Two passes over one statement's entries, in this order:
//
//   const MatchInputs inputs(rules, relations, patterns, items, suspense_account);
//   match_bank_lines(statement.entries, inputs);
//   match_open_invoices(statement.entries, inputs);
//
// The inputs are prepared once per upload (lower-cased names, compiled expressions, lookups by
// account number and relation), so both passes stay linear in the entries. Nothing here fails:
// a pattern that does not compile or a bound that does not read leaves a field unset.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bank/model.h"
#include "core/decimal.h"

namespace re2 {
class RE2;
}

namespace brevanto::bank {

// Longest pattern a rule may hold in mode "regex"; a longer one is refused when the rule is
// saved and matches nothing when it is applied.
inline constexpr std::size_t kMaxRegexPatternBytes = 1000;

// One enabled rule as the matcher reads it.
struct BankMatchRule {
  std::string id;
  std::string name;
  std::int64_t priority = 100;
  OptText counterparty_iban_pattern;
  OptText counterparty_name_pattern;
  OptText description_pattern;
  std::optional<core::Decimal> amount_min;  // a stored text that is no decimal is no bound
  std::optional<core::Decimal> amount_max;
  std::string direction = "any";  // "any", "credit" (money in) or "debit" (money out)
  std::string target_account_id;
  OptText target_relation_id;
  float confidence = 0.95f;  // 0.95 when the stored text is no number
  std::string match_mode = "like";
};

// A stored confidence text as the matcher reads it: a 32-bit number, else 0.95.
float rule_confidence(std::string_view text);

// A relation with the account numbers of its bank accounts, exactly as stored.
struct MatchRelation {
  std::string id;
  std::string name;
  std::vector<std::string> account_numbers;
};

// A booking template that recognises bank lines by counterparty.
struct TemplatePattern {
  std::string account_id;
  OptText match_iban;
  OptText match_name_contains;
  OptText relation_id;
};

// An invoice of a relation with money still open: the lines of one relation, invoice
// reference and debtor or creditor account that do not net to zero.
struct OpenItem {
  std::string relation_id;
  std::string invoice_ref;
  core::Decimal open_amount;  // never negative
  std::string account_id;
  std::int64_t transaction_id = 0;  // the first booking on the side that is open: the invoice
  // The bank line that pays it: money in (Credit) for an item whose debits exceed its credits
  // (a customer's invoice), money out (Debit) for the other way round (a supplier's).
  CreditDebit paid_by = CreditDebit::Credit;
};

// pattern_matches over a mode and pattern prepared once: "like" patterns lower-cased, regex
// patterns compiled (none when they do not compile or are too long).
class CompiledPattern {
 public:
  CompiledPattern(std::string_view mode, std::string_view pattern);
  ~CompiledPattern();
  CompiledPattern(CompiledPattern&&) noexcept;
  CompiledPattern& operator=(CompiledPattern&&) noexcept;

  // text as it stands and lower-cased (core::to_lower), so a line is lower-cased once.
  bool matches(std::string_view text, std::string_view lowered_text) const;

 private:
  bool empty_ = true;
  bool regex_ = false;
  std::string lowered_;  // like mode
  std::unique_ptr<re2::RE2> expression_;
};

// An empty pattern holds. Mode "regex": "(?i)" + pattern is found anywhere in the text (a
// pattern that does not compile holds for nothing). Any other mode: pattern and text in
// lower case (full Unicode), "%" any run of characters, no other wildcard; without "%" the
// pattern must equal the whole text.
bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view text);

// The pattern compiles in the syntax that mode "regex" uses (and is not too long).
bool is_valid_rule_regex(std::string_view pattern);

// Everything the passes read, prepared once per upload.
struct MatchInputs {
  struct Rule {
    BankMatchRule rule;
    std::optional<CompiledPattern> iban, name, description;  // present patterns only
  };
  struct Item {
    OpenItem item;
    std::string lowered_ref;
  };

  MatchInputs(std::vector<BankMatchRule> rules, std::vector<MatchRelation> relations,
              std::vector<TemplatePattern> patterns, OptText suspense_account);
  // The open items that match_open_invoices proposes from, by relation.
  void add_open_items(std::vector<OpenItem> open_items);

  std::vector<Rule> rules;  // in trial order
  std::vector<MatchRelation> relations;
  std::vector<std::string> lowered_names;  // of relations, same order
  std::unordered_map<std::string, std::size_t> relation_by_account;  // the first relation with the number
  std::vector<TemplatePattern> patterns;
  std::vector<std::optional<std::string>> lowered_name_contains;  // of patterns, same order
  std::unordered_map<std::string, std::vector<Item>> items_by_relation;
  // Where a line goes that nothing matches: money whose purpose is unknown waits there, where
  // it is neither taxed nor counted as result; none: the line waits without an account.
  OptText suspense_account;
};

// Sets every entry's account (at worst the default account of its direction), and may set its
// relation; sets the confidence. Steps per entry: the first rule whose conditions all hold;
// the first relation with the counterparty IBAN as an account number (confidence at least
// 0.9); without a relation yet, the first relation whose lower-cased name contains the
// counterparty name or is contained in it (confidence 0.6); the first template whose IBAN and
// name fit (its account; confidence at least 0.7); the suspense account, or no account at all
// (at least 0.1).
// An empty counterparty name, or a relation with an empty name, never matches by name.
void match_bank_lines(std::vector<BankEntry>& entries, const MatchInputs& inputs);

// For entries with a relation: the one open item of that relation whose invoice number is in
// the description (confidence at least 0.95), else the one whose open amount is within 0.01
// of the line's (at least 0.85); several of equal amount only give a reason to choose by hand.
// A matched item is named by its invoice number and booking; when the line pays it and its
// account is the suspense account (or none), the proposal moves to the item's own account, so
// that the line booked as proposed settles the item (a rule's or template's account stays).
void match_open_invoices(std::vector<BankEntry>& entries, const MatchInputs& inputs);

}  // namespace brevanto::bank
