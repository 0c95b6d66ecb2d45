#pragma once
// The route group mounted at "/api/v1/audit": one page of a company's audit rows as JSON, and
// all of them as the CSV file "audit_log.csv". Both need "admin.audit" in that company.

#include <string>
#include <string_view>

#include "api/router.h"

namespace brevanto::api {

RouteGroup audit_routes();

// One field of the audit CSV (";"-separated): written as it is, or, when it holds ";", a
// double quote, CR or LF, between double quotes with each double quote doubled (RFC 4180),
// so that no stored text can end a field or a row early.
std::string csv_field(std::string_view text);

}  // namespace brevanto::api
