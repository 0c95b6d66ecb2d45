/*
 * Computes one period's profit and loss from the ledger lines, lays it out as a plain-text Dutch
 * mail and sends it. The sending function settles the recipient and checks the month before any
 * line is read, then passes the computed figures through the text builder to the mail layer.
 * Whatever stops it on the way is reported as a MailOutcome that tells refused, failed and failed
 * to send apart.
 */
#include "reports/monthly_pl.h"

#include <exception>
#include <map>
#include <string_view>

#include "core/error.h"
#include "core/money.h"
#include "core/text_columns.h"
#include "core/unicode.h"
#include "mail/send_email.h"

namespace brevanto::reports {
namespace {

// ?1 company, ?2 fiscal year, ?3 period. A line without its account row drops out; a booking
// whose journal row is missing counts, one in an opening journal does not.
constexpr std::string_view kPeriodLines =
    "SELECT a.id AS account_id, a.description AS description, l.debit_credit AS debit_credit, "
    "COALESCE(l.base_amount, l.amount) AS amount FROM transaction_lines l "
    "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "JOIN ledger_accounts a ON a.company_id = l.company_id AND a.id = l.account_id "
    "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
    "WHERE l.company_id = ?1 AND t.fiscal_year = ?2 AND t.period_number = ?3 AND a.account_type = 'ProfitLoss' "
    "AND (j.id IS NULL OR j.journal_type <> 'Opening')";

// Debit and credit are summed apart and netted only after the last row, as the query returns lines
// in no set order.
struct AccountSums {
  std::string description;
  core::Decimal debit;
  core::Decimal credit;
};

std::string euro_amount(const core::Decimal& amount) {
  return "\u20ac " + core::pad_left(core::format_mail_amount(amount), 12);
}

// The amount starts after 2 + 8 + 2 + 40 + 2 = 54 columns as long as the id fits in 8; total_line
// reaches the same column with 2 + 50 + 2. Change the widths in both together.
std::string account_line(const MonthlyPlLine& line) {
  return "  " + core::pad_right(line.account_id, 8) + "  " + core::pad_right(core::truncate_label(line.description), 40) +
         "  " + euro_amount(line.amount) + "\n";
}

std::string total_line(std::string_view label, const core::Decimal& amount) {
  return "  " + core::pad_right(label, 50) + "  " + euro_amount(amount) + "\n";
}

// Reads the period's lines and nets each account, revenue and costs in byte order of the id.
MonthlyPl compute_monthly_pl(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                             std::uint8_t month) {
  std::map<std::string, AccountSums> accounts;  // std::string orders byte by byte
  {
    // The block ends the connection handle's life once the rows are read; the netting below works
    // on the map alone.
    auto conn = storage.acquire();
    storage::query(
        *conn, kPeriodLines,
        [&](const storage::Row& row) {
          const std::string id = row.text_at(0).value_or("");
          // The first row of an account creates its entry and sets the description; later rows
          // only add to the sums.
          auto [it, inserted] = accounts.try_emplace(id);
          if (inserted) it->second.description = row.text_at(1).value_or("");
          const std::string side = row.text_at(2).value_or("");
          const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(3));
          // A side that is neither text adds to neither sum. An account with only such lines nets
          // to zero and is left out below.
          if (side == "Debit") it->second.debit += amount;
          if (side == "Credit") it->second.credit += amount;
        },
        company_id, year, static_cast<std::int64_t>(month));
  }
  MonthlyPl pl;
  pl.company_id = company_id;
  pl.year = year;
  pl.month = month;
  for (const auto& [id, sums] : accounts) {
    // The sign of the net picks the list, not the account number: credits 1000 and debits 200 give
    // revenue of 800, credits 50 and debits 300 give costs of 250. An account can therefore change
    // lists from one month to the next, and one that nets to zero appears in neither.
    const core::Decimal net = sums.credit - sums.debit;
    if (net.is_positive()) {
      pl.revenue.push_back({id, sums.description, net});
      pl.total_revenue += net;
    } else if (net.is_negative()) {
      pl.costs.push_back({id, sums.description, -net});
      pl.total_costs += -net;
    }
  }
  pl.result = pl.total_revenue - pl.total_costs;
  return pl;
}

}  // namespace

// Works only from its arguments, so the text can be built without a database. A result of exactly
// zero is labelled "(winst)", since only a negative one counts as a loss.
MailText build_monthly_pl_mail(const std::string& company_name, const MonthlyPl& pl) {
  const std::string period = core::dutch_month_name(pl.month) + " " + std::to_string(pl.year);
  MailText mail;
  mail.subject = "Winst & Verlies " + period + " \u2014 " + company_name;
  std::string& b = mail.body;
  b += "Beste,\n\nHierbij de Winst & Verliesrekening voor " + period + ".\n\n";
  b += "OPBRENGSTEN\n-----------\n";
  for (const MonthlyPlLine& line : pl.revenue) b += account_line(line);
  b += total_line("Totaal opbrengsten", pl.total_revenue);
  b += "\nKOSTEN\n------\n";
  for (const MonthlyPlLine& line : pl.costs) b += account_line(line);
  b += total_line("Totaal kosten", pl.total_costs);
  // The result line starts without the indent, so its euro sign stands two columns further left.
  b += "\nRESULTAAT " + core::pad_right(pl.result.is_negative() ? "(verlies)" : "(winst)", 40) + "  " +
       euro_amount(pl.result) + "\n";
  b += "\n\nAutomatisch verzonden door Brevanto.\n";
  return mail;
}

MailOutcome send_monthly_pl(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                            std::uint8_t month, const std::optional<std::string>& to) {
  std::string recipient = to.value_or("");
  // An empty `to` is treated like an absent one and falls back to the setting.
  if (recipient.empty()) recipient = storage::get_setting(storage, company_id, "accountant_email", "");
  if (recipient.empty()) {
    return MailOutcome::refused("accountant_email is not configured",
                                "error.email.no_recipient|setting=accountant_email");
  }
  // The company id stands in for the name when no name is set.
  const std::string company_name = storage::get_setting(storage, company_id, "company_name", company_id);
  if (month < 1 || month > 12) {
    const std::string key = "error.invalid_month|month=" + std::to_string(month);
    return MailOutcome::refused(core::DomainError::validation(key).display(), key);
  }
  MailText mail;
  // An exception while reading or laying out the period becomes a failed outcome with its message,
  // and no mail goes out.
  try {
    mail = build_monthly_pl_mail(company_name, compute_monthly_pl(storage, company_id, year, month));
  } catch (const std::exception& e) {
    return MailOutcome::failed(e.what());
  }
  // The local variable `mail` does not hide the namespace here, because lookup of a name before ::
  // ignores variables. A returned value is the error; an empty one means the mail was handed over.
  if (auto error = mail::send_email(storage, recipient, mail.subject, mail.body)) {
    return MailOutcome::failed_to_send(*error);
  }
  return MailOutcome::sent(recipient);
}

}  // namespace brevanto::reports
