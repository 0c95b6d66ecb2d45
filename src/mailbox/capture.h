#pragma once
// Mobile capture: a photographed receipt with a few typed values, stored as an inbox message
// in the folder "MOBILE" with one attachment and a mobile_captures row. Nothing is booked.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "mailbox/inbox_store.h"
#include "storage/sqlite_storage.h"

namespace brevanto::mailbox {

// One file part passes at exactly this size.
inline constexpr std::size_t kMaxCaptureBytes = 64u * 1024 * 1024;

// The type, ASCII letters lowered, starts with "image/" or is exactly "application/pdf" or
// "application/octet-stream" (so parameters pass only for images).
bool is_allowed_capture_type(std::string_view content_type);

struct CaptureForm {
  std::string filename = "bon.jpg";
  std::string content_type = "application/octet-stream";
  std::string bytes;
  std::optional<std::string> amount;  // as typed, trimmed, unchecked
  std::string currency = "EUR";
  std::optional<std::string> category;
  std::optional<std::string> receipt_date;  // as typed, unchecked
  std::optional<std::string> notes;

  // A file part: its name and type when it gives them (empty: keeps the current ones), then
  // its bytes. Throws Validation "error.mobile_capture.bad_content_type" or
  // "error.mobile_capture.too_large".
  void take_file(std::string filename, std::string content_type, std::string content);
  // A text field: amount, currency, category, receipt_date or notes, trimmed (the currency
  // upper-cased); an empty text is ignored, and so are other names.
  void take_field(std::string_view name, std::string_view text);
};

// Stores the capture under the company (sender: the capturing user, else "mobile"; a subject
// made of the amount, currency and category). Throws Validation "error.mobile_capture.no_file"
// for an empty document, Storage when the database fails (then nothing is stored).
StoredCapture store_mobile_capture(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const std::optional<std::string>& captured_by, const CaptureForm& form);

// "amount=Some(\"12.50\") category=None bytes=1234" for the capture's own audit row.
std::string capture_audit_details(const CaptureForm& form);

}  // namespace brevanto::mailbox
