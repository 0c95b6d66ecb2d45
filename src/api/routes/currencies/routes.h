#pragma once
// The route group "/api/v1/currency": the installation-wide exchange rates, the currency
// calculator and the currency list. Rates and currencies belong to no company; reading them
// needs only a login, writing them "admin.settings" in company "default", because a change
// moves the conversions of every company.

#include "api/router.h"

namespace brevanto::api {

RouteGroup currency_routes();

}  // namespace brevanto::api
