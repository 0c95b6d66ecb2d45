/*
 * Builds one company's fiscal year as a ZIP: audit file, trial balance, README and, on request,
 * the documents of posted transactions. accountant_bundle_zip drives it; the trial balance and
 * README builders return whole strings, while the audit file and documents go straight into the
 * archive. The order matters: plan_attachments must settle names and unreadable files before the
 * README is written, because the README names what was left out and precedes the documents. A
 * failure in a required part ends the export, whereas a document that cannot be copied is skipped.
 */
#include "exports/accountant_bundle.h"

#include <iterator>
#include <set>
#include <unordered_map>
#include <vector>

#include "audit_files/gather.h"
#include "core/clock.h"
#include "core/error.h"
#include "exports/archive.h"
#include "exports/log.h"
#include "exports/number_text.h"
#include "formats/csv/cell.h"
#include "formats/zip/stream_writer.h"
#include "ledger/store.h"

namespace brevanto::exports {
namespace {

// There is no is_posted condition, so the README's count includes unposted bookings, while the
// documents below come from posted ones only.
constexpr std::string_view kTransactionCount =
    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2";
// The bytes are fetched one document at a time when its entry is written, never sorted along.
constexpr std::string_view kAttachments =
    "SELECT d.rowid, d.id, d.transaction_id, d.filename, d.storage_path FROM documents d "
    "JOIN transactions t ON t.id = d.transaction_id AND t.company_id = d.company_id "
    "WHERE d.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 ORDER BY d.transaction_id, d.uploaded_at";

constexpr std::uint32_t kAccountPage = 100000;

// Every ledger account of the company in id order: pages are read until one comes back short.
std::vector<core::LedgerAccount> all_accounts(const storage::SqliteStorage& storage, const std::string& company_id) {
  // Gathers the pages into one vector. With 250000 accounts the pages hold 100000, 100000 and
  // 50000, and the third ends the loop; with exactly 100000 a second, empty page ends it.
  std::vector<core::LedgerAccount> accounts;
  core::ListParams params;
  params.per_page = kAccountPage;
  for (params.page = 1;; ++params.page) {
    auto page = ledger::list_accounts(storage, company_id, {}, params);
    // Counted before the items are moved out, since the test below compares the number fetched
    // with the page size. A page shorter than kAccountPage counts as the last, so list_accounts
    // must fill each earlier page to that size.
    const std::size_t got = page.items.size();
    accounts.insert(accounts.end(), std::make_move_iterator(page.items.begin()),
                    std::make_move_iterator(page.items.end()));
    if (got < kAccountPage) return accounts;
  }
}

// The description in double quotes: its own quotes become two apostrophes and its semicolons
// commas, so the field never needs the usual CSV escaping; a formula start is defused.
std::string quoted_description(std::string_view description) {
  // Defusing runs first, on the raw text, and the replacements follow character by character. As
  // an example, Bank; "EUR" becomes "Bank, ''EUR''", with the outer quotes added here.
  std::string out = "\"";
  for (char c : formats::csv::defused(description)) {
    if (c == '"') {
      out += "''";
    } else if (c == ';') {
      out += ',';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One planned entry: the name is already cleaned and unique within the bundle, and doc says where
// its bytes are to be found.
struct Attachment {
  std::string name;
  DocumentSource doc;
};

// The year's documents that can go in, with their entry names, and those whose file cannot be
// read (named in the README, which precedes the documents in the archive).
void plan_attachments(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                      std::vector<Attachment>& attachments, std::vector<LeftOut>& left_out) {
  std::vector<DocumentSource> docs;
  try {
    // The acquired connection is a temporary that lives until the end of this statement, so it is
    // no longer held while the files are checked below.
    storage::query(
        *storage.acquire(), kAttachments,
        [&](const storage::Row& row) {
          DocumentSource doc;
          doc.rowid = row.integer_at(0);
          if (row.type_at(1) == storage::ColumnType::Text) doc.id = row.view_at(1);
          // A value of an unexpected storage class is no error: the transaction id falls back to 0
          // and the text columns stay empty.
          doc.transaction_id = row.type_at(2) == storage::ColumnType::Integer ? row.integer_at(2) : 0;
          if (row.type_at(3) == storage::ColumnType::Text) doc.filename = row.view_at(3);
          if (row.type_at(4) == storage::ColumnType::Text) doc.storage_path = std::string(row.view_at(4));
          docs.push_back(std::move(doc));
        },
        company_id, year);
  } catch (const core::DomainError& e) {
    // Only storage errors get the "attachments: " prefix; other kinds travel on unchanged, so
    // their kind is not lost.
    if (e.kind() != core::DomainError::Kind::Storage) throw;
    throw core::DomainError::storage("attachments: " + e.text());
  }
  // The entry names handed out so far. Comparison happens after cleaning, so "a/b.pdf" and
  // "a_b.pdf" of one transaction also count as the same name.
  std::set<std::string> names;
  for (DocumentSource& doc : docs) {
    if (!document_readable(doc)) {
      left_out.push_back({doc.id, doc.filename});
      continue;
    }
    // The transaction id in the prefix keeps equal file names of different transactions apart:
    // "bon.pdf" of transaction 12 becomes "documents/12__bon.pdf".
    const std::string prefix = "documents/" + std::to_string(doc.transaction_id) + "__";
    std::string name = prefix + sanitize_export_file_name(doc.filename);
    // Two documents of one transaction may carry the same name: the later one keeps its
    // place under a name with its own id, rather than being dropped.
    if (names.contains(name)) {
      // For a second "bon.pdf" of transaction 12 with id "d7" this gives
      // "documents/12__d7__bon.pdf". The query sorts by upload time within a transaction, so the
      // earlier upload keeps the short name.
      name = prefix + sanitize_export_file_name(doc.id) + "__" + sanitize_export_file_name(doc.filename);
    }
    // This insert is what guarantees uniqueness, because even the longer name may equal one
    // already taken, such as that of a file really called "d7__bon.pdf".
    if (!names.insert(name).second) {
      log()->warn("Document {} left out of the accountant bundle: the entry {} is taken", doc.id, name);
      left_out.push_back({doc.id, doc.filename});
      continue;
    }
    attachments.push_back({std::move(name), std::move(doc)});
  }
}

}  // namespace

// Joins two sources: the accounts give order, description and type, and the year's totals, looked
// up by account id, give the amounts.
std::string build_trial_balance_csv(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int32_t year) {
  const std::vector<core::LedgerAccount> accounts = all_accounts(storage, company_id);
  std::unordered_map<std::string, ledger::AccountTotals> totals;
  for (ledger::AccountTotals& t : ledger::year_totals(storage, company_id, year)) {
    // The key is a copy, so the total moved into the map still carries its own account_id.
    std::string id = t.account_id;
    totals.emplace(std::move(id), std::move(t));
  }
  std::string csv;
  // 46 is the length of the header line with its line feed; the rows make the string grow from
  // there.
  csv.reserve(46);
  csv += "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n";
  core::Decimal debit_sum, credit_sum;
  for (const core::LedgerAccount& account : accounts) {
    const auto it = totals.find(account.id);
    // Both sides must be zero to skip an account. One with 100 debit and 100 credit has had
    // movement and stays, with a balance of 0.
    if (it == totals.end() || (it->second.debit.is_zero() && it->second.credit.is_zero())) continue;
    const core::Decimal& debit = it->second.debit;
    const core::Decimal& credit = it->second.credit;
    // The balance is debit minus credit for each account type: 100 debit and 250 credit give -150.
    // Any type other than Balance is printed as "W&V".
    csv += formats::csv::text_cell(account.id) + ";" + quoted_description(account.description) + ";" +
           (account.account_type == core::AccountType::Balance ? "Balans" : "W&V") + ";" + format_nl_decimal(debit) +
           ";" + format_nl_decimal(credit) + ";" + format_nl_decimal(debit - credit) + "\n";
    // Summed only for printed rows, so the TOTAAL line is the sum of the lines above it.
    debit_sum += debit;
    credit_sum += credit;
  }
  // Three semicolons leave the description and type empty, so that the sums fall under Debet,
  // Credit and Saldo.
  csv += "TOTAAL;;;" + format_nl_decimal(debit_sum) + ";" + format_nl_decimal(credit_sum) + ";" +
         format_nl_decimal(debit_sum - credit_sum) + "\n";
  return csv;
}

std::string build_accountant_readme(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int32_t year) {
  const std::string name = storage::company_display_name(storage, company_id);
  const std::string vat = storage::get_setting(storage, company_id, "company_vat", "");
  const std::string kvk = storage::get_setting(storage, company_id, "company_kvk", "");
  std::int64_t count = 0;
  // The count is only informative, so its failure is logged and the README goes on with 0.
  try {
    count = storage::query_int(*storage.acquire(), kTransactionCount, company_id, year);
  } catch (const core::DomainError& e) {
    log()->warn("The bundle's README counts no bookings: {}", e.what());
  }
  const std::string y = std::to_string(year);
  std::string out;
  out += "Accountants-export " + y + "\n";
  out += std::string(50, '=') + "\n";
  out += "\n";
  // The labels are padded to 16 characters so the values line up in plain text; a new label needs
  // the same width. The VAT and KvK lines disappear altogether when their setting is empty.
  out += "Gegenereerd op: " + core::format_local_minute(core::now()) + "\n";
  out += "Bedrijf:        " + name + "\n";
  if (!vat.empty()) out += "BTW-nummer:     " + vat + "\n";
  if (!kvk.empty()) out += "KvK-nummer:     " + kvk + "\n";
  out += "Boekjaar:       " + y + "\n";
  out += "Boekingen:      " + std::to_string(count) + "\n";
  out += "\n";
  out += "Inhoud\n";
  out += "------\n";
  // These names repeat the entry names given in accountant_bundle_zip and must change along with
  // them.
  out += "- xaf-" + y + ".xml       XAF 3.2 audit file (primaire bron)\n";
  out += "- proefbalans-" + y + ".csv  Proefbalans (semicolon-separated, NL decimaal)\n";
  out += "- README.txt           Dit bestand\n";
  out += "\n";
  out += "De XAF is de authoritatieve bron voor de accountant.\n";
  out += "De CSV is bedoeld voor snelle controle in Excel.\n";
  return out;
}

ExportArchive accountant_bundle_zip(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int32_t year, bool include_attachments) {
  const std::string y = std::to_string(year);
  // Declared before the writer, which keeps writing into it, so the file outlives the writer on
  // every way out. On success the returned archive holds it on.
  std::shared_ptr<core::SpoolFile> file = new_export_file(storage);
  formats::zip::ZipStreamWriter zip(*file);
  // Streamed into the entry instead of being built as a string first. An error while gathering
  // leaves this function, and no archive is returned.
  write_required_entry(zip, "xaf-" + y + ".xml", [&](core::ByteSink& entry) {
    audit_files::stream_xaf_export(storage, company_id, year, entry);
  });
  const std::string csv = build_trial_balance_csv(storage, company_id, year);
  std::string readme = build_accountant_readme(storage, company_id, year);

  // Which documents go in is settled before the README, so that it can name those left out.
  std::vector<Attachment> attachments;
  std::vector<LeftOut> left_out;
  if (include_attachments) plan_attachments(storage, company_id, year, attachments, left_out);
  // Must come before the README entry is added below; with nothing left out it appends nothing.
  readme += left_out_lines(left_out);

  add_required_entry(zip, "proefbalans-" + y + ".csv", csv);
  add_required_entry(zip, "README.txt", readme);
  if (!attachments.empty()) {
    // One connection serves all documents and is taken only when there are some. The README is
    // already in the archive by now, so a document that fails here is logged and the rest go on.
    auto conn = storage.acquire();
    std::int64_t bytes = 0;
    for (const Attachment& a : attachments) add_document_entry(zip, *conn, a.doc, a.name, bytes);
  }
  // A ZIP reader finds the entries through the directory written here, so this comes after the
  // last entry and before the file is handed over.
  finish_archive(zip);
  return {"accountant-bundle-" + company_id + "-" + y + ".zip", std::move(file)};
}

}  // namespace brevanto::exports
