/*
 * Checks how an application serves its front-end and docs folders beside the API, over a real test
 * server, and how the folder settings are read. The fixture writes a small tree to a temporary
 * folder, with a file outside both served folders, and mounts one API route behind the response
 * headers layer. Requests then show which side answered by the headers they carry. The last tests
 * call the folder functions directly, without a server.
 */
#include "api/static_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "api/layers.h"
#include "support/temp_dir.h"
#include "test_server.h"

namespace brevanto::api {
namespace {

using testing::TempDir;
using testing::TestServer;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before
// anything reads it.
void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Compared as a whole, so a change to the policy the server sends has to be repeated here.
const std::string kCsp =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
    "blob:; font-src 'self'; media-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; base-uri 'self'; "
    "form-action 'self'";

class FrontEnd : public ::testing::Test {
 protected:
  FrontEnd() {
    // The 200 letters make the page long enough for the gzip check below.
    write_file(dir.file("static/index.html"), "<html>" + std::string(200, 'a') + "</html>");
    write_file(dir.file("static/app/app.js"), "console.log(1);");
    write_file(dir.file("static/app/index.html"), "app index");
    write_file(dir.file("docs/guide.md"), "# Guide");
    // Lies one step above both served folders and really exists, so a 404 for it means refusal and
    // not a missing file.
    write_file(dir.file("secret.txt"), "do not serve");
    Router api;
    RouteGroup group;
    group.get("/", kAnyUser, [](RequestContext&) { return Reply::json(200, "[]"); });
    api.mount("/api/v1/items", group);
    api.layer(response_headers_layer());
    auto app = std::make_shared<Application>(std::move(api),
                                             FrontEndFolders{dir.file("static"), dir.file("docs")});
    // The handler holds its own shared pointer, which keeps the application alive as long as the
    // server may call it.
    server = std::make_unique<TestServer>([app](Request& request) { return app->handle(request); });
  }

  // Declared before the server, so it is destroyed after it and the files outlast the last
  // request.
  TempDir dir;
  std::unique_ptr<TestServer> server;
};

TEST_F(FrontEnd, ServesTheFrontEndWithItsCacheHeader) {
  auto client = server->client();
  auto index = client.get("/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.header("content-type"), "text/html");
  EXPECT_EQ(index.header("cache-control"), "public, max-age=300, must-revalidate");
  EXPECT_EQ(index.header("content-security-policy"), kCsp);
  EXPECT_EQ(index.header("permissions-policy"), "camera=(self), microphone=(), geolocation=(), payment=()");
  EXPECT_EQ(index.header("x-frame-options"), "DENY");
  // A folder without a trailing slash answers with its index.html.
  EXPECT_EQ(client.get("/app").body, "app index");
  EXPECT_EQ(client.get("/app/app.js").header("content-type"), "text/javascript");

  auto gzipped = client.get("/", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(gzipped.header("content-encoding"), "gzip");
}

TEST_F(FrontEnd, ServesTheDocsWithoutCaching) {
  auto guide = server->client().get("/docs-raw/guide.md");
  EXPECT_EQ(guide.status, 200);
  EXPECT_EQ(guide.body, "# Guide");
  EXPECT_EQ(guide.header("cache-control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(guide.header("content-security-policy"), kCsp);
}

TEST_F(FrontEnd, MissingFilesAndEscapesAre404) {
  auto client = server->client();
  // Two plain misses come first, then climbs out of the folders with the dots or the slash written
  // plainly or percent-encoded. The last target lacks the slash after the docs prefix and must not
  // reach guide.md.
  for (const char* target : {"/nothing.html", "/docs-raw/none.md", "/../secret.txt", "/%2e%2e/secret.txt",
                             "/app/%2E%2E/%2E%2E/secret.txt", "/docs-raw/..%2fsecret.txt", "/docs-rawguide.md"}) {
    SCOPED_TRACE(target);
    auto response = client.get(target);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "");
  }
}

TEST_F(FrontEnd, UnmatchedApiPathsFallToTheFrontEndOutsideTheApiLayers) {
  auto client = server->client();
  auto api = client.get("/api/v1/items");
  EXPECT_EQ(api.status, 200);
  EXPECT_EQ(api.header("x-xss-protection"), "1; mode=block");
  EXPECT_EQ(api.header("permissions-policy"), "camera=(), microphone=(), geolocation=()");
  EXPECT_EQ(api.header("cache-control"), "no-cache, no-store, must-revalidate");

  // The front end's cache header and the absent x-xss-protection show that this 404 did not come
  // through the API's layers.
  auto unmatched = client.get("/api/v1/unknown");
  EXPECT_EQ(unmatched.status, 404);
  EXPECT_FALSE(unmatched.header("x-xss-protection"));
  EXPECT_EQ(unmatched.header("cache-control"), "public, max-age=300, must-revalidate");
  EXPECT_EQ(client.send("POST", "/api/v1/unknown").status, 405);
}

TEST(ServeFolder, EmptyFolderSettingServesNothing) {
  TempDir dir;
  write_file(dir.file("data/brevanto.db"), "the whole administration");
  const auto previous = std::filesystem::current_path();
  // From here an empty folder taken as a relative path would find the database file. The setting
  // holds for the whole process, so it is put back before the checks.
  std::filesystem::current_path(dir.path());
  Request request;
  request.method = "GET";
  Reply reply = serve_folder("", request, "/data/brevanto.db");
  std::filesystem::current_path(previous);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "");
}

TEST(ServeFolder, FoldersFromTheEnvironment) {
  ::setenv("STATIC_DIR", "/srv/front", 1);
  ::unsetenv("DOCS_DIR");
  FrontEndFolders folders = front_end_folders_from_env();
  EXPECT_EQ(folders.static_dir, "/srv/front");
  EXPECT_EQ(folders.docs_dir, "docs");
  ::unsetenv("STATIC_DIR");
  // The second call sees the variable gone, so the environment is read on each call and not
  // remembered.
  EXPECT_EQ(front_end_folders_from_env().static_dir, "web/static");
}

}  // namespace
}  // namespace brevanto::api
