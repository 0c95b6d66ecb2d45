/*
 * Decides which mail a poll keeps and which of its parts count as documents. Stored rows become
 * MailboxFilter values through split_patterns; matches then accepts a mail as soon as one filter
 * has its sender, subject and attachment criteria all met. The mode matters only when no filter
 * does.
 */
#include "mailbox/filters.h"

#include <algorithm>
#include <array>

#include "core/unicode.h"

namespace brevanto::mailbox {
namespace {

// Any pattern of the list occurs in the lower-cased text; an empty list is no criterion.
bool any_pattern_in(const std::vector<std::string>& patterns, const std::string& text) {
  if (patterns.empty()) return true;
  const std::string haystack = core::to_lower(text);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    const std::string needle = core::to_lower(core::trim(pattern));
    // An empty needle would be found in any text, so a blank pattern is skipped. A list of nothing
    // but blank patterns thus matches no mail, unlike an empty list.
    return !needle.empty() && haystack.find(needle) != std::string::npos;
  });
}

bool attachment_criterion_met(RequireAttachment require, std::size_t count) {
  switch (require) {
    case RequireAttachment::Yes: return count >= 1;
    case RequireAttachment::No: return count == 0;
    case RequireAttachment::Any: break;
  }
  return true;
}

}  // namespace

std::vector<std::string> split_patterns(const std::optional<std::string>& text) {
  return text ? core::comma_list(*text) : std::vector<std::string>{};
}

std::vector<MailboxFilter> mailbox_filters_from_rows(const std::vector<FilterColumns>& rows) {
  std::vector<MailboxFilter> filters;
  filters.reserve(rows.size());
  for (const FilterColumns& row : rows) {
    MailboxFilter filter{split_patterns(row.sender_pattern), split_patterns(row.subject_pattern),
                         RequireAttachment::Any};
    // An absent column compares unequal to both words and leaves Any, as does an unknown word.
    if (row.require_attachment == "yes") filter.require_attachment = RequireAttachment::Yes;
    if (row.require_attachment == "no") filter.require_attachment = RequireAttachment::No;
    filters.push_back(std::move(filter));
  }
  return filters;
}

bool MailboxFilterSet::matches(const FetchedMail& mail) const {
  // ImapSession::fetch_unseen drops the parts that are not documents before it calls this, so
  // RequireAttachment::No also fits a mail whose only attachment is, say, a text file.
  const std::size_t count = mail.attachments.size();
  for (const MailboxFilter& filter : filters) {
    // A filter with no patterns and Any accepts every mail, in whitelist mode too.
    if (any_pattern_in(filter.sender_patterns, mail.sender) && any_pattern_in(filter.subject_patterns, mail.subject) &&
        attachment_criterion_met(filter.require_attachment, count)) {
      return true;
    }
  }
  return !whitelist && count >= 1;
}

bool is_document_attachment(std::string_view content_type, std::string_view filename) {
  const std::string type = core::ascii_lower(content_type);
  if ((type.size() >= 6 && type.starts_with("image/")) || type == "application/pdf") return true;
  // The name decides when the type does not: "application/octet-stream" with "scan.PDF" passes.
  // Only the part after the last dot counts, so "bon.pdf.exe" is refused.
  const std::string name = core::ascii_lower(filename);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  static constexpr std::array<std::string_view, 7> kExtensions = {"pdf", "png", "jpg", "jpeg", "tif", "tiff", "webp"};
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

}  // namespace brevanto::mailbox
