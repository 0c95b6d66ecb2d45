#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace brevanto::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "brevanto-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create temp dir");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failed removal in ec instead of throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

// dir_ is made before this body runs, so it lies under the old temp directory.
PrivateSystemTemp::PrivateSystemTemp() {
  if (const char* old = std::getenv("TMPDIR")) saved_ = old;
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
}

PrivateSystemTemp::~PrivateSystemTemp() {
  if (saved_) {
    ::setenv("TMPDIR", saved_->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace brevanto::testing
