#include "audit_files/setup.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "annual_report/mapping_rules.h"
#include "core/unicode.h"
#include "ledger/account_settings.h"
#include "ledger/journals.h"
#include "ledger/relation_accounts.h"
#include "ledger/store.h"
#include "vat/code_accounts.h"
#include "vat/ob_mapping.h"
#include "vat/store.h"

namespace brevanto::audit_files {
namespace {

using core::DebitCredit;
using core::Decimal;

// An amount as the books keep it: never negative, a negative one on the other side.
std::pair<Decimal, DebitCredit> booked(const Decimal& amount, DebitCredit side) {
  if (!amount.is_negative()) return {amount, side};
  return {amount.abs(), side == DebitCredit::Debit ? DebitCredit::Credit : DebitCredit::Debit};
}

template <class Key>
std::int64_t count_of(const std::map<Key, std::int64_t>& counts, const Key& key) {
  const auto found = counts.find(key);
  return found == counts.end() ? std::int64_t{0} : found->second;
}

template <class Key>
std::optional<Key> most_counted(const std::map<Key, std::int64_t>& counts) {
  std::optional<Key> best;
  std::int64_t most = 0;
  for (const auto& [key, count] : counts) {
    if (count > most) best = key, most = count;
  }
  return best;
}

const FileFacts::VatUse* use_of(const FileFacts& facts, const std::string& code) {
  const auto found = facts.vat_uses().find(code);
  return found == facts.vat_uses().end() ? nullptr : &found->second;
}

// Most of the code's VAT amounts stand on the side of VAT to pay.
bool is_sales_code(const FileFacts::VatUse& use) {
  return count_of(use.sides, DebitCredit::Credit) >= count_of(use.sides, DebitCredit::Debit);
}

bool is_balance_account(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  const std::optional<core::LedgerAccount> account = ledger::get_account(storage, company_id, id);
  return account && account->account_type == core::AccountType::Balance;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  const std::string lowered = core::to_lower(text);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
}

// What the group the file files an account under says it is in the balance sheet: its RGS
// code (or lead reference), else its lead, as the annual report reads them.
std::optional<std::string_view> lead_label(const AuditAccount& a) {
  for (const OptText* code : {&a.rgs_code, &a.lead_reference}) {
    if (!*code) continue;
    if (const auto label = annual_report::rgs_section_label(**code)) return label;
  }
  if (a.lead_code) {
    if (const auto label = annual_report::lead_code_section_label(*a.lead_code, true)) return label;
  }
  if (a.lead_description) return annual_report::word_section_label(*a.lead_description, true);
  return std::nullopt;
}

// The same, else what the account's own description says.
std::optional<std::string_view> balance_label(const AuditAccount& a) {
  if (const auto label = lead_label(a)) return label;
  return annual_report::word_section_label(a.description, true);
}

// The side of relations a section of the balance sheet holds, if it holds one.
std::optional<ledger::RelationSide> relation_side(std::optional<std::string_view> label) {
  if (label == annual_report::relations_section_label(annual_report::BalanceSide::Assets)) {
    return ledger::RelationSide::Debtors;
  }
  if (label == annual_report::relations_section_label(annual_report::BalanceSide::Liabilities)) {
    return ledger::RelationSide::Creditors;
  }
  return std::nullopt;
}

// Of the private equity accounts, the one for drawings: where the descriptions tell drawings
// ("opnamen") from deposits ("stortingen"), the drawings'; else the only one.
const AuditAccount* drawings_account(const std::vector<const AuditAccount*>& privates) {
  std::vector<const AuditAccount*> drawings;
  std::vector<const AuditAccount*> others;
  for (const AuditAccount* a : privates) {
    if (contains_any(a->description, {"opname", "onttrekking"})) {
      drawings.push_back(a);
    } else if (!contains_any(a->description, {"storting"})) {
      others.push_back(a);
    }
  }
  if (drawings.size() == 1) return drawings.front();
  return drawings.empty() && others.size() == 1 ? others.front() : nullptr;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

const AuditRelation* relation_of(const AuditFileData& file, const std::string& id) {
  const auto found =
      std::find_if(file.relations.begin(), file.relations.end(), [&](const AuditRelation& r) { return r.id == id; });
  return found == file.relations.end() ? nullptr : &*found;
}

// The relation the account is kept for: its custSupID is the account's number and its name
// is in the account's description (a number alone may be a coincidence).
const AuditRelation* owner_of(const AuditFileData& file, const AuditAccount& a) {
  const AuditRelation* r = relation_of(file, a.id);
  if (r == nullptr || core::trim(r->name).empty()) return nullptr;
  return core::to_lower(a.description).find(core::to_lower(core::trim(r->name))) == std::string::npos ? nullptr : r;
}

class Setup {
 public:
  Setup(const storage::SqliteStorage& storage, storage::DbTransaction& db, const std::string& company_id,
        const AuditFileData& file, const FileFacts& facts)
      : storage_(storage), db_(db), company_(company_id), file_(file), facts_(facts) {}

  void run() {
    debtors_and_creditors();
    journals();
    equity();
    suspense();
    vat_input();
    vat_return_boxes();
  }

 private:
  void settle_account(std::string_view key, const std::string& account) {
    ledger::settle_setting(storage_, db_.conn(), company_, key, ledger::account_setting_fallback(key), account,
                           has_account_);
  }

  // Each balance account of the file and of its relations' lines (VAT accounts left out) is a
  // debtor or a creditor account by the first that tells: its lead ("DEB", "Totaal
  // Debiteuren"); the relation it is the own account of; most of the relations' lines it holds
  // (their custSupTp, else their journal's type); its own description ("Crediteuren"), unless
  // its lead files it elsewhere ("Totaal Overige vorderingen").
  void debtors_and_creditors() {
    std::map<std::string, std::int64_t> customers;
    std::map<std::string, std::int64_t> suppliers;
    for (const auto& [key, count] : facts_.relation_lines()) {
      const auto& [account, relation, journal] = key;
      const AuditRelation* r = relation_of(file_, relation);
      const std::string kind = r != nullptr ? r->kind.value_or("") : "";
      const AuditJournal* j = journal_of(journal);
      const bool sales = j != nullptr && j->journal_type == core::JournalType::Sales;
      const bool purchase = j != nullptr && j->journal_type == core::JournalType::Purchase;
      if (kind == "C" || (kind != "S" && sales)) customers[account] += count;
      if (kind == "S" || (kind != "C" && purchase)) suppliers[account] += count;
    }
    std::map<std::string, const AuditAccount*> accounts;  // in byte order
    for (const AuditAccount& a : file_.accounts) accounts[a.id] = &a;
    for (const auto& [key, count] : facts_.relation_lines()) accounts.try_emplace(std::get<0>(key), nullptr);
    for (const core::VatCode& code : vat::list_codes(storage_, company_)) {
      for (const auto* account : {&code.to_pay_account_id, &code.to_claim_account_id}) {
        if (*account) accounts.erase(**account);
      }
    }
    const auto side_of = [&](const std::string& id, const AuditAccount* a) -> std::optional<ledger::RelationSide> {
      if (a != nullptr) {
        if (const auto side = relation_side(lead_label(*a))) return side;
        if (const AuditRelation* r = owner_of(file_, *a)) {
          if (r->kind == "C") return ledger::RelationSide::Debtors;
          if (r->kind == "S") return ledger::RelationSide::Creditors;
        }
      }
      const std::int64_t sold = count_of(customers, id);
      const std::int64_t bought = count_of(suppliers, id);
      if (sold != bought) return sold > bought ? ledger::RelationSide::Debtors : ledger::RelationSide::Creditors;
      // A lead that files the account elsewhere (other receivables, a provision) decides before
      // what its own description says ("Dubieuze debiteuren").
      if (a == nullptr || lead_label(*a)) return std::nullopt;
      return relation_side(annual_report::word_section_label(a->description, true));
    };
    std::map<ledger::RelationSide, std::vector<std::string>> sides;
    std::vector<std::string> totals;  // the creditor accounts that are no relation's own
    std::vector<std::string> led_totals;  // those of them whose lead says creditors
    for (const auto& [id, a] : accounts) {
      if (!is_balance_account(storage_, company_, id)) continue;
      const auto side = side_of(id, a);
      if (!side) continue;
      sides[*side].push_back(id);
      if (side == ledger::RelationSide::Creditors && (a == nullptr || owner_of(file_, *a) == nullptr)) {
        totals.push_back(id);
        if (a != nullptr && relation_side(lead_label(*a)) == side) led_totals.push_back(id);
      }
    }
    for (const auto& [side, ids] : sides) {
      // A pattern in force fits when it takes in every one of them.
      const auto covers = [&](const std::string& patterns) {
        const std::vector<std::string> matching = ledger::accounts_matching(storage_, company_, patterns);
        return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
          return std::binary_search(matching.begin(), matching.end(), id);
        });
      };
      ledger::settle_setting(storage_, db_.conn(), company_, ledger::relation_account_setting(side),
                             ledger::relation_account_default(side), joined(ids), covers);
    }
    // The creditors' one totals account beside the relations' own (of several, the one whose
    // lead says so), else the creditor account most of the supplier lines book on.
    std::map<std::string, std::int64_t> used;
    for (const std::string& id : sides[ledger::RelationSide::Creditors]) used[id] = count_of(suppliers, id);
    if (totals.size() == 1) {
      settle_account("default_creditor_account", totals.front());
    } else if (led_totals.size() == 1) {
      settle_account("default_creditor_account", led_totals.front());
    } else if (const auto most_used = most_counted(used)) {
      settle_account("default_creditor_account", *most_used);
    }
  }

