// MT940 statements, read as an upload of that format is read.

#include <string>

#include "bank/mt940.h"
#include "core/error.h"
#include "fuzz/fuzz.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(bank_mt940) {
  try {
    bank::parse_mt940(input, [](const std::string&) { return 2; });
  } catch (const core::DomainError&) {
  }
  bank::mt940_counterparty(input);
}
