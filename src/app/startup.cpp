/*
 * Answers the command-line options and takes the process from its environment to a listening
 * server. run_server loads the configuration and the log, then serve opens the database, the
 * integrations, the background tasks and the HTTP server, in that order because each step uses
 * what the earlier ones made. A waiting restore is activated while the database is being opened,
 * and undone if the restored file does not work. Failures that should end the start travel as
 * StartupError; run_server logs them and passes them on.
 */
#include "app/startup.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "api/api_router.h"
#include "api/app_state.h"
#include "api/http.h"
#include "api/rate_limiter.h"
#include "api/server.h"
#include "api/static_files.h"
#include "core/clock.h"
#include "core/version.h"
#include "integrations/error.h"
#include "scenarios/scenarios.h"
#include "app/config.h"
#include "app/logging.h"
#include "app/loops.h"
#include "backup/folder.h"
#include "backup/restore.h"
#include "backup/secrets_key.h"
#include "app/seeds.h"
#include "app/startup_error.h"

namespace brevanto::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage =
    "Usage: brevanto [--help | --version]\n"
    "\n"
    "Starts the Brevanto bookkeeping server: it opens its database, brings it up to date and serves\n"
    "its API (and a front-end folder, when one is set) on http://127.0.0.1:8080 until it is ended.\n"
    "\n"
    "Start-up settings come from the environment, or from a config.env file of KEY=value lines\n"
    "beside the program (else in the current folder):\n"
    "  DATABASE_URL           the database (sqlite:./data/brevanto.db); brevanto.log lies beside it\n"
    "  PORT                   the port to listen on (8080)\n"
    "  BREVANTO_BIND          the IP address to listen on (127.0.0.1)\n"
    "  BREVANTO_LOG           the log filter, e.g. info,storage=debug (info)\n"
    "  ADMIN_PASSWORD         the password of the first administrator \"admin\" on an empty database\n"
    "  BREVANTO_SINGLE_USER   1, on, yes or true: a local one-person installation without login\n"
    "  STATIC_DIR, DOCS_DIR   the folders of the front end and the documentation\n"
    "The README names the others.\n"
    "\n"
    "  -h, --help       print this text and exit\n"
    "  -V, --version    print the version and exit\n";

