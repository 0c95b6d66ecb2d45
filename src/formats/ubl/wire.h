#pragma once
// The JSON form of a read invoice's lines and embedded documents. Decimals are strings in
// plain notation with the scale the document wrote; an absent value is null.

#include <nlohmann/json_fwd.hpp>

#include <vector>

#include "formats/ubl/reader.h"

namespace brevanto::formats::ubl {

// One object per line: line_id, description, quantity, net_amount, vat_percent.
nlohmann::ordered_json ubl_lines_to_json(const std::vector<UblInvoiceLine>& lines);
// One object per document: filename, mime_code, data_base64.
nlohmann::ordered_json ubl_attachments_to_json(const std::vector<UblAttachment>& attachments);

}  // namespace brevanto::formats::ubl
