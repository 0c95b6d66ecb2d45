#pragma once
// The XAF group behind every layer (the reports stack: admin administers "default"), with a
// small year 2025 of company "acme" to download, helpers that post audit files as multipart
// forms, and the hand-made files of tests/audit_files/fixtures.

#include <chrono>
#include <string>
#include <vector>

#include "companies/fiscal_year.h"
#include "core/file.h"
#include "ledger/journals.h"
#include "relations/store.h"
#include "reports_fixture.h"
#include "vat/store.h"

namespace brevanto::testing {

inline std::string audit_fixture(const std::string& name) {
  return core::read_whole_file(std::string(AUDIT_FIXTURES) + "/" + name);
}

inline constexpr const char* kXafBoundary = "xaf-boundary-77";

// A form whose parts, in order, hold these contents.
inline std::string xaf_form(const std::vector<std::string>& parts) {
  std::string body;
  for (const std::string& part : parts) {
    body.append("--")
        .append(kXafBoundary)
        .append("\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.xaf\"\r\n\r\n")
        .append(part)
        .append("\r\n");
  }
  return body.append("--").append(kXafBoundary).append("--\r\n");
}

class XafStack : public Reports {
 protected:
  XafStack() { join("admin", "acme", "Admin"); }

  HttpResponse upload(const std::string& target, const std::vector<std::string>& parts, HeaderList headers = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    if (headers.empty()) headers = admin;
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kXafBoundary);
    HttpClient http = client();
    http.set_timeout(timeout);
    return http.send("POST", target, headers, xaf_form(parts));
  }

  // acme's 2025: two accounts, a relation and a VAT code with the five XML characters, the
  // twelve periods, journals V (sales), M (memorial) and E (empty), a sale, an opening entry in
  // period 0, a USD booking with its euro amounts, and bookings that stay out of the file (held
  // back, or of 2024).
  void seed_year() {
    account("acme", "1000", "Kas & Bank", core::AccountType::Balance);
    account("acme", "8000", "Omzet <hoog>", core::AccountType::ProfitLoss);
    core::Relation r;
    r.company_id = "acme";
    r.id = "R1";
    r.name = "O'Brien \"BV\"";
    r.email = "info@obrien.example";
    r.street_address = {"Dorpsstraat 1", "Ede", "6711AA", "NL"};
    r.bank_accounts = {{"NL91ABNA0417164300", std::nullopt}};
    relations::create_relation(db.storage, r);
    vat::create_code(db.storage, {"acme", "H", "Hoog", core::Decimal(21), std::string("1000"), std::nullopt});
    companies::create_fiscal_periods(db.storage, "acme", 2025);
    ledger::create_journal(db.storage, {"acme", "E", "Leeg", core::JournalType::Memorial});
    ledger::create_journal(db.storage, {"acme", "M", "Memoriaal", core::JournalType::Memorial});
    ledger::create_journal(db.storage, {"acme", "V", "Verkoop", core::JournalType::Sales});
    const core::Date jan = core::Date::from_ymd(2025, 1, 10);
    book_on("acme", jan, 2025, 1, {{"1000", 'D', "1250.50", "R1", std::nullopt, "F-1"}, {"8000", 'C', "1250.50"}}, "V");
    book_on("acme", jan, 2025, 1, {{"1000", 'D', "7"}, {"8000", 'C', "7"}}, "V", /*posted=*/false);
    book_on("acme", core::Date::from_ymd(2025, 1, 1), 2025, 0, {{"1000", 'D', "3"}, {"8000", 'C', "3"}}, "M");
    book_on("acme", core::Date::from_ymd(2025, 2, 3), 2025, 2,
            {{"1000", 'D', "100.00", std::nullopt, "92.5"}, {"8000", 'C', "100.00", std::nullopt, "92.5"}}, "M");
    book_on("acme", core::Date::from_ymd(2024, 6, 1), 2024, 6, {{"1000", 'D', "9"}, {"8000", 'C', "9"}}, "M");
  }
};

}  // namespace brevanto::testing
