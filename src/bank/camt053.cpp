#include "bank/camt053.h"

#include <algorithm>

#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/validation.h"
#include "formats/xml/record.h"

namespace brevanto::bank {
namespace {

using namespace formats::camt;

[[noreturn]] void camt_fail(std::string text) { throw core::DomainError::import_error(std::move(text)); }

bool is_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The zone an XML date may carry: "Z", or "+hh:mm" / "-hh:mm" up to fourteen hours.
bool is_xml_zone(std::string_view zone) {
  if (zone == "Z") return true;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return false;
  const std::string_view hours = zone.substr(1, 2), minutes = zone.substr(4, 2);
  if (!is_digits(hours) || !is_digits(minutes)) return false;
  const int h = (hours[0] - '0') * 10 + (hours[1] - '0'), m = (minutes[0] - '0') * 10 + (minutes[1] - '0');
  return m < 60 && (h < 14 || (h == 14 && m == 0));
}

// The booking or value date: `Dt`, or the date part of `DtTm` ("2024-03-05T10:00:00+01:00").
core::Date read_date(const CamtDate& date) {
  if (date.dt) return parse_camt_date(*date.dt);
  const std::string& text = date.dt_tm.value_or("");
  const std::string_view trimmed = core::trim(text);
  const core::DateParse parsed = core::parse_date(trimmed.substr(0, trimmed.find('T')));
  if (!parsed.date) camt_fail("Invalid date '" + text + "': " + parsed.error);
  return *parsed.date;
}

template <class T>
const T* pick(bool debtor_first, const std::optional<T>& debtor, const std::optional<T>& creditor) {
  const auto& first = debtor_first ? debtor : creditor;
  const auto& second = debtor_first ? creditor : debtor;
  return first ? &*first : second ? &*second : nullptr;
}

const std::optional<CamtAgent>& agent_of(const CamtTransactionDetails& details, bool debtor) {
  static const std::optional<CamtAgent> none;
  const auto& in_parties = details.rltd_pties ? (debtor ? details.rltd_pties->dbtr_agt : details.rltd_pties->cdtr_agt)
                                              : none;
  if (in_parties) return in_parties;
  return details.rltd_agts ? (debtor ? details.rltd_agts->dbtr_agt : details.rltd_agts->cdtr_agt) : none;
}

OptText non_empty_code(const OptText& code) {
  if (!code || core::trim(*code).empty()) return std::nullopt;
  return std::string(core::trim(*code));
}

// At most the length the standard gives a reference, so a hostile one does not fill a refusal.
std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 35;
  std::string out(core::first_chars(text, kShown));
  if (out.size() < text.size()) out += "\u2026";
  return out;
}

// "Statement 1, entry 2 (AcctSvcrRef 'X'): ", counting from 1 in document order.
std::string entry_label(std::size_t statement_nr, std::size_t entry_nr, const OptText& reference) {
  std::string label = "Statement " + std::to_string(statement_nr) + ", entry " + std::to_string(entry_nr);
  if (reference && !core::trim(*reference).empty()) label += " (AcctSvcrRef '" + shown(*reference) + "')";
  return label + ": ";
}

// The direction of an entry or balance: the standard's two codes only, as written. Anything
// else could be either, and reading it as money out would book a receipt as a payment (or
// turn a debit balance into a credit). `label` names what carries it.
CreditDebit read_credit_debit(const OptText& code, const std::string& label) {
  if (code == "CRDT") return CreditDebit::Credit;
  if (code == "DBIT") return CreditDebit::Debit;
  if (!code) camt_fail(label + "missing CdtDbtInd: CRDT or DBIT is required");
  camt_fail(label + "CdtDbtInd '" + shown(*code) + "' is neither CRDT nor DBIT");
}

// Every balance of the statement says which way it stands, also those the reader does not
// take: "Statement 1, balance 2 (CLBD): ...", counting from 1 in document order.
void check_balance_directions(const CamtStatement& s, std::size_t statement_nr) {
  for (std::size_t i = 0; i < s.bal.size(); ++i) {
    const CamtBalance& balance = s.bal[i];
    std::string label = "Statement " + std::to_string(statement_nr) + ", balance " + std::to_string(i + 1);
    if (OptText code = non_empty_code(balance.tp.cd_or_prtry.cd)) label += " (" + shown(*code) + ")";
    read_credit_debit(balance.cdt_dbt_ind, label + ": ");
  }
}

BankEntry read_entry(const CamtEntry& e, std::size_t statement_nr, std::size_t entry_nr) {
  BankEntry entry;
  entry.amount = parse_camt_amount(e.amt.value);
  entry.currency = non_empty_code(e.amt.ccy);
  const std::string label = entry_label(statement_nr, entry_nr, e.acct_svcr_ref);
  entry.credit_debit = read_credit_debit(e.cdt_dbt_ind, label);
  entry.date = read_date(e.bookg_dt);
  if (!core::is_book_date(entry.date)) {
    const std::string& written = e.bookg_dt.dt ? *e.bookg_dt.dt : e.bookg_dt.dt_tm.value_or("");
    camt_fail(label + "booking date '" + shown(written) + "': " + core::book_years_reason());
  }
  if (e.val_dt) {
    try {
      entry.value_date = read_date(*e.val_dt);
      if (!core::is_book_date(*entry.value_date)) entry.value_date.reset();
    } catch (const core::DomainError&) {
      // an unreadable value date leaves it out; only the booking date is required
    }
  }
  CamtEntryDetails details = camt_entry_details(e);
  entry.counterparty_name = std::move(details.counterparty_name);
  entry.counterparty_iban = std::move(details.counterparty_iban);
  entry.counterparty_bic = std::move(details.counterparty_bic);
  entry.reference = std::move(details.reference);
  entry.description = !details.description.empty() ? std::move(details.description) : e.addtl_ntry_inf.value_or("");
  entry.entry_id = e.acct_svcr_ref;
  if (e.bk_tx_cd && e.bk_tx_cd->domn) entry.transaction_type = e.bk_tx_cd->domn->cd;
  return entry;
}

// The account's currency, else that of the first balance naming one, else that of the first
// entry (`entry_currency`), else EUR: a statement without `Acct/Ccy` may still be in francs.
std::string statement_currency(const CamtStatement& s, const OptText& entry_currency) {
  if (OptText code = non_empty_code(s.acct.ccy)) return *code;
  for (const CamtBalance& balance : s.bal) {
    if (OptText code = non_empty_code(balance.amt.ccy)) return *code;
  }
  return non_empty_code(entry_currency).value_or("EUR");
}

// The statement in `currency` with the entries read from it, each amount held to the decimals
// of the currency it is written in (`Amt/@Ccy`, kept as the entry's only where it is not the
// statement's); DomainError::Import for the first amount of more.
BankStatement read_statement(const CamtStatement& s, std::size_t statement_nr, std::vector<BankEntry> entries,
                             std::string currency, const CurrencyDecimals& decimals) {
  check_balance_directions(s, statement_nr);
  for (BankEntry& entry : entries) {
    if (entry.currency == currency) entry.currency.reset();
    const std::string& in = entry.currency.value_or(currency);
    if (OptText why = hold_to_currency_decimals(entry.amount, in, decimals(in))) {
      camt_fail("Invalid amount '" + entry.amount.to_string() + "': " + *why);
    }
  }
  BankStatement statement;
  statement.account_iban = s.acct.id.iban.value_or("");
  if (s.acct.ownr) statement.account_name = s.acct.ownr->nm;
  statement.currency = std::move(currency);
  statement.opening_balance = find_camt_balance(s.bal, "OPBD");
  if (!statement.opening_balance) statement.opening_balance = find_camt_balance(s.bal, "PRCD");
  if (!statement.opening_balance) statement.opening_balance = core::Decimal(0);
  statement.closing_balance = find_camt_balance(s.bal, "CLBD").value_or(core::Decimal(0));
  statement.entries = std::move(entries);
  set_statement_period(statement);
  if (statement.entries.empty()) statement.from_date = statement.to_date = core::today_local();
  return statement;
}

}  // namespace

