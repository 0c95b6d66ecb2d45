/*
 * Talks SOAP to the Nmbrs payroll service and turns one month's journal into a payroll draft. A
 * sync derives the month from the stored cursor, posts one envelope, converts the answer to UTF-8,
 * scans it for totals and stores them together with that text. The conversion has to come before
 * the scan, which takes its input as UTF-8 whatever the document declares. The connection test
 * uses the same envelope and call path but looks only at the status. The provider keeps no state
 * between calls except its limits.
 */
#include "integrations/providers/nmbrs/provider.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "formats/xml/cursor.h"
#include "formats/xml/escape.h"
#include "formats/xml/extent.h"
#include "formats/xml/record.h"
#include "integrations/provider_config_wire.h"

namespace brevanto::integrations::providers {
namespace {

using formats::xml::xml_escape;

// Each name serves as the body's element, as the end of the SOAPAction header and in error
// messages, so it must be spelled as the service spells it.
constexpr std::string_view kCompanyGetCurrent = "Company_GetCurrent";
constexpr std::string_view kJournalGetByYearMonth = "Journal_GetByYearMonth";

IntegrationError provider_failure(std::string text) {
  return IntegrationError(IntegrationError::Kind::Provider, std::move(text));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the caller's text, which must outlive it. Text of blanks only becomes empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Changes A to Z only, so the locale plays no part and bytes of other characters pass unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return out;
}

// The charset parameter of a Content-Type value, unquoted; none when it has none.
std::optional<std::string> charset_of(std::string_view content_type) {
  // Everything before the first ";" is the media type and is dropped. For text/xml;
  // Charset="ISO-8859-1" the one parameter left has the name "charset" in lower case, and its
  // value loses the quotes: ISO-8859-1.
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    content_type.remove_prefix(at + 1);
    // Counted from the shortened text, so a continue below goes on with the next parameter, or
    // ends the loop when there is none.
    at = content_type.find(';');
    const std::string_view parameter = trimmed(content_type.substr(0, at));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos || lower_ascii(trimmed(parameter.substr(0, equals))) != "charset") continue;
    std::string_view value = trimmed(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

// The bytes converted from the charset to UTF-8; none when the charset is not known here. Only
// plain names reach the converter, so a label cannot select the converter's own modes.
std::optional<std::string> decode_charset(const std::string& charset, std::string_view bytes) {
  // A label such as latin1//IGNORE fails on its "/". An empty label is refused as well, since
  // iconv may take it for the locale's own charset.
  const bool plain = !charset.empty() && std::all_of(charset.begin(), charset.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
  });
  if (!plain) return std::nullopt;
  // iconv_open takes the target first and the source second. It reports failure as -1 cast to its
  // handle type, not as null, and then there is nothing to close.
  const iconv_t converter = iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  // iconv wants a pointer to non-const char but only moves it along; the input bytes are not
  // written.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = iconv(converter, &in, &in_left, &to, &to_left);
    // errno is saved at once, before the append below can change it.
    const int failure = done == static_cast<std::size_t>(-1) ? errno : 0;
    // Appended before the failure is looked at, because what was converted up to the stop is good
    // output. E2BIG only means that the 4096 bytes are full, and the next round goes on with an
    // empty buffer.
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (failure == 0 || failure == E2BIG) continue;
    // A byte that does not decode (or a sequence cut off at the end).
    out.append("\uFFFD");
    // Stepping over one byte guarantees progress, so the loop ends even on input that never
    // decodes. Each byte skipped this way leaves one U+FFFD.
    ++in;
    --in_left;
    // Puts the converter back in its initial state, so the bytes that follow are not read in a
    // state left by the broken sequence.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  // A stateful charset may still owe the bytes that end its last shift state.
  char* to = buffer;
  std::size_t to_left = sizeof buffer;
  iconv(converter, nullptr, nullptr, &to, &to_left);
  out.append(buffer, static_cast<std::size_t>(to - buffer));
  iconv_close(converter);
  return out;
}

// The part of the tag name after its last ":".
std::string_view local_name_of(std::string_view tag) {
  // "ns:GrossWages" and "GrossWages" both give "GrossWages", so the prefix the service picks does
  // not matter.
  const std::size_t colon = tag.rfind(':');
  return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

// The element's text into its total, when the element names one.
void take_value(PayrollTotals& totals, std::string_view element, std::string_view text) {
  struct Amount {
    std::string_view element;
    core::Decimal PayrollTotals::*field;
  };
  // Pairs an element name with the total it fills, through a pointer to member. A further amount
  // needs only a row here; the employee count is handled apart because it is no Decimal.
  static constexpr Amount kAmounts[] = {
      {"GrossWages", &PayrollTotals::gross_salary},
      {"EmployerSocSec", &PayrollTotals::employer_social_contributions},
      {"EmployerPension", &PayrollTotals::employer_pension_contribution},
      {"HolidayAllowance", &PayrollTotals::holiday_allowance_accrual},
      {"WageTax", &PayrollTotals::wage_tax},
      {"PensionTotal", &PayrollTotals::total_pension_contribution},
      {"NetWages", &PayrollTotals::net_salary},
  };
  if (element == "EmployeeCount") {
    totals.employee_count = payroll_count_from_text(text);
    return;
  }
  for (const Amount& amount : kAmounts) {
    // Text that does not parse as an amount sets a default Decimal, which also replaces a value
    // read earlier.
    if (element == amount.element) totals.*amount.field = core::Decimal::parse_wire(text).value_or(core::Decimal{});
  }
}

}  // namespace

ProviderBase nmbrs_base_url(const nlohmann::ordered_json& config) {
  return provider_base_url(config, kNmbrsApi, MockBase::OnlyNonEmptyReplaces);
}

NmbrsCredentials nmbrs_credentials(const nlohmann::ordered_json& credentials) {
  const auto member = [&](const char* name) {
    // Credentials that are no object give end() here and in the test below, so they are reported
    // as a missing member.
    const auto it = credentials.is_object() ? credentials.find(name) : credentials.end();
    if (it == credentials.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      throw IntegrationError(IntegrationError::Kind::InvalidCredentials, std::string(name) + " missing");
    }
    return it->get<std::string>();
  };
  NmbrsCredentials read;
  // The user name is read first, so when both are absent the error names the username.
  read.username = member("username");
  read.token = member("token");
  return read;
}

// The operation element declares the service's namespace as its default, so unprefixed children in
// content, such as CompanyId, belong to it too. Empty content gives an operation without
// arguments.
std::string nmbrs_envelope(std::string_view username, std::string_view token, std::string_view operation,
                           std::string_view content) {
  const std::string ns(kNmbrsNamespace);
  const std::string op(operation);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
         "  <soap:Header>\n"
         "    <AuthHeader xmlns=\"" + ns + "\">\n"
         "      <Username>" + xml_escape(username) + "</Username>\n"
         "      <Token>" + xml_escape(token) + "</Token>\n"
         "    </AuthHeader>\n"
         "  </soap:Header>\n"
         "  <soap:Body>\n"
         "    <" + op + " xmlns=\"" + ns + "\">" + std::string(content) + "</" + op + ">\n"
         "  </soap:Body>\n"
         "</soap:Envelope>";
}

std::string nmbrs_answer_text(const net::Response& answer) {
  if (const std::optional<std::string> content_type = answer.header("content-type")) {
    if (const std::optional<std::string> charset = charset_of(*content_type)) {
      const std::string name = lower_ascii(*charset);
      // UTF-8 needs no conversion. It shares the path below with unlabelled answers and with
      // charsets that decode_charset does not know.
      if (name != "utf-8" && name != "utf8") {
        if (std::optional<std::string> decoded = decode_charset(*charset, answer.body)) return *decoded;
      }
    }
  }
  return core::sanitize_utf8(answer.body);
}

NmbrsJournal nmbrs_scan_journal(std::string_view text, const PayrollPeriod& period) {
  NmbrsJournal journal;
  journal.totals.year = period.year;
  journal.totals.month = period.month;
  // Declared outside the try so the handler can tell how far it got: when measure_document itself
  // throws, this is still empty and the error is reported as a parse failure.
  std::optional<formats::xml::DocumentExtent> extent;
  try {
    extent = formats::xml::measure_document(text, "Envelope");
    formats::xml::Cursor cursor(text, *extent);
    std::optional<std::string> current;  // the element whose text is read
    int depth = 0;
    while (true) {
      cursor.next();
      switch (cursor.kind()) {
        case formats::xml::NodeKind::element:
          // An empty element brings no end node, so it must not raise depth, or the root's end
          // would never bring it back to 0. It also leaves before the name test, so an empty
          // Journal does not count as found.
          if (cursor.is_empty_element()) {
            if (depth == 0) return journal;  // the root itself is empty
            break;
          }
          ++depth;
          current = std::string(local_name_of(cursor.tag_name()));
          if (current == "Journal" || current == "JournalEntry") journal.found = true;
          break;
        case formats::xml::NodeKind::end_element:
          // Text after an end tag belongs to the parent, so it is not read as a value. In
          // <GrossWages>1000.00</GrossWages> followed by a stray 5, only 1000.00 is taken.
          current.reset();
          // The end of the root is the normal way out; a document that breaks off earlier leaves
          // through the handler below.
          if (--depth == 0) return journal;
          break;
        case formats::xml::NodeKind::text:
          if (current) {
            // Kept in a local because trimmed returns a view into it.
            const std::string value = cursor.value();
            const std::string_view content = trimmed(value);
            // Line breaks and indentation right after a start tag arrive as text too. Skipping
            // blanks keeps them from overwriting a total.
            if (!content.empty()) take_value(journal.totals, *current, content);
          }
          break;
        default:
          break;  // CDATA, comments, processing instructions
      }
    }
  } catch (const formats::xml::XmlError& e) {
    // The references are checked before parsing; a failure there carries the check's message.
    if (extent && extent->cut_message && *extent->cut_message == e.what()) {
      throw provider_failure("XML unescape: " + std::string(e.what()));
    }
    throw provider_failure("parse XML: " + std::string(e.what()));
  }
}

std::vector<FieldSpec> NmbrsProvider::credential_fields() const {
  return {{"username", "integrations.field.username", "integrations.help.nmbrs_username", FieldKind::Email, {}, true,
           std::string("naam@bedrijf.nl")},
          {"token", "integrations.field.token", "integrations.help.nmbrs_token", FieldKind::Password, {}, true,
           std::nullopt}};
}

std::vector<FieldSpec> NmbrsProvider::config_fields() const {
  std::vector<FieldSpec> fields = {{"company_id", "integrations.nmbrs.field.company_id",
                                    "integrations.nmbrs.help.company_id", FieldKind::Text, {}, true, std::nullopt}};
  for (FieldSpec& field : payroll_account_fields(false)) fields.push_back(std::move(field));
  return fields;
}

// Hands back the answer whatever its status, so each caller judges it. The operation goes into
// both the SOAPAction header and the envelope, which therefore cannot disagree.
net::Response NmbrsProvider::call(const SyncContext& context, const ProviderBase& base,
                                  const NmbrsCredentials& credentials, std::string_view operation,
                                  std::string_view content) const {
  const ProviderClient client = provider_http_client(limits_, base.is_fixed, context.address_check);
  std::vector<std::string> headers = {"Content-Type: text/xml; charset=utf-8",
                                      "SOAPAction: \"" + std::string(kNmbrsNamespace) + "/" + std::string(operation) + "\""};
  return provider_post(client, base.url + "/CompanyService.asmx", std::move(headers),
                       nmbrs_envelope(credentials.username, credentials.token, operation, content), credentials.token);
}

void NmbrsProvider::test(const SyncContext& context) const {
  const NmbrsCredentials credentials = nmbrs_credentials(context.credentials);
  const net::Response answer = call(context, nmbrs_base_url(context.config), credentials, kCompanyGetCurrent, "");
  if (is_success(answer.status)) return;
  if (answer.status == 401) {
    throw IntegrationError(IntegrationError::Kind::InvalidCredentials, "Nmbrs username/token afgewezen (401)");
  }
  throw payroll_status_error("Nmbrs", kCompanyGetCurrent, answer.status);
}

SyncOutcome NmbrsProvider::sync(const SyncContext& context) const {
  const NmbrsCredentials credentials = nmbrs_credentials(context.credentials);
  const NmbrsConfig config = config_view<NmbrsConfig>(context.config);
  // Tested before the request, so an unfinished configuration costs no call to the service.
  if (!config.company_id || config.company_id->empty()) throw IntegrationError::config("company_id missing");
  const std::string& company = *config.company_id;
  const ProviderBase base = nmbrs_base_url(context.config);
  const PayrollPeriod period = next_payroll_period(context.last_cursor);
  // The envelope inserts this content as it stands, so the company id is escaped here; the numbers
  // need none. March 2025 is asked for as Year 2025 and Month 3, without a leading zero.
  const std::string content = "<CompanyId>" + xml_escape(company) + "</CompanyId><Year>" +
                              std::to_string(period.year) + "</Year><Month>" + std::to_string(period.month) +
                              "</Month>";
  const net::Response answer = call(context, base, credentials, kJournalGetByYearMonth, content);
  if (!is_success(answer.status)) throw payroll_status_error("Nmbrs", kJournalGetByYearMonth, answer.status);
  const std::string text = nmbrs_answer_text(answer);
  const NmbrsJournal journal = nmbrs_scan_journal(text, period);
  // Must come before storing: without a journal the totals hold only the year and month asked for,
  // and a draft would be made for a month that is not there yet.
  if (!journal.found) return payroll_period_not_available(context);
  // Passes on the converted text, the same one the totals were read from, and not the raw body.
  return store_payroll_month(context, "nmbrs", company, journal.totals, payroll_booking_config(context.config), text);
}

}  // namespace brevanto::integrations::providers
