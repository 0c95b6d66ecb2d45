#pragma once

#include <optional>
#include <string>

namespace brevanto::testing {

// Sets TZ and settles the local zone for one test; puts the old zone back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone);
  ~ScopedZone();
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace brevanto::testing
