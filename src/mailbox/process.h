#pragma once
// Processing one inbox message: all its attachments go in one batch to the local recognition
// service, the outcome goes into the message's status, and the service's reading comes back
// as a draft for the client to book through the booking routes. Nothing is booked here.

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ocr/quillo.h"
#include "storage/sqlite_storage.h"

namespace brevanto::mailbox {

// The reply object, members in order:
//   no attachments (the service is not asked): status "processed", id, items [], draft null;
//   otherwise: status "processed", id, items (the service's, [] when absent), succeeded and
//   failed (the service's, null when absent), draft (the "parsed" member of the first item
//   that has one, null when none does).
// The message is set 'processed' in both cases, whatever its status was. The service address
// is the company's quillo_service_url. A service that answers with a failure sets the status
// 'error' with the failure text in error_message and throws Storage "ocr failed: " + that text;
// one that cannot be reached changes nothing and throws ocr::ServiceUnreachable. Throws
// NotFound "MailboxMessage" when the company has no such message.
nlohmann::ordered_json process_inbox_message(const storage::SqliteStorage& storage, const std::string& company_id,
                                             std::int64_t id,
                                             std::chrono::milliseconds timeout = ocr::kQuilloBatchTimeout);

}  // namespace brevanto::mailbox
