/*
 * Builds JSON arrays from an invoice's lines and attachments, one object per entry in the order
 * given. Keys keep the order in which they are assigned, because ordered_json preserves insertion
 * order.
 */
#include "formats/ubl/wire.h"

#include <nlohmann/json.hpp>

namespace brevanto::formats::ubl {
namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  // Both arms are wrapped because a conditional expression needs one common type.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json ubl_lines_to_json(const std::vector<UblInvoiceLine>& lines) {
  // Starting from array() makes an empty list come out as [] and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const UblInvoiceLine& line : lines) {
    // Starts as null and becomes an object at the first key assigned.
    nlohmann::ordered_json item;
    item["line_id"] = line.line_id;
    item["description"] = line.description;
    item["quantity"] = line.quantity.to_string();
    item["net_amount"] = line.net_amount.to_string();
    item["vat_percent"] =
        line.vat_percent ? nlohmann::ordered_json(line.vat_percent->to_string()) : nlohmann::ordered_json(nullptr);
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json ubl_attachments_to_json(const std::vector<UblAttachment>& attachments) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const UblAttachment& attachment : attachments) {
    nlohmann::ordered_json item;
    item["filename"] = text_or_null(attachment.filename);
    item["mime_code"] = text_or_null(attachment.mime_code);
    item["data_base64"] = attachment.data_base64;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace brevanto::formats::ubl
