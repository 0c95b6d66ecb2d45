#pragma once
// The booking stack (journals_stack.h: boss administers "default" and "acme"; bea keeps the
// books of "acme" with "bank.import" and "booking.review" but no "admin.settings"; ada, of the
// Api group, lacks "bank.import"; rita reads only) with the bank routes and the built-in bank
// profiles. Uploads go to "acme" unless a test says otherwise; rows of relations, templates and
// invoices are written straight into the database.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/seeds.h"
#include "journals_stack.h"

namespace brevanto::testing {

// One part of a multipart form: file name and content.
struct FilePart {
  std::string filename;
  std::string content;
};

inline constexpr const char* kBankBoundary = "bank-boundary-41c9";

inline std::string bank_form(const std::vector<FilePart>& parts) {
  std::string body;
  for (const FilePart& part : parts) {
    body.append("--")
        .append(kBankBoundary)
        .append("\r\nContent-Disposition: form-data; name=\"file\"; filename=\"")
        .append(part.filename)
        .append("\"\r\nContent-Type: application/octet-stream\r\n\r\n")
        .append(part.content)
        .append("\r\n");
  }
  return body.append("--").append(kBankBoundary).append("--\r\n");
}

class BankStack : public JournalsStack {
 protected:
  BankStack() { app::seed_bank_profiles(db.storage); }

  // POST /api/v1/bank/parse?company_id=acme&<query> with the parts.
  HttpResponse upload(const std::vector<FilePart>& parts, const std::string& query = "",
                      HeaderList headers = as("boss")) const {
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
    return client().send("POST", "/api/v1/bank/parse?company_id=acme" + (query.empty() ? "" : "&" + query), headers,
                         bank_form(parts));
  }
  // A CSV file in the generic layout (date,amount,description,name,iban) after a header row.
  HttpResponse upload_csv(const std::vector<std::string>& rows, const std::string& query = "") const {
    std::string csv = "date,amount,description,name,iban\n";
    for (const std::string& row : rows) csv += row + "\n";
    return upload({{"bank.csv", csv}}, query);
  }
  // The entries of the first statement of an upload that must succeed.
  Json entries_of(const HttpResponse& reply) const {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply)["statements"][0]["entries"];
  }

  // "ref:open" of each item of the company's open-items list, in order; the query goes on after
  // the company ("&kind=creditor").
  std::string open_items_of(const std::string& company, const std::string& query,
                            const HeaderList& headers = as("boss")) const {
    const HttpResponse reply = get("/api/v1/bank/open-items?company_id=" + company + query, headers);
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json body = body_of(reply);
    std::string refs;
    for (const Json& item : body["items"]) {
      refs += (refs.empty() ? "" : " ") + item["invoice_ref"].get<std::string>() + ":" +
              item["open_amount"].get<std::string>();
    }
    return refs;
  }

  std::int64_t staged(const std::string& company = "acme") const {
    return count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = '" + company + "'");
  }

  void add_relation(const std::string& id, const std::string& name, const std::vector<std::string>& ibans = {},
                    const std::string& company = "acme") {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT INTO relations (company_id, id, name) VALUES (?3, ?1, ?2)", id, name, company);
    for (const std::string& iban : ibans) {
      storage::execute(*conn,
                       "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES (?3, ?1, ?2)",
                       id, iban, company);
    }
  }

  // A booking template of "acme" recognising bank lines; lines as stored JSON text.
  void add_template(const std::string& id, const std::string& lines, const std::optional<std::string>& iban,
                    const std::optional<std::string>& name_contains,
                    const std::optional<std::string>& relation = std::nullopt) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO booking_templates (id, company_id, name, journal_id, lines, match_iban, "
                     "match_name_contains, relation_id) VALUES (?1, 'acme', ?1, 'MEMO', ?2, ?3, ?4, ?5)",
                     id, lines, iban, name_contains, relation);
  }

  // An invoice line of the relation (none: a line without one) on the account (13xx debtors,
  // 16xx creditors), dated 2024-01-15 in period 1 of a memorial journal of "acme" unless
  // said otherwise.
  void add_invoice_line(const std::optional<std::string>& relation, const std::string& invoice,
                        const std::string& account, const std::string& side, const std::string& amount, int period = 1,
                        const std::string& journal = "MEMO", const std::string& date = "2024-01-15",
                        const std::string& company = "acme") {
    auto conn = db.storage.acquire();
    const std::int64_t id = next_transaction_++;
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES (?5, ?1, ?2, 'factuur', ?3, 2024, ?4)",
                     id, journal, period, date, company);
    storage::execute(*conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit, relation_id, invoice_ref) "
                     "VALUES (?8, ?1, 1, ?2, ?3, 'factuur', ?4, ?5, ?6, ?7)",
                     id, account, date, amount, side, relation, invoice, company);
  }

  // Creates the rule as boss through the API; the new id.
  std::string add_bank_rule(Json body) {
    const HttpResponse reply = send("POST", "/api/v1/bank/match-rules?company_id=acme", body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", "");
  }

 private:
  std::int64_t next_transaction_ = 9000;
};

}  // namespace brevanto::testing
