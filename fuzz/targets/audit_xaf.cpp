// XAF 3.2 audit files, from memory and from a source read in pieces.

#include "audit_files/reader.h"
#include "core/byte_source.h"
#include "core/error.h"
#include "fuzz/fuzz.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(audit_xaf) {
  try {
    audit_files::read_xaf_32(input);
  } catch (const core::DomainError&) {
  }
  try {
    std::size_t transactions = 0;
    audit_files::read_xaf_32(core::TextSource(input), [&](const audit_files::AuditTransaction&) { ++transactions; });
  } catch (const core::DomainError&) {
  }
}
