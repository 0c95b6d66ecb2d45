/*
 * Swaps TZ, then puts the old value back, or unsets the variable when saved_ is empty because it
 * was not set before.
 */
#include "support/scoped_zone.h"

#include <cstdlib>
#include <ctime>

#include "core/clock.h"

namespace brevanto::testing {

ScopedZone::ScopedZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  setenv("TZ", zone, 1);
  tzset();
  core::load_time_zones();
}

ScopedZone::~ScopedZone() {
  if (saved_) {
    setenv("TZ", saved_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  core::load_time_zones();
}

}  // namespace brevanto::testing
