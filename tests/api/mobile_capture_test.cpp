// Mobile capture over HTTP: the company a capture is filed under, the rows it writes, its
// limits on size, type and rate, and two captures in one millisecond.

#include <gtest/gtest.h>

#include "core/clock.h"
#include "fixtures.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {
namespace mobile_capture_test {

// Posts hand-built multipart forms to the capture route and checks the reply, the stored rows and
// the audit entry. A list of parts becomes a request body, goes out as bea or with acme's API key,
// and the returned message id leads to the rows to compare. The clock stands still at one instant,
// so received times and message numbers can be written out exactly. The boundary is shared by the
// body and its Content-Type header, which must agree for the form to be read.
constexpr const char* kBoundary = "capture-boundary-7f3a";
// The space after \xE0 ends the hex escape; an e directly behind it would be read as one more hex
// digit. The value is 12 bytes long.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 een bon";

struct Part {
  std::string name;
  std::string content;
  std::optional<std::string> filename;      // a file part when given
  std::optional<std::string> content_type;  // sent only when given
};

// Lines end in CRLF as multipart requires, and an empty line separates a part's headers from its
// content. Content is copied in unescaped, so it must not contain the boundary.
std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.filename) body += "; filename=\"" + *p.filename + "\"";
    body += "\r\n";
    if (p.content_type) body += "Content-Type: " + *p.content_type + "\r\n";
    body += "\r\n" + p.content + "\r\n";
  }
  // The closing boundary has two extra dashes, which mark the end of the form.
  return body + "--" + kBoundary + "--\r\n";
}

Part field(std::string name, std::string text) { return {std::move(name), std::move(text), std::nullopt, std::nullopt}; }
Part photo(std::string content = kJpeg) { return {"photo", std::move(content), "IMG_0001.jpg", "image/jpeg"}; }

class MobileCapture : public JournalsStack {
 protected:
  HttpResponse capture(const std::vector<Part>& parts, const HeaderList& headers = as("bea"),
                       const std::string& query = "?company_id=acme") const {
    HeaderList h = headers;
    h.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    return client().send("POST", "/api/v1/mobile-capture" + query, h, form(parts));
  }
  // A failed capture is recorded by EXPECT and does not stop the test; the id is then 0 if the
  // reply has none.
  std::int64_t saved(const std::vector<Part>& parts, const HeaderList& headers = as("bea"),
                     const std::string& query = "?company_id=acme") const {
    const HttpResponse r = capture(parts, headers, query);
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r).value("mailbox_message_id", std::int64_t{0});
  }
  // The message row, its attachment and its capture row in one line.
  std::string rows_of(std::int64_t id) const {
    // The joins are inner, so a message without its attachment or its capture row gives no line at
    // all. COALESCE covers the columns that may be empty, since a single NULL would blank the
    // whole line.
    return text_of(db.storage,
                   "SELECT m.company_id || '|' || m.folder || '|' || m.source || '|' || m.sender || '|' || m.subject || "
                   "'|' || m.received_at || '|' || m.imap_uid || '|' || m.attachment_count || '|' || m.status || '|' || "
                   "a.filename || '|' || a.content_type || '|' || length(a.bytes) || '|' || COALESCE(c.amount, '-') || "
                   "'|' || c.currency || '|' || COALESCE(c.category, '-') || '|' || COALESCE(c.receipt_date, '-') || "
                   "'|' || COALESCE(c.notes, '-') || '|' || COALESCE(c.captured_by, '-') "
                   "FROM mailbox_messages m JOIN mailbox_attachments a ON a.message_id = m.id "
                   "JOIN mobile_captures c ON c.mailbox_message_id = m.id WHERE m.id = " +
                       std::to_string(id));
  }
  std::string audit_details(std::int64_t id) const {
    return text_of(db.storage, "SELECT company_id || ' ' || details FROM audit_log WHERE action = 'mobile_capture' AND "
                               "entity_type = 'mailbox_message' AND entity_id = '" +
                                   std::to_string(id) + "'");
  }

  // In milliseconds since 1970 this instant is 1741064767123, the imap_uid expected below, while
  // received_at keeps whole seconds.
  core::FixedClock clock{core::parse_rfc3339("2025-03-04T05:06:07.123Z").value()};
};

