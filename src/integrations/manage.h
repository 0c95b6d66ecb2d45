#pragma once
// Adding, changing, deleting and testing a company's integrations. Credentials are encrypted
// under the master key before they are stored and are decrypted only for a test, in memory;
// nothing here logs them or returns them. Each operation checks everything first and then
// changes integrations with one statement at most.
//
// Errors are IntegrationError:
//   create  UnknownProvider (not in the catalog, or no registered client), Config "provider
//           not yet available (status=coming_soon)" / "sync_interval_minutes < 5", Crypto,
//           Storage (the database's message: a name the company already has for the
//           provider, an unknown company; "created row vanished")
//   update  NotFound (no such integration in the company), Crypto, Storage
//   delete  NotFound, Storage
//   test    NotFound, UnknownProvider, the credentials' errors, the provider's test error

#include <string>

#include "integrations/context.h"
#include "integrations/store.h"
#include "integrations/wire.h"

namespace brevanto::integrations {

// A new, enabled integration of the company, as stored.
Integration create_integration(const IntegrationsContext& context, const std::string& company_id,
                               const IntegrationCreatePayload& payload);
// The given members replace the stored ones (config whole, credentials re-encrypted); the
// interval is stored as given. Returns the integration as stored.
Integration update_integration(const IntegrationsContext& context, const std::string& id,
                               const std::string& company_id, const IntegrationUpdate& update);
// Removes the integration's row only: its drafts and runs stay.
void delete_integration(const storage::SqliteStorage& storage, const std::string& id, const std::string& company_id);
// The provider's test over the stored credentials and configuration, enabled or not. Writes
// nothing.
void test_integration(const IntegrationsContext& context, const std::string& id, const std::string& company_id);

}  // namespace brevanto::integrations
