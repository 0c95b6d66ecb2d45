#pragma once
// The route group "/api/v1/coa-templates": the catalogue of chart-of-accounts templates, one
// whole template, and applying a template to a company.

#include "api/router.h"

namespace brevanto::api {

RouteGroup coa_templates_routes();

}  // namespace brevanto::api