TEST_F(MobileCapture, ASessionUserFilesItInTheirCompany) {
  // Amount and notes lose their outer spaces and the currency is put in capitals. The receipt date
  // is free text, stored as sent, and the unknown field "extra" is ignored without an error.
  const HttpResponse r =
      capture({field("amount", " 12.50 "), field("currency", "eur"), field("category", "fuel"),
               field("receipt_date", "3 maart"), field("notes", " lunch "), field("extra", "weg"), photo()});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::int64_t id = body_of(r)["mailbox_message_id"].get<std::int64_t>();
  EXPECT_EQ(r.body, R"({"status":"saved","mailbox_message_id":)" + std::to_string(id) +
                        R"(,"amount":"12.50","currency":"EUR","category":"fuel","filename":"IMG_0001.jpg","bytes":)" +
                        std::to_string(kJpeg.size()) + "}");
  EXPECT_EQ(rows_of(id), "acme|MOBILE|imap|bea|Mobile capture 12.50 EUR (fuel)|2025-03-04 05:06:07|1741064767123|1|"
                         "pending|IMG_0001.jpg|image/jpeg|" + std::to_string(kJpeg.size()) +
                         "|12.50|EUR|fuel|3 maart|lunch|bea");
  EXPECT_EQ(audit_details(id), "acme amount=Some(\"12.50\") category=Some(\"fuel\") bytes=" +
                                   std::to_string(kJpeg.size()));

  // Without a company in the query a session works in "default", which bea may not use.
  EXPECT_EQ(capture({photo()}, as("bea"), "").status, 403);
  EXPECT_EQ(text_of(db.storage, "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'default'"), "0");
}

TEST_F(MobileCapture, AnApiKeyFilesItUnderItsCompany) {
  // Blank text counts as not given, so amount and category end up NULL. Of the two file parts, 12
  // and 5 bytes long, the later one is stored, as the length of 5 shows. With a key the sender is
  // "mobile" and captured_by stays empty.
  const std::int64_t id = saved({field("amount", "   "), {"file", kJpeg, std::nullopt, std::nullopt}, field("category", ""),
                                 {"image", kJpeg.substr(0, 5), std::nullopt, std::nullopt}},
                                kAcmeKey);
  // A part without a file name or type keeps the defaults.
  EXPECT_EQ(rows_of(id), "acme|MOBILE|imap|mobile|Mobile capture|2025-03-04 05:06:07|1741064767123|1|pending|"
                         "bon.jpg|application/octet-stream|5|-|EUR|-|-|-|-");
  EXPECT_EQ(audit_details(id), "acme amount=None category=None bytes=5");
  // A key bound to its company files nothing elsewhere.
  EXPECT_EQ(capture({photo()}, kAcmeKey, "?company_id=beta").status, 403);
  EXPECT_EQ(capture({photo()}, kAcmeKey, "").status, 403);
  const HttpResponse r = capture({photo(), field("category", "parkeren")}, kAcmeKey);
  EXPECT_EQ(body_of(r)["amount"], nullptr);
  EXPECT_EQ(body_of(r)["category"], "parkeren");
  // Without an amount the subject leaves out the currency too and keeps just the category.
  EXPECT_EQ(text_of(db.storage, "SELECT subject FROM mailbox_messages WHERE id = " +
                                    std::to_string(body_of(r)["mailbox_message_id"].get<std::int64_t>())),
            "Mobile capture (parkeren)");
}

