/*
 * Searches the booking's lowercased description for two word lists and looks up the descriptions
 * of the accounts on its lines. A private word in the description gives one Critical warning, and
 * each account named private adds its own Info warning. The category list is tried only when the
 * description held no private word. A failed account read costs just the account warnings, since
 * read_rows then returns nothing.
 */
#include "checks/checks/private_account.h"

#include <array>

#include "checks/checks/history.h"
#include "core/unicode.h"
#include "json/writer.h"

namespace brevanto::checks {
namespace {

// Entries must be lower case, as they are compared with lowered text; the accented and plain
// spellings are separate because the search compares bytes.
constexpr std::array<std::string_view, 4> kPrivateWords = {"privé", "prive", "personal", "private"};

// Matched in this order; the first one found in the description wins.
constexpr std::array<std::string_view, 15> kCategoryKeywords = {
    "boodschappen", "supermarkt", "albert heijn", "jumbo",       "lidl",       "aldi",       "kleding", "schoenen",
    "h&m",          "zara",       "vakantie",     "hotel",       "booking.com", "restaurant", "diner"};

// The account ids are bound as one JSON array, however many lines the booking has.
constexpr std::string_view kAccounts =
    "SELECT id, description FROM ledger_accounts WHERE company_id = ?1 AND id IN (SELECT value FROM json_each(?2))";

// List order decides, not position in the text: "restaurant in hotel" gives "hotel". The returned
// view points into the list, so the list must outlive it.
template <std::size_t N>
std::optional<std::string_view> first_contained(const std::array<std::string_view, N>& words,
                                                std::string_view lowered) {
  for (std::string_view word : words) {
    if (lowered.find(word) != std::string_view::npos) return word;
  }
  return std::nullopt;
}

// An account used on several lines is repeated here, yet IN still yields its row once, so it warns
// once.
std::string account_id_list(const core::Transaction& tx) {
  json::Writer w;
  w.begin_array();
  for (const core::TransactionLine& line : tx.lines) w.string(line.account_id);
  w.end_array();
  return w.take();
}

struct Account {
  std::string id;
  std::string description;
};

}  // namespace

std::vector<Warning> PrivateAccountCheck::run(const CheckContext& context) const {
  std::vector<Warning> warnings;
  const std::string description = core::to_lower(context.transaction.description);

  const auto keyword = first_contained(kPrivateWords, description);
  if (keyword) {
    warnings.push_back({std::string(name()), Severity::Critical, "check.private_account.explicit",
                        {{"keyword", std::string(*keyword)}}});
  }

  if (!context.transaction.lines.empty()) {
    const auto accounts = read_rows<Account>(
        context.storage, kAccounts,
        [](const storage::Row& row) -> std::optional<Account> {
          // A NULL description becomes empty text, which contains none of the words and so gives
          // no warning.
          return Account{row.text_at(0).value_or(""), row.text_at(1).value_or("")};
        },
        context.company_id, account_id_list(context.transaction));
    for (const Account& account : accounts) {
      if (!first_contained(kPrivateWords, core::to_lower(account.description))) continue;
      warnings.push_back({std::string(name()), Severity::Info, "check.private_account.account_named_private",
                          {{"account_id", account.id}, {"account_description", account.description}}});
    }
  }

  // A booking that says outright it is private needs no guess from its wording.
  if (!keyword) {
    if (const auto category = first_contained(kCategoryKeywords, description)) {
      warnings.push_back({std::string(name()), Severity::Warning, "check.private_account.suspicious_category",
                          {{"category", std::string(*category)}}});
    }
  }
  return warnings;
}

}  // namespace brevanto::checks
