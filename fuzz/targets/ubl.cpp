// Received UBL invoices and credit notes: the reader, and the proposed purchase booking with
// its supplier match and embedded documents.

#include <nlohmann/json.hpp>
#include <string>

#include "core/error.h"
#include "einvoice/purchase.h"
#include "formats/ubl/reader.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/database.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(ubl) {
  try {
    formats::ubl::read_ubl_invoice(input);
  } catch (const formats::ubl::UblReadError&) {
    return;
  }
  try {
    einvoice::propose_purchase(fuzz::database(), fuzz::kCompany, "factuur.xml", std::string(input));
  } catch (const core::DomainError&) {
  }
}
