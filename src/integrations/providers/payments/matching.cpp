#include "integrations/providers/payments/matching.h"

#include <charconv>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "ledger/relation_accounts.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

// The booking's own lines through its key: the relation's index would offer every line of
// the company that has a relation.
constexpr std::string_view kInvoiceById =
    "SELECT t.id, (SELECT l.relation_id FROM transaction_lines l INDEXED BY sqlite_autoindex_transaction_lines_1 "
    "WHERE l.company_id = t.company_id "
    "AND l.transaction_id = t.id AND l.relation_id IS NOT NULL ORDER BY l.line_nr LIMIT 1) AS relation_id "
    "FROM transactions t WHERE t.company_id = ?1 AND t.id = ?2";
constexpr std::string_view kRelationExists = "SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2 LIMIT 1";
// The invoice whose invoice or document reference is the token: a debit line on a debtor
// account (?3, a JSON array of them), the oldest booking's first if several; only without one
// the oldest line of any kind. Payments and credit notes carry the invoice's reference too, so
// the first line found is no answer. Two index lookups (one OR would walk all of the company's
// lines).
constexpr std::string_view kLineByReference =
    "SELECT transaction_id, relation_id FROM ("
    "SELECT l.transaction_id, l.relation_id, l.debit_credit, l.account_id, l.tx_date, l.line_nr "
    "FROM transaction_lines l WHERE l.company_id = ?1 AND l.invoice_ref = ?2 "
    "UNION ALL "
    "SELECT l.transaction_id, l.relation_id, l.debit_credit, l.account_id, l.tx_date, l.line_nr "
    "FROM transaction_lines l WHERE l.company_id = ?1 AND l.doc_ref = ?2) "
    "ORDER BY debit_credit = 'Debit' AND account_id IN (SELECT value FROM json_each(?3)) DESC, "
    "tx_date, transaction_id, line_nr LIMIT 1";
// A coarse pre-selection on the amount index (twice the tolerance wide, since REAL rounds);
// the exact decimal comparison decides. The date window uses the bookings' date index. Only
// debit lines on a debtor account (?4, a JSON array of them) can be invoices, and a
// booking that a payment's draft made is a payment, never an invoice.
constexpr std::string_view kAmountCandidates =
    "SELECT t.id, l.relation_id, l.amount, l.account_id, l.invoice_ref, "
    "COALESCE(l.base_amount, l.amount) AS open_amount FROM transaction_lines l "
    "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.company_id = ?1 AND l.debit_credit = 'Debit' AND l.account_id IN (SELECT value FROM json_each(?4)) "
    "AND CAST(l.amount AS REAL) BETWEEN CAST(?3 AS REAL) - 0.01 AND CAST(?3 AS REAL) + 0.01 "
    "AND t.date BETWEEN date(?2, '-14 days') AND date(?2, '+14 days') "
    "AND ABS(julianday(t.date) - julianday(?2)) <= 14 "
    "AND NOT EXISTS (SELECT 1 FROM integration_events e WHERE e.transaction_id = CAST(t.id AS TEXT) "
    "AND e.company_id = t.company_id AND (e.event_type LIKE 'payment.%' OR e.event_type LIKE 'charge.%')) "
    "LIMIT 100";
// The account of the booking's first debit line on a debtor account (?3): the invoice's.
constexpr std::string_view kBookingDebtorAccount =
    "SELECT account_id FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 "
    "AND debit_credit = 'Debit' AND account_id IN (SELECT value FROM json_each(?3)) ORDER BY line_nr LIMIT 1";
// What else was booked on a debtor item: the lines of the same account and relation that carry
// its invoice reference (for an item without one, the number of its booking, as a payment of
// it is referred to). Through the lines of that reference: the account's index would offer
// all of the account's lines.
constexpr std::string_view kItemLines =
    "SELECT debit_credit, COALESCE(base_amount, amount) AS amount FROM transaction_lines INDEXED BY idx_tl_invoice_ref "
    "WHERE company_id = ?1 AND invoice_ref = ?2 AND account_id = ?3 AND relation_id IS ?4";