std::string strip_default_namespace(std::string_view text) {
  constexpr std::string_view kDeclaration = " xmlns";
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    // The next declaration in the text as it stands after the removals so far: it may begin
    // in what is already kept, when a removal joined its two halves.
    std::size_t kept_part = 0;
    for (std::size_t k = kDeclaration.size() - 1; k > 0; --k) {
      if (out.ends_with(kDeclaration.substr(0, k)) && text.substr(pos).starts_with(kDeclaration.substr(k))) {
        kept_part = k;
        break;
      }
    }
    const std::size_t at = kept_part > 0 ? pos : text.find(kDeclaration, pos);
    if (at == std::string_view::npos) break;
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos || equals + 1 >= text.size()) break;
    const std::size_t close = text.find(text[equals + 1], equals + 2);
    if (close == std::string_view::npos) break;
    if (kept_part > 0) {
      out.erase(out.size() - kept_part);
    } else {
      out.append(text.substr(pos, at - pos));
    }
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

core::Date parse_camt_date(std::string_view text) {
  const std::string_view trimmed = core::trim(text);
  constexpr std::size_t kDateLength = 10;  // YYYY-MM-DD
  const std::string_view zone = trimmed.substr(std::min(trimmed.size(), kDateLength));
  core::DateParse parsed = core::parse_date(trimmed.substr(0, kDateLength));
  if (parsed.date && !zone.empty() && !is_xml_zone(zone)) parsed = {std::nullopt, "invalid time zone '" + std::string(zone) + "'"};
  if (!parsed.date) camt_fail("Invalid date '" + std::string(text) + "': " + parsed.error);
  return *parsed.date;
}

