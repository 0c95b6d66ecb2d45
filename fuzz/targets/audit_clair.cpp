// CLAIR audit files, and the test that tells them from XAF.

#include "audit_files/reader.h"
#include "core/error.h"
#include "fuzz/fuzz.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(audit_clair) {
  audit_files::is_clair_file(input);
  try {
    audit_files::read_clair(input);
  } catch (const core::DomainError&) {
  }
}