// The restored file as the live database, opened and migrated; nothing after the previous
// database was put back because it could not be.
std::optional<storage::SqliteStorage> open_restored(const DatabaseLocation& db, const backup::ActivatedRestore& restored) {
  std::string reason;
  try {
    storage::SqliteStorage storage = storage::SqliteStorage::connect(db.url);
    // A false result from migrate is treated like an exception here, because the previous database
    // can still be put back.
    if (storage.migrate()) return storage;
    reason = "migrations failed, see the log above";
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // Every connection to the restored file is closed here.
  try {
    // If putting the previous file back fails too, the start ends instead of going on with
    // whichever file is in place.
    backup::revert_restore(restored, core::now(), reason);
  } catch (const backup::RestoreError& e) {
    throw StartupError(e.message, e.detail);
  }
  return std::nullopt;
}

// The database, migrated: a waiting restore activated first, and undone again when the restored
// file cannot be opened and migrated.
storage::SqliteStorage open_database(const DatabaseLocation& db) {
  // Only the default form gets its folder made here; connect never makes one.
  if (db.url.starts_with("sqlite:./")) {
    // The error code keeps a failure from throwing here; if the folder is still missing, the
    // connect below fails and is reported as a StartupError. For sqlite:./data/brevanto.db the
    // folder is data.
    std::error_code ec;
    fs::create_directories(fs::path(db.path).parent_path(), ec);
  }
  std::optional<backup::ActivatedRestore> restored;
  try {
    // This comes before the first connect, so this process has no connection open on a database
    // file that is about to be replaced.
    restored = backup::activate_pending_restore(db.path, core::now());
  } catch (const backup::RestoreError& e) {
    throw StartupError(e.message, e.detail);
  }
  if (restored) {
    if (std::optional<storage::SqliteStorage> storage = open_restored(db, *restored)) return std::move(*storage);
  }
  try {
    // Reached when no restore was waiting, or when open_restored gave nothing because the previous
    // database is back in place.
    storage::SqliteStorage storage = storage::SqliteStorage::connect(db.url);
    storage.migrate();
    return storage;
  } catch (const std::exception& e) {
    throw StartupError("Failed to connect to database", e.what());
  }
}

std::shared_ptr<const integrations::IntegrationsContext> open_integrations(const storage::SqliteStorage& storage) {
  integrations::MasterKey key;
  std::error_code ec;
  // This has to be asked before ensure_master_key, which may create the file and so hide that it
  // was missing. With an error code, exists also gives false when the file cannot be examined, and
  // that counts as missing here.
  const bool key_file_was_missing = !fs::exists(integrations::master_key_file(storage), ec);
  try {
    key = integrations::ensure_master_key(storage);
  } catch (const integrations::IntegrationError& e) {
    throw StartupError("integraties: master-key initialisatie mislukt", e.diagnostic());
  }
  backup::check_installation_key(storage, key, key_file_was_missing);
  auto registry = std::make_shared<const integrations::Registry>(integrations::build_registry());
  // The context holds its own storage and key, and is shared as const between the integrations
  // loop and the API state.
  return std::make_shared<const integrations::IntegrationsContext>(
      integrations::IntegrationsContext{storage, key, std::move(registry)});
}

// What a server killed during a backup, a download or a restore staging left behind.
void remove_backup_leftovers(const storage::SqliteStorage& storage, const DatabaseLocation& db) {
  if (const std::size_t removed = backup::remove_abandoned_scratch_files(storage, db.path); removed > 0) {
    log()->info("Removed {} scratch files left by a server that ended during a backup or a restore staging",
                removed);
  }
}

BindAddress listening_address() {
  const std::string text = env_text("BREVANTO_BIND").value_or("127.0.0.1");
  // An address that cannot be read ends the start, unlike the unreadable values that serve
  // collects, reports and then passes over.
  auto address = parse_bind_address(text);
  if (!address) {
    throw StartupError("BREVANTO_BIND must be a valid IP address (e.g. 127.0.0.1 or 0.0.0.0)",
                       "invalid IP address syntax: " + text);
  }
  return *address;
}

void announce(const BindAddress& address, std::uint16_t port) {
  const std::string where = socket_address_text(address, port);
  if (address.loopback) {
    log()->info("Server listening on http://{}", where);
    log()->info("Open http://{} in your browser", where);
  } else {
    log()->warn(
        "Server bound on {} (not loopback) \u2014 exposed to network. Use a reverse proxy with TLS for remote "
        "access. Set BREVANTO_BIND=127.0.0.1 to restrict to localhost-only.",
        where);
  }
}

}  // namespace

// The schema is migrated before anything else touches it. Rows without a company are only counted
// and warned about. The leftovers are removed while no background task runs yet, so a scratch file
// of this process's own backup loop cannot be among them.
storage::SqliteStorage prepare_database(const DatabaseLocation& db) {
  storage::SqliteStorage storage = open_database(db);
  if (const std::uint64_t orphans = storage.check_company_integrity(); orphans > 0) {
    log()->warn("Found {} rows with a company_id that no longer matches any company. Review the warnings above.",
                orphans);
  }
  remove_backup_leftovers(storage, db);
  scenarios::remove_unfinished_scenarios(storage);
  seed_database(storage, db.url);
  return storage;
}

