/*
 * Turns the raw bytes of one mail into a FetchedMail with GMime. parse_mail builds the message
 * from a memory stream, reads sender, subject and date from it, and then walks its parts with
 * collect, which appends each document to the attachment vector. The objects created here are
 * released through GObjectPtr; what the getters return still belongs to the message, so it is
 * copied into strings before the message goes.
 */
#include "mailbox/mime.h"

#include <gmime/gmime.h>

#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "core/clock.h"

namespace brevanto::mailbox {
namespace {

// Owns one GObject reference and drops it at scope end. Wrap only newly created objects: a pointer
// borrowed from a getter, or a copy of this struct, would be released once too often.
template <class T>
struct GObjectPtr {
  T* ptr = nullptr;
  ~GObjectPtr() {
    if (ptr != nullptr) g_object_unref(ptr);
  }
};

void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Building a std::string from a null pointer is undefined, and GMime returns null for absent
// values.
std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// The moment of the Date header with its own offset: "Z" for zero, else "+hh:mm" / "-hh:mm".
std::string date_text(GDateTime* date) {
  const GTimeSpan offset = g_date_time_get_utc_offset(date);
  std::string zone = "Z";
  if (offset != 0) {
    // The span is in microseconds and is made positive first, so division and remainder carry no
    // sign: -5.5 hours gives 330 minutes and "-05:30".
    const long long minutes = (offset < 0 ? -offset : offset) / G_TIME_SPAN_MINUTE;
    zone = fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", g_date_time_get_year(date), g_date_time_get_month(date),
                     g_date_time_get_day_of_month(date), g_date_time_get_hour(date), g_date_time_get_minute(date),
                     g_date_time_get_second(date), zone);
}

// Only the first From address counts. A missing header or a group, which has no address of its
// own, gives an empty string.
std::string sender_address(GMimeMessage* message) {
  InternetAddressList* from = g_mime_message_get_from(message);
  if (from == nullptr || internet_address_list_length(from) == 0) return "";
  InternetAddress* first = internet_address_list_get_address(from, 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(first)) return "";
  return text_or_empty(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
}

std::string stream_bytes(const std::function<void(GMimeStream*)>& write) {
  GObjectPtr<GMimeStream> stream{g_mime_stream_mem_new()};
  write(stream.ptr);
  // The array belongs to the stream, so it is copied before the stream is released on return;
  // passing the length keeps zero bytes inside binary content.
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.ptr));
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

std::string media_type(GMimeObject* part) {
  // The header itself is checked because MIME's default for a missing Content-Type is text/plain,
  // which would mislabel an unknown document.
  if (g_mime_object_get_header(part, "Content-Type") == nullptr) return "application/octet-stream";
  GMimeContentType* type = g_mime_object_get_content_type(part);
  const std::string major = text_or_empty(g_mime_content_type_get_media_type(type));
  const std::string minor = text_or_empty(g_mime_content_type_get_media_subtype(type));
  return minor.empty() ? major : major + "/" + minor;
}

// A text or HTML part that is not marked as an attachment and has no file name of its own.
bool is_body_part(GMimeObject* part) {
  GMimeContentType* type = g_mime_object_get_content_type(part);
  const bool text_body = g_mime_content_type_is_type(type, "text", "plain") || g_mime_content_type_is_type(type, "text", "html");
  if (!text_body) return false;
  const char* disposition = g_mime_object_get_disposition(part);
  if (disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0) return false;
  // Either name makes the text a document: an inline text/html part named "invoice.html" is kept
  // as an attachment.
  return g_mime_object_get_content_disposition_parameter(part, "filename") == nullptr &&
         g_mime_object_get_content_type_parameter(part, "name") == nullptr;
}

void collect(GMimeObject* parent, GMimeObject* part, gpointer user_data) {
  (void)parent;
  auto& attachments = *static_cast<std::vector<FetchedAttachment>*>(user_data);
  if (GMIME_IS_MULTIPART(part)) return;  // its children come on their own
  // Message parts are tested first because they are not GMimePart objects and the second test
  // would drop them.
  if (!GMIME_IS_MESSAGE_PART(part) && (!GMIME_IS_PART(part) || is_body_part(part))) return;
  const char* filename = g_mime_object_get_content_disposition_parameter(part, "filename");
  if (filename == nullptr) filename = g_mime_object_get_content_type_parameter(part, "name");
  FetchedAttachment attachment{filename != nullptr ? filename : "attachment", media_type(part), ""};
  if (GMIME_IS_MESSAGE_PART(part)) {
    // A forwarded mail becomes one attachment holding the whole message, headers included; collect
    // does not split it.
    GMimeMessage* nested = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    if (nested != nullptr) {
      attachment.bytes = stream_bytes([&](GMimeStream* s) { g_mime_object_write_to_stream(GMIME_OBJECT(nested), nullptr, s); });
    }
  } else if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part)); content != nullptr) {
    // Writing the content wrapper undoes the transfer encoding, so a base64 PDF is stored as its
    // real bytes.
    attachment.bytes = stream_bytes([&](GMimeStream* s) { g_mime_data_wrapper_write_to_stream(content, s); });
  }
  attachments.push_back(std::move(attachment));
}

}  // namespace

std::optional<FetchedMail> parse_mail(std::uint32_t uid, std::string_view bytes) {
  init_gmime();
  // GMime refuses the null buffer of an empty view (and leaves the parser without a stream).
  const char* data = bytes.empty() ? "" : bytes.data();
  GObjectPtr<GMimeStream> stream{g_mime_stream_mem_new_with_buffer(data, bytes.size())};
  GObjectPtr<GMimeParser> parser{g_mime_parser_new_with_stream(stream.ptr)};
  GObjectPtr<GMimeMessage> message{g_mime_parser_construct_message(parser.ptr, nullptr)};
  if (message.ptr == nullptr) return std::nullopt;

  FetchedMail mail;
  mail.uid = uid;
  mail.sender = sender_address(message.ptr);
  mail.subject = text_or_empty(g_mime_message_get_subject(message.ptr));
  GDateTime* date = g_mime_message_get_date(message.ptr);
  // Without a usable Date header the time of parsing stands in, so received_at is not left empty.
  mail.received_at = date != nullptr ? date_text(date) : core::format_rfc3339_utc(core::now());
  g_mime_message_foreach(message.ptr, collect, &mail.attachments);
  return mail;
}

}  // namespace brevanto::mailbox