  const AuditJournal* journal_of(const std::string& id) const {
    const auto found = std::find_if(file_.journals.begin(), file_.journals.end(),
                                    [&](const AuditJournal& j) { return j.id == id; });
    return found == file_.journals.end() ? nullptr : &*found;
  }

  // Per type, the file's journal of that type with the most transactions.
  void journals() {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes = {{
        {"S", "sales_journal"}, {"P", "purchase_journal"}, {"M", "memo_journal"}, {"O", "opening_journal"}}};
    const auto has_journal = [&](const std::string& id) {
      return ledger::get_journal(storage_, company_, id).has_value();
    };
    for (const auto& [code, key] : kTypes) {
      const AuditJournal* best = nullptr;
      std::int64_t most = -1;
      for (const AuditJournal& j : file_.journals) {
        if (j.type_code != code) continue;
        const auto count = facts_.journal_transactions().find(j.id);
        const std::int64_t n = count == facts_.journal_transactions().end() ? 0 : count->second;
        if (n > most) best = &j, most = n;
      }
      if (best == nullptr) continue;
      for (const ledger::JournalSetting& s : ledger::journal_settings()) {
        if (s.key != key) continue;
        ledger::settle_setting(storage_, db_.conn(), company_, s.key, s.fallback, best->id, has_journal);
      }
    }
  }

