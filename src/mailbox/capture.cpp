/*
 * Gathers the parts of an upload in a CaptureForm and turns the filled form into one stored
 * document. take_file and take_field may run in any order, and a later part replaces what an
 * earlier one set. store_mobile_capture then builds the message and the capture record from the
 * form without changing it.
 */
#include "mailbox/capture.h"

#include "audit/details.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::mailbox {
namespace {

std::string subject_of(const CaptureForm& form) {
  std::string subject = "Mobile capture";
  // Amount "12.50" and category "Fuel" give "Mobile capture 12.50 EUR (Fuel)"; the currency shows
  // only beside an amount.
  if (form.amount) subject += " " + *form.amount + " " + form.currency;
  if (form.category) subject += " (" + *form.category + ")";
  return subject;
}

}  // namespace

bool is_allowed_capture_type(std::string_view content_type) {
  const std::string lowered = core::ascii_lower(content_type);
  return lowered.starts_with("image/") || lowered == "application/pdf" || lowered == "application/octet-stream";
}

void CaptureForm::take_file(std::string part_filename, std::string part_content_type, std::string content) {
  if (!part_filename.empty()) filename = std::move(part_filename);
  if (!part_content_type.empty()) content_type = std::move(part_content_type);
  // Judges the type the form now holds, so a part without one can pass on the default. If this
  // throws, name and type are already replaced but bytes is not.
  if (!is_allowed_capture_type(content_type)) {
    throw core::DomainError::validation("error.mobile_capture.bad_content_type");
  }
  if (content.size() > kMaxCaptureBytes) throw core::DomainError::validation("error.mobile_capture.too_large");
  bytes = std::move(content);
}

void CaptureForm::take_field(std::string_view name, std::string_view text) {
  // Among the known names it stays null for "currency" alone, which is a plain string with a
  // default and not an optional.
  std::optional<std::string>* target = nullptr;
  if (name == "amount") {
    target = &amount;
  } else if (name == "category") {
    target = &category;
  } else if (name == "receipt_date") {
    target = &receipt_date;
  } else if (name == "notes") {
    target = &notes;
  } else if (name != "currency") {
    return;
  }
  const std::string_view trimmed = core::trim(text);
  // A blank text leaves the value as it was, so an untouched currency keeps its default "EUR".
  if (trimmed.empty()) return;
  if (target == nullptr) {
    currency = core::to_upper(trimmed);
  } else {
    *target = std::string(trimmed);
  }
}

StoredCapture store_mobile_capture(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const std::optional<std::string>& captured_by, const CaptureForm& form) {
  if (form.bytes.empty()) throw core::DomainError::validation("error.mobile_capture.no_file");
  // The sender falls back to "mobile", while the capture record below keeps an absent user absent.
  const CapturedDocument document{company_id,    "MOBILE",          "imap",    captured_by.value_or("mobile"),
                                  subject_of(form), form.filename, form.content_type, form.bytes};
  MobileCapture capture;
  capture.amount = form.amount;
  capture.currency = form.currency;
  capture.category = form.category;
  capture.receipt_date = form.receipt_date;
  capture.notes = form.notes;
  capture.captured_by = captured_by;
  return store_captured_document(storage, document, std::move(capture));
}

std::string capture_audit_details(const CaptureForm& form) {
  return "amount=" + audit::optional_detail(form.amount) + " category=" + audit::optional_detail(form.category) +
         " bytes=" + std::to_string(form.bytes.size());
}

}  // namespace brevanto::mailbox