core::Decimal parse_camt_amount(std::string_view text) {
  core::Decimal amount;
  try {
    amount = core::Decimal::parse(core::trim(text));
  } catch (const core::DecimalParseError& e) {
    camt_fail("Invalid amount '" + std::string(text) + "': " + e.what());
  }
  if (amount.is_negative()) {
    camt_fail("Invalid amount '" + std::string(text) + "': " + std::string(kSignedAmountReason));
  }
  return amount;
}

std::optional<core::Decimal> find_camt_balance(const std::vector<CamtBalance>& balances, std::string_view code) {
  const auto balance = std::find_if(balances.begin(), balances.end(),
                                    [&](const CamtBalance& b) { return b.tp.cd_or_prtry.cd == code; });
  if (balance == balances.end()) return std::nullopt;
  std::optional<core::Decimal> amount = core::Decimal::try_parse(balance->amt.value);
  if (!amount || balance->cdt_dbt_ind == "CRDT") return amount;
  if (balance->cdt_dbt_ind == "DBIT") return -*amount;
  return std::nullopt;
}

CamtEntryDetails camt_entry_details(const CamtEntry& entry) {
  CamtEntryDetails out;
  if (!entry.ntry_dtls || entry.ntry_dtls->tx_dtls.empty()) return out;
  const CamtTransactionDetails& details = entry.ntry_dtls->tx_dtls.front();
  const bool debtor_first = entry.cdt_dbt_ind == "CRDT";  // money in comes from the debtor
  if (details.rltd_pties) {
    const CamtRelatedParties& parties = *details.rltd_pties;
    if (const CamtParty* party = pick(debtor_first, parties.dbtr, parties.cdtr)) {
      out.counterparty_name = party->nm ? party->nm : party->pty ? std::optional(party->pty->nm) : std::nullopt;
    }
    if (const CamtPartyAccount* account = pick(debtor_first, parties.dbtr_acct, parties.cdtr_acct)) {
      if (account->id) out.counterparty_iban = account->id->iban;
    }
  }
  if (const CamtAgent* agent = pick(debtor_first, agent_of(details, true), agent_of(details, false))) {
    if (agent->fin_instn_id) out.counterparty_bic = agent->fin_instn_id->bic;
  }
  if (details.rmt_inf) {
    for (const CamtText& line : details.rmt_inf->ustrd) {
      if (line.value.empty()) continue;
      if (!out.description.empty()) out.description += ' ';
      out.description += line.value;
    }
    if (details.rmt_inf->strd && details.rmt_inf->strd->cdtr_ref_inf) {
      out.reference = details.rmt_inf->strd->cdtr_ref_inf->ref;
    }
  }
  return out;
}