// 64 * 1024 * 1024 is 67108864 bytes. The limit itself is still accepted, and the count at the end
// shows that the larger photo left no message.
TEST_F(MobileCapture, SixtyFourMebibytesPassOneByteMoreDoesNot) {
  const std::string limit(64 * 1024 * 1024, 'x');
  const std::int64_t id = saved({photo(limit)});
  EXPECT_EQ(text_of(db.storage, "SELECT length(bytes) FROM mailbox_attachments WHERE message_id = " + std::to_string(id)),
            "67108864");
  expect_refused(capture({photo(limit + "x")}), 400, "error.mobile_capture.too_large");
  EXPECT_EQ(count_rows(db.storage, "SELECT COUNT(*) FROM mailbox_messages"), 1);
}

TEST_F(MobileCapture, TypesAndEmptyForms) {
  struct Case {
    std::vector<Part> parts;
    std::string error;  // empty: saved
  };
  // The type is matched without regard to case, and the PNG case holds other bytes, so the content
  // is not compared with the type. A PDF passes as "photo" but is refused in the first case, where
  // the part is called "file" and its type has a parameter. A file part with no content counts as
  // no file.
  const std::vector<Case> cases = {
      {{{"file", "%PDF-1.4", "f.pdf", "application/pdf; charset=binary"}}, "error.mobile_capture.bad_content_type"},
      {{{"file", "<html>", "f.html", "text/html"}}, "error.mobile_capture.bad_content_type"},
      {{{"photo", kJpeg, "a.png", "IMAGE/PNG"}}, ""},
      {{{"photo", "%PDF-1.4", "a.pdf", "application/pdf"}}, ""},
      {{field("amount", "12.50")}, "error.mobile_capture.no_file"},
      {{{"file", "", "leeg.jpg", "image/jpeg"}}, "error.mobile_capture.no_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(form(c.parts));
    const HttpResponse r = capture(c.parts);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200) << r.body;
    } else {
      expect_refused(r, 400, c.error);
    }
  }
  // Two of the cases expect to be saved, so the refused ones wrote no message.
  EXPECT_EQ(count_rows(db.storage, "SELECT COUNT(*) FROM mailbox_messages"), 2);
}

TEST_F(MobileCapture, TheTwentyFirstAttemptInFiveMinutesIsRefused) {
  // Eighteen attempts are recorded directly under bea's session. The form without a file is the
  // nineteenth and the saved photo the twentieth, so the next one is over the limit. The key and
  // the feature name must match those the route uses, or these attempts would not count.
  for (int i = 0; i < 18; ++i) ASSERT_FALSE(feature_limiter->check_and_record("sess:s-bea", "mobile_capture"));
  expect_refused(capture({field("amount", "1")}), 400, "error.mobile_capture.no_file");  // refused, but counted
  EXPECT_EQ(capture({photo()}).status, 200);
  const HttpResponse limited = capture({photo()});
  expect_refused(limited, 429, "error.rate_limited");
  // The reply carries two codes: the general error.rate_limited and, under "error", the one for
  // this feature.
  EXPECT_EQ(body_of(limited).value("error", ""), "error.mobile_capture.rate_limited");
  EXPECT_EQ(capture({photo()}, kAcmeKey).status, 200);  // another caller counts apart
  EXPECT_EQ(count_rows(db.storage, "SELECT COUNT(*) FROM mailbox_messages"), 2);
}

TEST_F(MobileCapture, TwoCapturesInOneMillisecond) {
  const std::int64_t first = saved({photo()});
  // The clock has not moved, so both captures start from the same millisecond. The second gets the
  // next number, 1741064767124, even though another caller sent it, because both are filed under
  // acme.
  const std::int64_t second = saved({photo()}, kAcmeKey);
  EXPECT_EQ(text_of(db.storage, "SELECT group_concat(imap_uid, ',') FROM (SELECT imap_uid FROM mailbox_messages "
                                "WHERE id IN (" + std::to_string(first) + "," + std::to_string(second) +
                                    ") ORDER BY id)"),
            "1741064767123,1741064767124");
}

}  // namespace mobile_capture_test
}  // namespace
}  // namespace brevanto::testing
