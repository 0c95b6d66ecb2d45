// Received UBL invoices and credit notes: the reader over the bytes as they come, and the
// upload's proposed purchase booking with its supplier match and embedded documents.

#include <nlohmann/json.hpp>
#include <string>

#include "core/error.h"
#include "core/unicode.h"
#include "einvoice/purchase.h"
#include "formats/ubl/reader.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/database.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(ubl) {
  try {
    formats::ubl::read_ubl_invoice(input);
  } catch (const formats::ubl::UblReadError&) {
  }
  // The upload's road: its text made valid UTF-8, and a proposal only for what reads (the
  // proposal reads the database).
  const std::string text = core::sanitize_utf8(input);
  try {
    formats::ubl::read_ubl_invoice(text);
  } catch (const formats::ubl::UblReadError&) {
    return;
  }
  try {
    einvoice::propose_purchase(fuzz::database(), fuzz::kCompany, "factuur.xml", text);
  } catch (const core::DomainError&) {
  }
}
