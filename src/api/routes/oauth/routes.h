#pragma once
// The route group mounted at "/api/v1/oauth": the identity providers (list, save, delete),
// the login redirect and the callback of an OpenID Connect login.

#include "api/router.h"

namespace brevanto::api {

// Each group holds its own store of pending logins, shared by its login and callback. The
// installation's test setting for provider addresses is read from the environment here.
RouteGroup oauth_routes();

}  // namespace brevanto::api