namespace {

// In the log and on standard error, which a service manager keeps.
void say_unreadable(const std::vector<UnreadableValue>& unreadable) {
  for (const UnreadableValue& value : unreadable) {
    const std::string text = unreadable_text(value);
    // The text goes in as an argument, not as the format string, so braces in a value are
    // harmless. The log's formatter escapes it; standard error bypasses that formatter, which is
    // why the next line calls escape_log_text itself.
    log()->warn("{}", text);
    std::cerr << escape_log_text(text) << '\n';
  }
}

// The list arrives with what init_logging could not read. The port and the transport limits add
// theirs before say_unreadable, so one report covers them all.
int serve(std::vector<UnreadableValue> unreadable) {
  log()->info("Brevanto v{} starting...", kVersion);
  const std::uint16_t port = port_from_env(unreadable);
  const api::TransportLimits limits = transport_limits_from_env(unreadable);
  say_unreadable(unreadable);
  // Before any thread: the date library's first load of its database is not safe to race.
  core::load_time_zones();

  const DatabaseLocation db = database_from_env();
  const storage::SqliteStorage storage = prepare_database(db);
  if (const std::size_t removed = api::remove_abandoned_body_files(api::body_file_folder()); removed > 0) {
    log()->info("Removed {} upload files left by a server that ended during the upload", removed);
  }
  const auto integrations = open_integrations(storage);

  // Declared after storage and integrations, so it is destroyed before them, also when a later
  // step throws.
  Supervisor supervisor;
  // Each task is moved out of the temporary list into the supervisor. The tasks are handed over
  // before the bind, so they may already be at work when the address turns out to be taken.
  for (BackgroundTask& task : background_tasks(TaskInputs{storage, db.path, integrations})) {
    supervisor.run_supervised(std::move(task));
  }

  api::AppState state{storage, api::make_login_limiter(), api::make_feature_limiter(), integrations, {}, false, {}};
  state.single_user = single_user_enabled();
  if (state.single_user) {
    log()->info("Single-user mode enabled (BREVANTO_SINGLE_USER): login screen will be bypassed");
  }
  state.started_at = core::now();
  // When the program's own folder is not known, the path keeps its initial value.
  if (const fs::path exe_dir = executable_dir(); !exe_dir.empty()) state.config_env_path = (exe_dir / "config.env").string();
  // The state is moved into the router here, so its fields have to be filled in above this line.
  const api::Application app(api::build_api_router(std::move(state)), api::front_end_folders_from_env());

  const BindAddress address = listening_address();
  announce(address, port);
  // Both handlers hold app by reference; it is declared before the server and therefore outlives
  // it.
  api::HttpServer server([&app](api::Request& request) { return app.handle(request); },
                         [&app](const api::Request& head) { return app.body_limit(head); }, limits);
  try {
    server.bind(address.ip, port);
  } catch (const std::exception& e) {
    throw StartupError("Failed to bind address", e.what());
  }
  // Blocks for as long as the server serves. A false result becomes a StartupError, so only a
  // regular end gives exit status 0.
  if (!server.listen()) throw StartupError("Server error", "the listener stopped accepting connections");
  return 0;
}

}  // namespace

int run_server() {
  // Comes before init_logging because config.env may set BREVANTO_LOG and DATABASE_URL, which
  // decide the log's filter and folder.
  load_config_env();
  std::vector<UnreadableValue> unreadable;
  init_logging(unreadable);
  try {
    return serve(std::move(unreadable));
  } catch (const StartupError& e) {
    // The entry writes it to standard error; whoever reads only the log (after the announcement
    // lines of a failed bind) learns of it too.
    log()->error("{}", e.what());
    // Rethrows the same exception object, so main can still tell a StartupError from other
    // failures and word its message accordingly.
    throw;
  } catch (const std::exception& e) {
    log()->error("Server error: {}", e.what());
    throw;
  }
}

std::optional<CommandLineAnswer> command_line_answer(const std::vector<std::string_view>& arguments) {
  constexpr std::string_view kKnown[] = {"--help", "-h", "--version", "-V"};
  // The whole list is checked before any option is answered: "--help --foo" gives the
  // unknown-argument message on standard error with status 2, not the help. An option handled
  // below must also be in kKnown, or it is refused here.
  for (const std::string_view argument : arguments) {
    if (std::find(std::begin(kKnown), std::end(kKnown), argument) == std::end(kKnown)) {
      return CommandLineAnswer{fmt::format("Unknown argument: {}\n{}", argument, kUsage), true, 2};
    }
  }
  const auto given = [&](std::string_view a, std::string_view b) {
    return std::find_if(arguments.begin(), arguments.end(), [&](std::string_view x) { return x == a || x == b; }) !=
           arguments.end();
  };
  // Help goes before the version whatever their order, so "--version --help" prints the usage
  // text. With no arguments neither test matches, and the empty result tells main to start the
  // server.
  if (given("--help", "-h")) return CommandLineAnswer{std::string(kUsage)};
  if (given("--version", "-V")) return CommandLineAnswer{fmt::format("Brevanto v{}\n", kVersion)};
  return std::nullopt;
}

}  // namespace brevanto::app
