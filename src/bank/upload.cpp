#include "bank/upload.h"

#include <spdlog/spdlog.h>

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "bank/camt053.h"
#include "bank/csv_statement.h"
#include "bank/match_rules.h"
#include "bank/matcher.h"
#include "bank/mt940.h"
#include "bank/store.h"
#include "core/digest.h"
#include "core/error.h"
#include "core/log.h"
#include "core/unicode.h"
#include "core/validation.h"
#include "currency/base_currency.h"
#include "ledger/account_settings.h"
#include "ledger/store.h"

namespace brevanto::bank {
namespace {

std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto_api::routes::bank"); }

std::string_view direction_text(CreditDebit direction) {
  return direction == CreditDebit::Credit ? "Credit" : "Debit";
}

// The statement as UTF-8: its bytes, or, when they are not UTF-8, the bytes read as
// Windows-1252, the code page Western banks write (into `decoded`). Bytes that are neither
// are refused with the first place each reading fails.
std::string_view statement_text(std::string_view bytes, std::string& decoded) {
  const auto fault = core::first_invalid_utf8(bytes);
  if (!fault) return bytes;
  decoded.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const char32_t c = core::windows_1252_char(byte);
    if (c == 0 && byte != 0) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      throw core::DomainError::import_error("Invalid UTF-8: invalid byte sequence at offset " + std::to_string(*fault) +
                                            ", nor Windows-1252: byte 0x" + kHex[byte >> 4] + kHex[byte & 15] +
                                            " at offset " + std::to_string(i) + " stands for no character");
    }
    core::append_utf8(decoded, c);
  }
  return decoded;
}

// Import "No statement found in the file: tried <formats>." and why the last one did not fit.
[[noreturn]] void no_statement(std::string_view tried, std::string_view why = {}) {
  std::string text = "No statement found in the file: tried " + std::string(tried) + ".";
  if (!why.empty()) text.append(" ").append(why);
  throw core::DomainError::import_error(std::move(text));
}

enum class Reader { Camt053, Mt940, Csv };

struct Choice {
  Reader reader = Reader::Csv;
  std::string profile_id;  // for CSV
};

Choice choose_reader(const StatementUpload& upload) {
  if (upload.format) {
    const std::string& format = *upload.format;
    if (format == "camt053") return {Reader::Camt053, ""};
    if (format == "mt940") return {Reader::Mt940, ""};
    return {Reader::Csv, format.starts_with("csv_") ? format.substr(4) : format};
  }
  // Without a format this is tried in turn; a file that is none of them reads as no statement.
  const std::string_view name = upload.filename;
  const std::string_view bytes = upload.bytes;
  if (name.ends_with(".xml") || bytes.starts_with("<?xml")) return {Reader::Camt053, ""};
  if (name.ends_with(".sta") || name.ends_with(".mt940") || bytes.starts_with("{1:") || bytes.starts_with(":20:")) {
    return {Reader::Mt940, ""};
  }
  return {Reader::Csv, "csv"};
}

// A profile that cannot be looked up is no reason to refuse the file: the generic one reads it.
BankProfile profile_or_generic(const storage::SqliteStorage& storage, const std::string& id) {
  try {
    if (auto profile = find_bank_profile(storage, id)) return std::move(*profile);
  } catch (const core::DomainError&) {
  }
  return default_bank_profile();
}

// The list, or none when it cannot be read: matching goes on without it.
template <class F>
auto or_empty(F&& load) -> decltype(load()) {
  try {
    return load();
  } catch (const core::DomainError&) {
    return {};
  }
}

void stage_lines(const storage::SqliteStorage& storage, const std::string& company_id, const BankStatementFile& file) {
  // The k-th repeat of a text within the file gets "|k"; a suffixed text that another line
  // already has moves on to the next k, so no two lines of one file ever share a fingerprint.
  // The texts are remembered by their digests: a line's text holds its whole description.
  std::unordered_map<std::string, int> repeats;
  std::unordered_set<std::string> taken;
  storage::DbTransaction db = storage.begin();
  for (const BankStatement& statement : file.statements) {
    for (const BankEntry& entry : statement.entries) {
      const auto fingerprint = [&](const core::Decimal& amount, int repeat) {
        return bank_line_fingerprint(company_id, statement.account_iban, entry.date, amount, entry.credit_debit,
                                     entry.description, repeat);
      };
      int& k = repeats[fingerprint(entry.amount, 1)];
      std::string hash;
      do {
        hash = fingerprint(entry.amount, ++k);
      } while (!taken.insert(hash).second);
      // A line staged with the amount at another scale (the places its file wrote) is this one.
      std::vector<std::string> other_scales;
      const std::vector<core::Decimal> amounts = fingerprint_amounts(entry.amount);
      for (std::size_t i = 1; i < amounts.size(); ++i) other_scales.push_back(fingerprint(amounts[i], k));
      if (any_staged(db.conn(), company_id, other_scales)) continue;

      StagingInsert line{entry.date.to_string(),
                         entry.amount.to_string(),
                         std::string(direction_text(entry.credit_debit)),
                         entry.description,
                         entry.counterparty_name,
                         entry.counterparty_iban,
                         statement.account_iban,
                         entry.matched_account_id,
                         entry.matched_relation_id,
                         entry.matched_invoice_ref,
                         std::move(hash),
                         entry.currency.value_or(statement.currency)};
      try {
        insert_staging_line(db.conn(), company_id, line);
      } catch (const core::DomainError& e) {
        log()->warn("bank line {} of {} not staged: {}", line.dedup_hash, company_id, e.what());
      }
    }
  }
  db.commit();
}

