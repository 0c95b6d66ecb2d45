// A bank's CSV export read by a profile: the first byte picks one of the built-in profiles or
// the generic one, or takes the first line as a stored profile's date format (profiles are
// stored by the installation's administrators, the pattern is read at every upload).

#include <string>

#include "bank/csv_statement.h"
#include "bank/profile.h"
#include "core/error.h"
#include "fuzz/fuzz.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(bank_csv) {
  if (input.empty()) return;
  const std::size_t choice = static_cast<unsigned char>(input.front()) % 12;
  std::string_view content = input.substr(1);
  const auto& builtin = bank::builtin_bank_profiles();
  bank::BankProfile profile = choice < builtin.size() ? builtin[choice] : bank::default_bank_profile();
  if (choice == 11) {
    const std::size_t end = content.find('\n');
    profile.date_format = std::string(content.substr(0, end));
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
  }
  try {
    bank::parse_csv_statement(content, profile, "NL91ABNA0417164300", [](const std::string&) { return 2; });
  } catch (const core::DomainError&) {
  }
}