// One pass over the document that keeps the bank records only, never the document's: each
// entry is converted as soon as it is read. The failures rank as a reading of the whole
// document followed by the conversion would rank them: the XML's own first, then an entry the
// member tables cannot judge, then the first entry that does not convert, an amount its
// statement's currency does not hold counting at the end of its statement.
BankStatementFile parse_camt053(std::string_view bytes, const CurrencyDecimals& decimals) {
  if (!core::is_valid_utf8(bytes)) camt_fail("Failed to read CAMT.053 file: stream did not contain valid UTF-8");
  const std::string text = strip_default_namespace(bytes);
  BankStatementFile file{{}, SourceFormat::Camt053};
  std::vector<BankEntry> entries;  // of the statement being read
  OptText entry_currency;          // of its first entry that names one
  std::size_t statement_nr = 1, entry_nr = 0;  // of the statement being read and its last entry
  std::optional<std::string> model_fault;
  std::optional<core::DomainError> entry_fault;
  const auto on_entry = [&](CamtEntry& e) {
    ++entry_nr;
    if (model_fault) return;
    try {
      check_camt_entry(e);
    } catch (const formats::xml::XmlError& error) {
      model_fault = error.what();
      return;
    }
    if (entry_fault) return;
    if (!entry_currency) entry_currency = non_empty_code(e.amt.ccy);
    try {
      entries.push_back(read_entry(e, statement_nr, entry_nr));
    } catch (const core::DomainError& error) {
      entry_fault = error;
      std::vector<BankEntry>().swap(entries);
      std::vector<BankStatement>().swap(file.statements);
    }
  };
  const auto on_statement = [&](CamtStatement& s) {
    if (!model_fault && !entry_fault) {
      try {
        std::string currency = statement_currency(s, entry_currency);
        file.statements.push_back(read_statement(s, statement_nr, std::move(entries), std::move(currency), decimals));
      } catch (const core::DomainError& error) {
        if (error.kind() != core::DomainError::Kind::Import) throw;  // the currency list, not the file
        entry_fault = error;
        std::vector<BankStatement>().swap(file.statements);
      }
    }
    entries.clear();
    entry_currency.reset();
    ++statement_nr;
    entry_nr = 0;
  };
  try {
    read_camt_stream(text, on_entry, on_statement);
  } catch (const formats::xml::XmlError& e) {
    const std::string why = e.what();
    // A notification is a message of the same family that banks send beside statements.
    if (why == "missing field `BkToCstmrStmt`" && is_camt_notification(text)) {
      camt_fail("CAMT.053 parse error: " + why + ": the file is a camt.054 debit/credit notification "
                "(BkToCstmrDbtCdtNtfctn), not a statement; only statements (camt.053) are read");
    }
    camt_fail("CAMT.053 parse error: " + why);
  }
  if (model_fault) camt_fail("CAMT.053 parse error: " + *model_fault);
  if (entry_fault) throw *entry_fault;
  return file;
}

}  // namespace brevanto::bank
