#pragma once
// The audit layer (audit_middleware): every successful write request under /api/v1/, but
// those of the audit and auth groups, leaves one audit_log row through the writer.

#include <memory>

#include "api/router.h"
#include "audit/writer.h"

namespace brevanto::api {

Layer audit_layer(std::shared_ptr<audit::AuditWriter> writer);

}  // namespace brevanto::api