  // The equity accounts of the file by kind: where exactly one is of a kind, it takes it.
  void equity() {
    std::vector<const AuditAccount*> privates;
    std::vector<std::string> results;
    std::vector<std::string> capital;
    for (const AuditAccount& a : file_.accounts) {
      if (a.account_type != core::AccountType::Balance || balance_label(a) != "Eigen vermogen") continue;
      if (contains_any(a.description, {"priv\u00e9", "prive", "onttrekking"})) {
        privates.push_back(&a);
      } else if (contains_any(a.description, {"resultaat", "winst"})) {
        results.push_back(a.id);
      } else {
        capital.push_back(a.id);
      }
    }
    if (capital.size() == 1) settle_account("capital_account", capital.front());
    if (results.size() == 1) settle_account("result_account", results.front());
    if (const AuditAccount* a = drawings_account(privates)) settle_account("private_drawings_account", a->id);
  }

  // The file's own suspense account; without one, lines that nothing matches wait.
  void suspense() {
    std::string found;
    for (const AuditAccount& a : file_.accounts) {
      if (a.account_type != core::AccountType::Balance) continue;
      const std::string words = a.description + " " + a.lead_description.value_or("") + " " + a.lead_code.value_or("");
      if (contains_any(words, {"kruispost", "tussenrekening", "vraagpost", "suspense", "nog te verdelen",
                               "te rubriceren"})) {
        found = a.id;
        break;
      }
    }
    settle_account("suspense_account", found);
  }

  // The account to claim of the purchase VAT at the highest rate.
  void vat_input() {
    std::optional<core::VatCode> best;
    for (const core::VatCode& code : vat::list_codes(storage_, company_)) {
      if (code.to_claim_account_id && (!best || code.rate > best->rate)) best = code;
    }
    if (best) settle_account("default_vat_input_account", *best->to_claim_account_id);
  }

  // The boxes of the VAT return the company has not mapped yet, from the lines that carry VAT
  // and the file's VAT codes. An account in two turnover boxes would count its turnover twice,
  // and one that holds VAT to pay and to claim together shows neither: the checklist names it.
  void vat_return_boxes() {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kBoxes = {{
        {"1a", "Leveringen/diensten belast met hoog tarief"},
        {"1b", "Leveringen/diensten belast met laag tarief"},
        {"1e", "Leveringen/diensten belast met 0% of niet bij u belast"},
        {"5b", "Voorbelasting"},
    }};
    const Decimal high(21);
    std::map<std::string_view, std::set<std::string>> boxes;
    for (const auto& [account, carried] : facts_.vat_carriers()) {
      const std::optional<core::LedgerAccount> turnover = ledger::get_account(storage_, company_, account);
      if (!turnover || turnover->account_type != core::AccountType::ProfitLoss) continue;
      std::map<std::pair<DebitCredit, std::string_view>, std::int64_t> lines;  // Debit first: a tie is no sale
      for (const auto& [side_and_rate, count] : carried) {
        const Decimal rate = side_and_rate.second.abs();
        lines[{side_and_rate.first, rate >= high ? "1a" : rate.is_positive() ? "1b" : "1e"}] += count;
      }
      const auto most = most_counted(lines);
      if (most && most->first == DebitCredit::Credit) boxes[most->second].insert(account);
    }
    const std::vector<std::string> shared = vat::accounts_to_pay_and_to_claim(storage_, company_);
    for (const core::VatCode& code : vat::list_codes(storage_, company_)) {
      const FileFacts::VatUse* use = use_of(facts_, code.id);
      if (use == nullptr || is_sales_code(*use) || !code.to_claim_account_id) continue;
      if (std::find(shared.begin(), shared.end(), *code.to_claim_account_id) == shared.end()) {
        boxes["5b"].insert(*code.to_claim_account_id);
      }
    }
    std::set<std::string> mapped;
    for (const vat::ObRubriek& box : vat::ob_mapping(storage_, company_)) mapped.insert(box.rubriek);
    for (const auto& [box, label] : kBoxes) {
      const auto accounts = boxes.find(box);
      if (accounts == boxes.end() || mapped.contains(std::string(box))) continue;
      vat::replace_ob_rubriek(storage_, company_, std::string(box), {accounts->second.begin(), accounts->second.end()},
                              std::string(label), &db_);
    }
  }

