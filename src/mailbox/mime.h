#pragma once
// Mail as the receipt inbox sees it, parsed with GMime (kept inside the .cpp).

#include <cstdint>
#include <optional>
#include <string_view>

#include "mailbox/model.h"

namespace brevanto::mailbox {

// The message with every attachment part (each part that is not the text or HTML body, inline
// parts and nested messages included), in MIME order; nothing when it cannot be parsed at all.
// received_at is the Date header as written, else the current time in UTC.
std::optional<FetchedMail> parse_mail(std::uint32_t uid, std::string_view bytes);

}  // namespace brevanto::mailbox
