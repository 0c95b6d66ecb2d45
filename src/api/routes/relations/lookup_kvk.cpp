// The lookup of a number in the chamber-of-commerce register, to fill a relation form. Nothing
// is stored. The register's key and address are installation-wide settings of company
// "default", whatever the request's company.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/relations/handlers.h"
#include "api/routes/relations/queries.h"
#include "core/error.h"
#include "relations/kvk/answer.h"
#include "relations/kvk/client.h"
#include "relations/kvk/wire.h"
#include "settings/secrets.h"

namespace brevanto::api::relation_handlers {

Reply lookup_kvk_handler(RequestContext& ctx) {
  const auto q = query<KvkLookupQuery>(ctx);
  const std::optional<std::string> number = kvk::kvk_number(q.nr.value_or(""));
  if (!number) throw core::DomainError::validation("error.kvk.invalid_number");
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string key = settings::get_secret_setting(storage, "default", "kvk_api_key", "");
  if (key.empty()) throw core::DomainError::validation("error.kvk.api_key_missing");
  const std::string url = storage::get_setting(storage, "default", "kvk_api_url", std::string(kvk::kDefaultApiUrl));
  return json_reply(kvk::lookup(*number, key, url, kvk::client_options_from_env()));
}

}  // namespace brevanto::api::relation_handlers
