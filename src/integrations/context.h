#pragma once
// What the integration handlers and the integration-aware background loops share: the
// pool, the master key and the provider registry. Built once at start-up, never changed.

#include <memory>

#include "integrations/crypto.h"
#include "integrations/registry.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations {

struct IntegrationsContext {
  storage::SqliteStorage storage;
  MasterKey master_key;
  std::shared_ptr<const Registry> registry;
};

}  // namespace brevanto::integrations
