#pragma once
// Request bodies of the booking-template routes.

#include <string_view>

#include "json/shared_bodies.h"

namespace brevanto::templates {

struct RunBodyName {
  static constexpr std::string_view value = "RunBody";
};

using RunBody = json::CompanyOnlyBody<RunBodyName>;                // POST /templates/run-recurring

}  // namespace brevanto::templates
