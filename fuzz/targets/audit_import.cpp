// The whole import of an audit file into a database: into the company that exists, or into a
// new one that the import makes; the first byte picks the company and the opening-balance mode.

#include <string>

#include "audit_files/import.h"
#include "core/byte_source.h"
#include "core/error.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/database.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(audit_import) {
  if (input.empty()) return;
  static const char* const kModes[] = {"keep_existing", "merge", "overwrite"};
  static unsigned long imported = 0;
  const auto choice = static_cast<unsigned char>(input.front());
  const std::string company = choice & 0x80 ? fuzz::kCompany : "import" + std::to_string(++imported);
  try {
    audit_files::import_audit_file(fuzz::database(), company, core::TextSource(input.substr(1)), kModes[choice % 3],
                                   std::nullopt);
  } catch (const core::DomainError&) {
  }
}