  const storage::SqliteStorage& storage_;
  storage::DbTransaction& db_;
  const std::string& company_;
  const AuditFileData& file_;
  const FileFacts& facts_;
  const std::function<bool(const std::string&)> has_account_ = [this](const std::string& id) {
    return ledger::account_exists(storage_, company_, id);
  };
};

}  // namespace

void FileFacts::add(const AuditTransaction& t) {
  ++journal_transactions_[t.journal_id];
  period_zero_ = period_zero_ || t.period_number == 0;
  for (const AuditTransactionLine& line : t.lines) {
    if (line.relation_id) ++relation_lines_[{line.account_id, *line.relation_id, t.journal_id}];
    for (const AuditVat& v : line.vats) {
      VatUse& use = vat_[v.vat_id];
      ++use.percentages[v.percentage];
      const auto [vat_amount, vat_side] = booked(v.amount, v.debit_credit);
      ++use.sides[vat_side];
      // The VAT amount stands on a line of its own, on the VAT account; the line that carries
      // the VAT is the turnover or the cost it was charged on, unless it is that line itself.
      bool carries_itself = false;
      if (!vat_amount.is_zero()) {
        for (const AuditTransactionLine& other : t.lines) {
          if (booked(other.amount, other.debit_credit) != std::pair(vat_amount, vat_side)) continue;
          ++use.booked_on[{vat_side, other.account_id}];
          carries_itself = carries_itself || &other == &line;
        }
      }
      if (!carries_itself) ++carriers_[line.account_id][{line.debit_credit, v.percentage}];
    }
  }
}

core::VatCode file_vat_code(const storage::SqliteStorage& storage, const std::string& company_id,
                            const AuditVatCode& code, const FileFacts& facts) {
  core::VatCode out{company_id, code.id, code.description, Decimal(), std::nullopt, std::nullopt};
  const auto known = [&](const OptText& id) { return id && ledger::account_exists(storage, company_id, *id); };
  if (known(code.to_pay_account_id)) out.to_pay_account_id = code.to_pay_account_id;
  if (known(code.to_claim_account_id)) out.to_claim_account_id = code.to_claim_account_id;
  const FileFacts::VatUse* use = use_of(facts, code.id);
  if (use == nullptr) return out;
  out.rate = most_counted(use->percentages).value_or(Decimal());
  if (code.to_pay_account_id || code.to_claim_account_id) return out;  // the file named them
  // Where the code's VAT was booked, whatever the side of a single booking (a credit note
  // books it on the other side of the same account).
  std::map<std::string, std::int64_t> accounts;
  for (const auto& [booking, count] : use->booked_on) accounts[booking.second] += count;
  for (auto it = accounts.begin(); it != accounts.end();) {
    it = is_balance_account(storage, company_id, it->first) ? std::next(it) : accounts.erase(it);
  }
  if (const auto account = most_counted(accounts)) {
    (is_sales_code(*use) ? out.to_pay_account_id : out.to_claim_account_id) = *account;
  }
  return out;
}

std::map<std::string, std::string> own_account_relations(const AuditFileData& file) {
  std::map<std::string, std::string> relations;
  for (const AuditAccount& a : file.accounts) {
    if (a.account_type != core::AccountType::Balance) continue;
    if (const AuditRelation* r = owner_of(file, a)) relations.emplace(a.id, r->id);
  }
  return relations;
}

void set_up_company(const storage::SqliteStorage& storage, storage::DbTransaction& db, const std::string& company_id,
                    const AuditFileData& file, const FileFacts& facts) {
  Setup(storage, db, company_id, file, facts).run();
}

}  // namespace brevanto::audit_files
