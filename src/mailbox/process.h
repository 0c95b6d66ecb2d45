#pragma once
// Processing one inbox message: all its attachments go in one batch to the local recognition
// service, the outcome goes into the message's status, and the service's reading comes back
// as a draft for the client to book through the booking routes. Nothing is booked here.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ocr/quillo.h"
#include "storage/sqlite_storage.h"

namespace brevanto::mailbox {

// What processing a message gives, as the service wrote it.
struct ProcessedMessage {
  std::int64_t id = 0;
  nlohmann::ordered_json items;  // the service's, whatever its type; [] when absent
  // The service's, null when absent; nothing when the message has no attachments, for then
  // the service is not asked.
  std::optional<nlohmann::ordered_json> succeeded;
  std::optional<nlohmann::ordered_json> failed;
  nlohmann::ordered_json draft;  // the "parsed" member of the first item that has one, else null
};

// The message is set 'processed' whether the service was asked or not, whatever its status
// was. The service address is the company's quillo_service_url. A service that answers with a
// failure sets the status 'error' with the failure text in error_message and throws Storage
// "ocr failed: " + that text; one that cannot be reached changes nothing and throws
// ocr::ServiceUnreachable. Throws NotFound "MailboxMessage" when the company has no such
// message.
ProcessedMessage process_inbox_message(const storage::SqliteStorage& storage, const std::string& company_id,
                                       std::int64_t id, std::chrono::milliseconds timeout = ocr::kQuilloBatchTimeout);

}  // namespace brevanto::mailbox
