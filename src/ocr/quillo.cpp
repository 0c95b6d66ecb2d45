/*
 * Sends images to an HTTP recognition service as one multipart form and turns the JSON answer into
 * results. Both public functions trim the base address, wrap their input as a list of Image views
 * and hand it to post_images, which builds the body, makes the call and parses the reply. The
 * single call then insists on a text and picks out usable lines leniently, while the batch call
 * returns the parsed JSON untouched. No state is kept between calls.
 */
#include "ocr/quillo.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

#include "core/unicode.h"
#include "core/uuid.h"
#include "net/http.h"
#include "net/status_text.h"

namespace brevanto::ocr {
namespace {

using Json = nlohmann::ordered_json;

// A batch reply carries the text of every page.
constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

// Views only: the caller's name and bytes must stay alive until image_form has copied them into
// the request body.
struct Image {
  std::string_view file_name;
  std::string_view bytes;
};

// A quote or line break would end the header line's value early.
std::string quoted_file_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '"') {
      // The name a"b.jpg is sent as a%22b.jpg; a percent sign already in the name passes
      // unchanged.
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

// A form of parts named "image", in order.
net::Request image_form(const std::string& url, const std::vector<Image>& images) {
  // Image bytes go into the body unescaped, so the boundary must not occur in them; each form gets
  // a new one.
  const std::string boundary = "----brevanto-" + core::new_uuid_simple();
  net::Request request{"POST", url, {"Content-Type: multipart/form-data; boundary=" + boundary, "Accept: application/json"}, {}};
  for (const Image& image : images) {
    request.body += "--" + boundary + "\r\n";
    request.body += "Content-Disposition: form-data; name=\"image\"; filename=\"" + quoted_file_name(image.file_name) + "\"\r\n";
    request.body += "Content-Type: application/octet-stream\r\n\r\n";
    request.body.append(image.bytes);
    // This line break belongs to the next delimiter, not to the image, so the bytes arrive at
    // their exact length.
    request.body += "\r\n";
  }
  // The two dashes after the boundary mark the end of the form.
  request.body += "--" + boundary + "--\r\n";
  return request;
}

std::string without_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// The parsed reply of a 2xx answer; prefix names the call in the failure texts.
Json post_images(const std::string& url, const std::vector<Image>& images, std::chrono::milliseconds timeout,
                 const std::string& prefix) {
  net::Options options;
  options.total_timeout = timeout;
  // Connecting may not take longer than the whole exchange is allowed.
  options.connect_timeout = std::min(options.connect_timeout, timeout);
  options.max_response_bytes = kMaxReplyBytes;
  options.https_only = false;
  // The service's address is an installation setting of the administrators.
  options.address_check = net::AddressCheck::None;
  net::Response response;
  try {
    response = net::fetch(image_form(url, images), options);
  } catch (const net::Error& e) {
    // The type derives from std::runtime_error, so a caller that treats it apart must catch it
    // before the base class.
    throw ServiceUnreachable(prefix + " call failed: " + e.what());
  }
  // A redirect status that reaches this point counts as a failure too.
  if (response.status < 200 || response.status > 299) {
    throw std::runtime_error(prefix + " returned " + net::status_text(response.status) + ": " +
                             core::sanitize_utf8(response.body));
  }
  try {
    return Json::parse(response.body);
  } catch (const Json::exception& e) {
    throw std::runtime_error(prefix + " json: " + e.what());
  }
}

// Reads one box member as a 32-bit number. A fraction such as 12.5, and even 12.0, is not an
// integer to the JSON library and gives 0, as does a value out of range.
std::int32_t box_value(const Json& box, const char* name) {
  auto it = box.find(name);
  if (it == box.end() || !it->is_number_integer()) return 0;
  // Unsigned values also pass is_number_integer, so they are handled first: read as signed,
  // 18446744073709551615 would become -1 and pass the range check.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::int32_t>(v) : 0;
  }
  const auto v = it->get<std::int64_t>();
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()
             ? static_cast<std::int32_t>(v)
             : 0;
}

// A reply without a lines array gives an empty list, not a failure, and a malformed element is
// skipped. The order of the reply is kept.
std::vector<OcrLine> read_lines(const Json& reply) {
  std::vector<OcrLine> lines;
  auto it = reply.find("lines");
  if (it == reply.end() || !it->is_array()) return lines;
  for (const Json& element : *it) {
    if (!element.is_object()) continue;
    auto text = element.find("text");
    if (text == element.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) continue;
    OcrLine line{text->get<std::string>()};
    if (auto box = element.find("bbox"); box != element.end() && box->is_object()) {
      line.x = box_value(*box, "x");
      line.y = box_value(*box, "y");
      line.width = box_value(*box, "width");
      line.height = box_value(*box, "height");
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

OcrResult quillo_recognize(const std::string& base_url, std::string_view bytes, std::string_view file_name,
                           std::chrono::milliseconds timeout) {
  const Json reply = post_images(without_trailing_slashes(base_url) + "/v1/ocr?profile=mobile",
                                 {Image{file_name, bytes}}, timeout, "quillo");
  // A reply that is no object yields end() as well, so one check covers both cases. An empty text
  // is accepted.
  const auto text = reply.is_object() ? reply.find("text") : reply.end();
  if (text == reply.end() || !text->is_string()) throw std::runtime_error("quillo response missing 'text' field");
  return OcrResult{text->get<std::string>(), read_lines(reply)};
}

nlohmann::ordered_json quillo_recognize_batch(const std::string& base_url, const std::vector<OcrBatchItem>& items,
                                              std::chrono::milliseconds timeout) {
  if (items.empty()) throw std::runtime_error("quillo batch: items leeg");
  std::vector<Image> images;
  images.reserve(items.size());
  // The parts follow the order of the items.
  for (const OcrBatchItem& item : items) images.push_back({item.file_name, item.bytes});
  return post_images(without_trailing_slashes(base_url) + "/v1/ocr/batch?profile=mobile", images, timeout,
                     "quillo batch");
}

}  // namespace brevanto::ocr
