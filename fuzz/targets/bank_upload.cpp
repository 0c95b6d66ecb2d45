// The whole statement upload into a company: the format by name, content or choice, the
// reading, the matching against the company's relations, rules and open items, and the staging
// of every line. The first byte picks how the upload names its format.

#include "bank/upload.h"
#include "core/error.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/database.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(bank_upload) {
  if (input.size() < 2) return;
  bank::StatementUpload upload;
  upload.bytes = input.substr(1);
  switch (static_cast<unsigned char>(input.front()) % 7) {
    case 0: upload.format = "camt053"; break;
    case 1: upload.format = "mt940"; break;
    case 2: upload.format = "csv_rabo"; break;
    case 3: upload.format = "csv"; upload.account_iban = "NL91ABNA0417164300"; break;
    case 4: upload.filename = "afschrift.xml"; break;
    case 5: upload.filename = "afschrift.sta"; break;
    default: break;  // by the content
  }
  try {
    bank::parse_bank_statement(fuzz::database(), fuzz::kCompany, upload);
  } catch (const core::DomainError&) {
  }
}
