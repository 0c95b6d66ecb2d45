// CAMT.053 statements, read as an upload of that format is read.

#include <string>

#include "bank/camt053.h"
#include "core/error.h"
#include "fuzz/fuzz.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(bank_camt053) {
  try {
    bank::parse_camt053(input, [](const std::string&) { return 2; });
  } catch (const core::DomainError&) {
  }
}
