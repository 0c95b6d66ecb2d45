#include "mailbox/process.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <vector>

#include "core/error.h"
#include "ocr/model.h"

namespace brevanto::mailbox {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kMessageOfCompany =
    "SELECT company_id FROM mailbox_messages WHERE id = ?1 AND company_id = ?2";
// No ORDER BY needed: the index on message_id yields the rows in the order they were stored.
constexpr std::string_view kAttachments = "SELECT filename, bytes FROM mailbox_attachments WHERE message_id = ?1";
constexpr std::string_view kSetProcessed = "UPDATE mailbox_messages SET status = 'processed' WHERE id = ?1";
constexpr std::string_view kSetError = "UPDATE mailbox_messages SET status = 'error', error_message = ?1 WHERE id = ?2";

// The parsed member of the first item that carries one decides, even when it is null.
Json draft_of(const Json& reply) {
  const auto items = reply.find("items");
  if (items == reply.end() || !items->is_array()) return nullptr;
  for (const Json& item : *items) {
    if (!item.is_object()) continue;
    if (const auto parsed = item.find("parsed"); parsed != item.end()) return *parsed;
  }
  return nullptr;
}

Json member_or(const Json& reply, const char* name, Json fallback) {
  const auto it = reply.find(name);
  return it == reply.end() ? std::move(fallback) : *it;
}

}  // namespace

ProcessedMessage process_inbox_message(const storage::SqliteStorage& storage, const std::string& company_id,
                                       std::int64_t id, std::chrono::milliseconds timeout) {
  std::vector<ocr::OcrBatchItem> items;
  {
    auto conn = storage.acquire();
    bool found = false;
    storage::query(*conn, kMessageOfCompany, [&](const storage::Row&) { found = true; }, id, company_id);
    if (!found) throw core::DomainError::not_found("MailboxMessage", std::to_string(id));
    storage::query(
        *conn, kAttachments,
        [&](const storage::Row& row) { items.push_back({row.opt_text("filename").value_or(""), row.text("bytes")}); },
        id);
    if (items.empty()) {
      storage::execute(*conn, kSetProcessed, id);
      return {id, Json::array(), std::nullopt, std::nullopt, nullptr};
    }
  }
  const std::string url =
      storage::get_setting(storage, company_id, "quillo_service_url", ocr::OcrSettings{}.quillo_service_url);
  Json reply;
  try {
    reply = ocr::quillo_recognize_batch(url, items, timeout);
  } catch (const ocr::ServiceUnreachable&) {
    throw;  // says nothing about the message: it stays as it was, to be processed again
  } catch (const std::runtime_error& e) {
    try {
      storage::execute(*storage.acquire(), kSetError, std::string(e.what()), id);
    } catch (const core::DomainError&) {
      // The caller hears of the service's failure either way.
    }
    throw core::DomainError::storage(std::string("ocr failed: ") + e.what());
  }
  storage::execute(*storage.acquire(), kSetProcessed, id);
  return {id, member_or(reply, "items", Json::array()), member_or(reply, "succeeded", nullptr),
          member_or(reply, "failed", nullptr), draft_of(reply)};
}

}  // namespace brevanto::mailbox
