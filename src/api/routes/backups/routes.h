#pragma once

#include "api/router.h"

namespace brevanto::api {

// The backup routes of the settings group (/backup-now, /backup/...: list, download, delete,
// the staged restore, the preview and the restore as scenario), mounted under
// /api/v1/settings beside settings_routes(). Every one is a server operation for holders of
// "admin.settings" in company "default".
RouteGroup backups_routes();

}  // namespace brevanto::api