// A file's amounts enter the books when its lines are booked: every one is held to the books'
// bound as the file is read, whatever its format.
void refuse_amounts_out_of_range(const BankStatementFile& file) {
  for (std::size_t s = 0; s < file.statements.size(); ++s) {
    const BankStatement& statement = file.statements[s];
    const std::string at = "statements[" + std::to_string(s) + "]";
    if (statement.opening_balance) core::require_amount_in_range(*statement.opening_balance, at + ".opening_balance");
    if (statement.closing_balance) core::require_amount_in_range(*statement.closing_balance, at + ".closing_balance");
    for (std::size_t e = 0; e < statement.entries.size(); ++e) {
      core::require_amount_in_range(statement.entries[e].amount, at + ".entries[" + std::to_string(e) + "].amount");
    }
  }
}

}  // namespace

std::string bank_line_fingerprint(std::string_view company_id, std::string_view account_iban, const core::Date& date,
                                  const core::Decimal& amount, CreditDebit direction, std::string_view description,
                                  int repeat) {
  // Hashed in pieces: a description may be most of a large file, and is not copied.
  const std::string suffix = repeat > 1 ? "|" + std::to_string(repeat) : "";
  return core::sha256_hex({company_id, "|", account_iban, "|", date.to_string(), "|", amount.to_string(), "|",
                           direction_text(direction), "|", description, suffix});
}

std::vector<core::Decimal> fingerprint_amounts(const core::Decimal& amount) {
  constexpr int kEarlierPlaces = 4;
  std::vector<core::Decimal> amounts{amount};
  // One beyond what the books take is refused anyway, and may not fit more places.
  if (amount.abs() > core::Decimal(core::kMaxAmount)) return amounts;
  for (int places = amount.normalized().scale(); places <= kEarlierPlaces; ++places) {
    if (places != amount.scale()) amounts.push_back(amount.with_scale(places));
  }
  return amounts;
}

BankStatementFile read_statement_file(const storage::SqliteStorage& storage, const StatementUpload& upload) {
  const Choice choice = choose_reader(upload);
  // Each currency is looked up once, however many statements the file holds.
  std::map<std::string, int> known;
  const CurrencyDecimals decimals = [&](const std::string& currency) {
    auto found = known.find(currency);
    if (found == known.end()) found = known.emplace(currency, currency::amount_decimals(storage, currency)).first;
    return found->second;
  };
  BankStatementFile file;
  std::string decoded;
  switch (choice.reader) {
    case Reader::Camt053: file = parse_camt053(upload.bytes, decimals); break;
    case Reader::Mt940:
      file = parse_mt940(statement_text(upload.bytes, decoded), decimals);
      if (file.statements.empty()) no_statement("MT940");
      break;
    case Reader::Csv: {
      const std::string_view text = statement_text(upload.bytes, decoded);
      const BankProfile profile = profile_or_generic(storage, choice.profile_id);
      // A file whose format was guessed, whose first line does not fit the profile and that
      // gives no line is no statement at all.
      const auto misfit = upload.format ? std::nullopt : csv_misfit(text, profile);
      try {
        file = parse_csv_statement(text, profile, upload.account_iban.value_or(""), decimals);
      } catch (const core::DomainError&) {
        if (misfit) no_statement("CAMT.053, MT940 and CSV", *misfit);
        throw;
      }
      if (misfit && file.statements.front().entries.empty()) no_statement("CAMT.053, MT940 and CSV", *misfit);
      break;
    }
  }
  refuse_amounts_out_of_range(file);
  return file;
}

OptText suspense_account(const storage::SqliteStorage& storage, const std::string& company_id) {
  const std::string id(core::trim(ledger::setting_value(storage, company_id, "suspense_account",
                                                        ledger::account_setting_fallback("suspense_account"))));
  if (id.empty()) return std::nullopt;
  const std::optional<core::LedgerAccount> account = ledger::get_account(storage, company_id, id);
  if (!account || account->account_type != core::AccountType::Balance) return std::nullopt;
  return id;
}

BankStatementFile parse_bank_statement(const storage::SqliteStorage& storage, const std::string& company_id,
                                       const StatementUpload& upload) {
  BankStatementFile file = read_statement_file(storage, upload);
  MatchInputs inputs(or_empty([&] { return load_enabled_rules(storage, company_id); }),
                     load_match_relations(storage, company_id),
                     or_empty([&] { return load_template_patterns(storage, company_id); }),
                     suspense_account(storage, company_id));
  // An open item is proposed only for a line whose relation is known, so only the items of
  // the relations the lines matched are read, not every item the company has open.
  std::set<std::string> relations;
  for (BankStatement& statement : file.statements) {
    match_bank_lines(statement.entries, inputs);
    for (const BankEntry& entry : statement.entries) {
      if (entry.matched_relation_id) relations.insert(*entry.matched_relation_id);
    }
  }
  inputs.add_open_items(or_empty([&] { return load_open_items(storage, company_id, relations); }));
  for (BankStatement& statement : file.statements) match_open_invoices(statement.entries, inputs);
  stage_lines(storage, company_id, file);
  return file;
}

}  // namespace brevanto::bank
