#pragma once
// The content coding of a reply, chosen by the request's Accept-Encoding and its weights
// (RFC 9110 §12.5.3). The server offers gzip and identity.

#include "api/http.h"

namespace brevanto::api {

enum class ContentCoding { identity, gzip };

// gzip when the request's Accept-Encoding lines (all of them, as one list) accept it, at a
// weight no lower than identity's where identity has one; identity otherwise. A coding's
// weight is that of its own entry, else that of "*"; gzip is not acceptable when neither names
// it or the weight is 0. Names compare without case, "x-gzip" is gzip, a coding listed twice
// counts with its lower weight, and an entry whose weight is not "q=" and a qvalue is ignored.
// Without the header the reply is identity, which every client reads; so it is when the
// request accepts neither (identity refused, gzip not allowed): the answer is then given
// uncompressed rather than refused.
ContentCoding reply_coding(const Headers& request_headers);

// Adds "accept-encoding" to the reply's Vary (to the first Vary line when there is one),
// unless a Vary line names it already or is "*".
void vary_on_accept_encoding(Headers& reply_headers);

}  // namespace brevanto::api
