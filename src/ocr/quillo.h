#pragma once
// The client of the local recognition service: one image (POST <base>/v1/ocr?profile=mobile)
// or several in one call (POST <base>/v1/ocr/batch?profile=mobile), each as a multipart part
// named "image". Trailing "/" of the base address are ignored. Every call has a time limit
// for the whole exchange.
//
//   const nlohmann::ordered_json reply = ocr::quillo_recognize_batch(url, {{"page-1.jpg", jpeg}});
//   // reply["items"][i]["text"], ["parsed"], reply["succeeded"], ...: the service's own shape
//
// Failures are std::runtime_error with the texts below; callers make DomainErrors of them. A
// call that got no answer at all (connection, TLS, time limit) is a ServiceUnreachable.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ocr/model.h"

namespace brevanto::ocr {

// The service did not answer: nothing is known about the documents sent.
class ServiceUnreachable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::milliseconds kQuilloTimeout{60'000};
inline constexpr std::chrono::milliseconds kQuilloBatchTimeout{120'000};

// "quillo call failed: ", "quillo returned <code> <reason>: <body>", "quillo json: ",
// "quillo response missing 'text' field". Lines with empty text are dropped; a box member that
// is missing or not a whole number reads as 0.
OcrResult quillo_recognize(const std::string& base_url, std::string_view bytes, std::string_view file_name,
                           std::chrono::milliseconds timeout = kQuilloTimeout);

// The reply as parsed JSON, whatever its shape. "quillo batch: items leeg" for no items, else
// "quillo batch call failed: ", "quillo batch returned ...: ", "quillo batch json: ".
nlohmann::ordered_json quillo_recognize_batch(const std::string& base_url, const std::vector<OcrBatchItem>& items,
                                              std::chrono::milliseconds timeout = kQuilloBatchTimeout);

}  // namespace brevanto::ocr
