#pragma once
// The route group "/api/v1/relations": a company's customers and suppliers with their
// addresses and bank accounts, and the lookup of a number in the chamber-of-commerce register.

#include "api/router.h"

namespace brevanto::api {

RouteGroup relations_routes();

}  // namespace brevanto::api
