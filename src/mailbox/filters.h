#pragma once
// Which fetched mail the receipt inbox takes: the company's filters (MailboxFilterSet::matches,
// model.h) and which attachment parts count as documents. Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/model.h"

namespace brevanto::mailbox {

// The pieces between the commas, each trimmed of Unicode white space, empty pieces dropped,
// case kept; nothing for an absent value.
std::vector<std::string> split_patterns(const std::optional<std::string>& text);

// One stored filter row as the poll reads it: the patterns and the attachment criterion, each
// absent when the column cannot be read as text.
struct FilterColumns {
  std::optional<std::string> sender_pattern;
  std::optional<std::string> subject_pattern;
  std::optional<std::string> require_attachment;
};
std::vector<MailboxFilter> mailbox_filters_from_rows(const std::vector<FilterColumns>& rows);

// An image type or exactly "application/pdf" (ASCII case ignored), else a file name whose last
// extension is pdf, png, jpg, jpeg, tif, tiff or webp.
bool is_document_attachment(std::string_view content_type, std::string_view filename);

}  // namespace brevanto::mailbox
