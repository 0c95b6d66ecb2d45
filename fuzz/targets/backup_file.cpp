// Encrypted backup files, read as a stream under the password "fuzz" that the seeds were
// written with: the reads stay within the file, and what opens is the file without its header,
// carried key and tag. A header whose key-derivation costs pass the
// reader's bounds but would take more than a moment is passed over: each such input would cost
// the run seconds, and the bounds themselves are tried by the costs beyond them.

#include <optional>
#include <string>

#include "backup/backup_test_util.h"
#include "backup/crypto.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/check.h"

using namespace brevanto;

namespace {

constexpr std::string_view kPassword = "fuzz";
constexpr std::uint64_t kCostBudget = 256;  // KiB times passes

std::uint32_t be32(std::string_view bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

bool derivation_too_slow(std::string_view file) {
  if (file.size() < backup::kBackupMinSize || !backup::has_backup_magic(file)) return false;
  const backup::BackupKdfCosts costs{be32(file, 8), be32(file, 12), be32(file, 16)};
  const auto& max = backup::kBackupMaxCosts;
  const bool within = costs.lanes >= 1 && costs.lanes <= max.lanes && costs.passes >= 1 && costs.passes <= max.passes &&
                      costs.memory_kib >= 8 * costs.lanes && costs.memory_kib <= max.memory_kib;
  return within && std::uint64_t{costs.memory_kib} * costs.passes > kCostBudget;
}

}  // namespace

BREVANTO_FUZZ_TARGET(backup_file) {
  if (derivation_too_slow(input)) return;
  std::optional<integrations::MasterKey> carried;
  std::string plain;
  try {
    // Reading past the file's end throws what no target takes: a crash.
    plain = brevanto::testing::open_backup(input, kPassword, &carried);
  } catch (const backup::BackupFileError&) {
    return;
  }
  const std::size_t framing = backup::kBackupMinSize + (carried ? carried->size() : 0);
  fuzz::require(plain.size() + framing == input.size(), "the plaintext is the file without its frame");
}
