#pragma once
// The route group "/api/v1/currency": the installation-wide exchange rates (by hand or from
// the public reference-rate service), the currency calculator and the currency list, and the
// revaluation of a company's open foreign-currency items. Rates and currencies belong to no
// company; reading them needs only a login, writing them "admin.settings" in company
// "default", because a change moves the conversions of every company. Booking a revaluation
// needs "booking.create" in the request's company.

#include "api/router.h"

namespace brevanto::api {

RouteGroup currency_routes();

}  // namespace brevanto::api
