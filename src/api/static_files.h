#pragma once
// The whole HTTP application around the API router: the documentation folder under
// "/docs-raw", the static front-end for every other path, and the outer response headers.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "api/http.h"
#include "api/router.h"

namespace brevanto::api {

struct FrontEndFolders {
  std::filesystem::path static_dir;
  std::filesystem::path docs_dir;
};

// STATIC_DIR, else "static" beside the executable when it exists, else "web/static";
// DOCS_DIR, else "docs" beside the executable when it exists, else "docs".
FrontEndFolders front_end_folders_from_env();

// A file below root for a URL path (raw, percent-encoded); a folder gives its "index.html".
// Missing files, paths that would leave root, and an empty root answer 404 with an empty body.
Reply serve_folder(const std::filesystem::path& root, const Request& request, std::string_view url_path);

class Application {
 public:
  Application(Router api, FrontEndFolders folders);
  Reply handle(Request& request) const;
  // How a request's body is received, from its head: its route's plan (Router::body_plan), no
  // body where no route serves it.
  BodyPlan body_limit(const Request& head) const;

 private:
  Router api_;
  FrontEndFolders folders_;
};

}  // namespace brevanto::api