constexpr std::size_t kMaxCandidates = 10;
const core::Decimal kTolerance = core::Decimal::from_parts(5, 3);  // 0.005

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "+42", "-7", "123": an optional sign and digits, within 64 bits; nothing else.
std::optional<std::int64_t> signed_integer(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !(is_ascii_digit(text.front()) || (text.front() == '-' && text.size() > 1))) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> text_member(const nlohmann::ordered_json* object, const char* name) {
  if (object == nullptr || !object->is_object()) return std::nullopt;
  const auto it = object->find(name);
  if (it == object->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

PaymentMatch found(std::string_view key, std::optional<std::string> detail, std::optional<std::string> transaction,
                   std::optional<std::string> relation, MatchConfidence confidence) {
  return {{{std::string(key), std::move(detail)}}, std::move(transaction), std::move(relation), confidence, {}};
}

// Each step: its result, or nothing to go on with the next. A database failure is nothing.
template <class Step>
std::optional<PaymentMatch> quietly(Step step) {
  try {
    return step();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> relation_of(const storage::Row& row) {
  try {
    return row.opt_text("relation_id");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

core::Decimal amount_of(const storage::Row& row, std::string_view column) {
  const std::optional<std::string> text = row.opt_text(column);
  return text ? core::Decimal::try_parse(core::trim(*text)).value_or(core::Decimal{}) : core::Decimal{};
}

// A debit line on a debtor account, found by its amount and date.
struct DebtorLine {
  std::int64_t booking = 0;
  std::optional<std::string> relation;
  std::string account;
  std::optional<std::string> invoice_ref;  // absent or empty: the item is known by its booking
  core::Decimal amount;                    // in the base currency, as open items count it
};

// What is still owed on the item of a debtor line: the line and the other lines of its item,
// debit minus credit.
core::Decimal open_amount(storage::Connection& conn, const std::string& company_id, const DebtorLine& line) {
  const bool referenced = line.invoice_ref && !line.invoice_ref->empty();
  core::Decimal open = referenced ? core::Decimal{} : line.amount;
  const std::string reference = referenced ? *line.invoice_ref : std::to_string(line.booking);
  storage::query(conn, kItemLines, [&](const storage::Row& row) {
    const core::Decimal amount = amount_of(row, "amount");
    if (row.text("debit_credit") == "Debit") {
      open += amount;
    } else if (row.text("debit_credit") == "Credit") {
      open -= amount;
    }
  }, company_id, reference, line.account, line.relation);
  return open;
}

}  // namespace

std::string_view confidence_text(MatchConfidence confidence) {
  switch (confidence) {
    case MatchConfidence::High: return "high";
    case MatchConfidence::Medium: return "medium";
    case MatchConfidence::Low: return "low";
    case MatchConfidence::None: break;
  }
  return "none";
}

PaymentMatch PaymentMatch::no_match() {
  return found("match.reason.no_match", std::nullopt, std::nullopt, std::nullopt, MatchConfidence::None);
}

namespace {

PaymentMatch match_steps(storage::Connection& conn, const std::string& company_id, const PaymentMatchInput& input,
                         const ledger::RelationAccounts& debtors) {
  if (const auto invoice_text = text_member(input.metadata, "invoice_id")) {
    if (const auto invoice_id = signed_integer(*invoice_text)) {
      auto match = quietly([&]() -> std::optional<PaymentMatch> {
        std::optional<PaymentMatch> result;
        storage::query(conn, kInvoiceById, [&](const storage::Row& row) {
          result = found("match.reason.metadata_invoice_id", invoice_text, std::to_string(row.integer("id")),
                         relation_of(row), MatchConfidence::High);
        }, company_id, *invoice_id);
        return result;
      });
      if (match) return *match;
    }
  }
  if (const auto relation_id = text_member(input.metadata, "relation_id")) {
    auto match = quietly([&]() -> std::optional<PaymentMatch> {
      if (storage::query_int(conn, kRelationExists, company_id, *relation_id) != 1) return std::nullopt;
      return found("match.reason.metadata_relation_id", relation_id, std::nullopt, relation_id, MatchConfidence::High);
    });
    if (match) return *match;
  }
  if (const auto token = extract_invoice_number(input.description)) {
    auto match = quietly([&]() -> std::optional<PaymentMatch> {
      std::optional<PaymentMatch> result;
      storage::query(conn, kLineByReference, [&](const storage::Row& row) {
        result = found("match.reason.invoice_number_in_description", token,
                       std::to_string(row.integer("transaction_id")), relation_of(row), MatchConfidence::High);
      }, company_id, *token, debtors.json());
      return result;
    });
    if (match) return *match;
  }
  if (input.date) {
    const std::string date = input.date->size() > 10 ? input.date->substr(0, 10) : *input.date;
    std::vector<std::pair<std::string, std::optional<std::string>>> candidates;
    std::set<std::pair<std::string, std::optional<std::string>>> seen;
    try {
      std::vector<DebtorLine> lines;
      storage::query(conn, kAmountCandidates, [&](const storage::Row& row) {
        const auto amount = core::Decimal::try_parse(row.text("amount"));
        if (!amount || (*amount - input.amount).abs() >= kTolerance) return;
        lines.push_back({row.integer("id"), relation_of(row), row.text("account_id"), row.opt_text("invoice_ref"),
                         amount_of(row, "open_amount")});
      }, company_id, date, input.amount.to_string(), debtors.json());
      // Only an item still open for at least the payment: a paid invoice is not paid again.
      for (const DebtorLine& line : lines) {
        if (candidates.size() == kMaxCandidates) break;
        if (input.amount - open_amount(conn, company_id, line) >= kTolerance) continue;
        std::pair<std::string, std::optional<std::string>> candidate{std::to_string(line.booking), line.relation};
        if (seen.insert(candidate).second) candidates.push_back(std::move(candidate));
      }
    } catch (const std::exception&) {
      candidates.clear();
    }
    if (candidates.size() == 1) {
      return found("match.reason.amount_and_date", std::nullopt, candidates[0].first, candidates[0].second,
                   MatchConfidence::Medium);
    }
    if (candidates.size() > 1) {
      return found("match.reason.multiple_amount_candidates", std::to_string(candidates.size()), std::nullopt,
                   std::nullopt, MatchConfidence::Low);
    }
  }
  return PaymentMatch::no_match();
}

}  // namespace

PaymentMatch match_payment(const storage::SqliteStorage& storage, const std::string& company_id,
                           const PaymentMatchInput& input) {
  auto conn = storage.acquire();
  ledger::RelationAccounts debtors;
  try {
    const storage::ConnectionScope on_this_connection(storage, *conn);  // never a second one
    debtors = ledger::relation_accounts(storage, company_id, ledger::RelationSide::Debtors);
  } catch (const std::exception&) {
    // no debtor accounts known: no invoice is found by its amount, and none has its account
  }
  PaymentMatch match = match_steps(*conn, company_id, input, debtors);
  if (match.transaction_id) {
    quietly([&]() -> std::optional<PaymentMatch> {
      storage::query(*conn, kBookingDebtorAccount, [&](const storage::Row& row) {
        match.account_id = row.text("account_id");
      }, company_id, *match.transaction_id, debtors.json());
      return std::nullopt;
    });
  }
  return match;
}

std::optional<std::string> extract_invoice_number(std::string_view text) {
  constexpr std::size_t kMaxPrefix = 4;
  constexpr std::size_t kMaxToken = 24;
  constexpr int kMinDigits = 3;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t i = p;
    while (i < text.size() && i - p < kMaxPrefix && is_ascii_letter(text[i])) ++i;
    if (i > p && i < text.size() && (text[i] == '-' || text[i] == '/' || text[i] == '_')) ++i;
    if (i >= text.size()) return std::nullopt;
    std::size_t j = i;
    int digits = 0;
    while (j < text.size() && (is_ascii_digit(text[j]) || text[j] == '-' || text[j] == '/')) {
      if (is_ascii_digit(text[j])) ++digits;
      ++j;
    }
    if (j > i && j - p <= kMaxToken && digits >= kMinDigits) return std::string(text.substr(p, j - p));
    p = std::max(p + 1, j);
  }
  return std::nullopt;
}

std::string serialize_match_reasons(const std::vector<MatchReason>& reasons) { return json::to_json(reasons); }

storage::NamedStatements payment_matching_statements() {
  return {{"kInvoiceById", kInvoiceById},
          {"kLineByReference", kLineByReference},
          {"kAmountCandidates", kAmountCandidates},
          {"kItemLines", kItemLines}};
}

}  // namespace brevanto::integrations::providers
