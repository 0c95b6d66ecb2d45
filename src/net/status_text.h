#pragma once
// The standard reason phrases of HTTP status codes, for texts that name a status.

#include <string>

namespace brevanto::net {

// "404 Not Found"; "<code> <unknown status code>" for a code without a standard phrase.
std::string status_text(long code);

}  // namespace brevanto::net
