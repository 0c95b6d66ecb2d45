// Client uploads over HTTP: each file one pending message of the receipt inbox, the limits on
// files and their size, the refusals that store nothing, and the rate of uploads.

#include <gtest/gtest.h>

#include "client_stack.h"
#include "core/clock.h"

namespace brevanto::testing {
namespace {
namespace client_upload_test {

// Posts hand-built multipart forms to the upload route, then reads messages, attachments and audit
// rows straight from the database. form() puts this boundary between the parts and upload() names
// the same one in the header, so no file content may contain it. Time comes from the fixture's
// fixed clock, which the expected keys and arrival times are worked out from and which a test
// moves forward to leave the rate window.
constexpr const char* kBoundary = "upload-boundary-51c2";
// 67108864 bytes for the content of one file. The request around it is larger, as it also carries
// the boundaries and part headers, and must still pass.
constexpr std::size_t kLimit = 64 * 1024 * 1024;  // a scan as large as a bank statement

// An empty filename or content type leaves that piece of the part's header out altogether; empty
// content still sends the part.
struct File {
  std::string filename;  // none when empty
  std::string content_type;
  std::string content;
};

// Numbers the parts file1, file2 and so on. The filename goes in unescaped, so it must hold no
// quote or line break. With no files the body is just the closing boundary, a form without parts.
std::string form(const std::vector<File>& files) {
  std::string body;
  int n = 0;
  for (const File& f : files) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"file" + std::to_string(++n) + "\"";
    if (!f.filename.empty()) body += "; filename=\"" + f.filename + "\"";
    body += "\r\n";
    if (!f.content_type.empty()) body += "Content-Type: " + f.content_type + "\r\n";
    body += "\r\n" + f.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

class ClientUpload : public ClientStack {
 protected:
  // Sets the timeout on a client of its own, so the long wait holds for this call only.
  HttpResponse upload(const std::vector<File>& files, const std::string& user = "kim") const {
    HttpClient c = client();
    c.set_timeout(std::chrono::minutes(2));  // 64 MiB on a busy machine
    return c.send("POST", "/api/v1/client/upload?company_id=acme",
                  {{"X-Session-Id", "s-" + user},
                   {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
                  form(files));
  }
  // Counts over all companies and users, so a test must reckon with each message it stored before.
  std::int64_t messages() const { return count("SELECT COUNT(*) FROM mailbox_messages"); }

  // This moment is 1741064767123 in milliseconds since 1970, the first key expected below;
  // received_at keeps whole seconds and drops the .123.
  core::FixedClock clock{core::parse_rfc3339("2025-03-04T05:06:07.123Z").value()};
};

TEST_F(ClientUpload, EachFileBecomesAPendingClientMessageWithItsOwnKey) {
  // Four parts, three messages: the empty file is skipped. The picture's bytes are not valid
  // UTF-8, which shows that content is kept as bytes, and the last part has neither filename nor
  // type.
  const HttpResponse r = upload({{"scan 01.pdf", "application/pdf", "%PDF-1.4 een"},
                                 {"leeg.pdf", "application/pdf", ""},
                                 {"bon.jpg", "image/jpeg", "\xFF\xD8\xFF"},
                                 {"", "", "een tekstveld"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json files = body_of(r)["files"];
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(body_of(r)["status"], "uploaded");
  EXPECT_EQ(files[0]["filename"], "scan 01.pdf");
  EXPECT_EQ(files[0]["bytes"], 12);
  EXPECT_EQ(files[2]["filename"], "upload.bin");

  std::vector<std::string> rows;
  storage::query(
      *db.storage.acquire(),
      "SELECT m.id, m.company_id || '|' || m.imap_uid || '|' || m.folder || '|' || m.sender || '|' || m.subject || '|' "
      "|| m.received_at || '|' || m.attachment_count || '|' || m.status || '|' || m.source || '|' || a.filename || "
      "'|' || a.content_type || '|' || length(a.bytes) FROM mailbox_messages m JOIN mailbox_attachments a ON "
      "a.message_id = m.id ORDER BY m.id",
      [&](const storage::Row& row) {
        // The number of rows read so far is the index of the matching file in the answer, so this
        // check must come before the push_back.
        EXPECT_EQ(row.integer_at(0), files[rows.size()]["message_id"].get<std::int64_t>());
        rows.push_back(*row.text_at(1));
      });
  // The three share a millisecond; each takes the next free key.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "acme|1741064767123|CLIENT|kim|Klant-upload: scan 01.pdf|2025-03-04 05:06:07|1|pending|"
                      "client_upload|scan 01.pdf|application/pdf|12",
                      "acme|1741064767124|CLIENT|kim|Klant-upload: bon.jpg|2025-03-04 05:06:07|1|pending|"
                      "client_upload|bon.jpg|image/jpeg|3",
                      "acme|1741064767125|CLIENT|kim|Klant-upload: upload.bin|2025-03-04 05:06:07|1|pending|"
                      "client_upload|upload.bin|application/octet-stream|13"}));
  // One audit line for the whole request, counting the files stored and not the parts sent.
  EXPECT_EQ(text("SELECT entity_type || ' ' || entity_id || ' ' || details FROM audit_log WHERE action = "
                 "'client_upload'"),
            "mailbox kim count=3");

  const Json dashboard = body_of(get("/api/v1/client/dashboard?company_id=acme", as("kim")));
  EXPECT_EQ(dashboard["pending_uploads"], 3);
}

TEST_F(ClientUpload, AFileOfSixtyFourMebibytesPassesOneByteMoreStoresNothing) {
  const std::string limit(kLimit, 'x');
  const HttpResponse ok = upload({{"groot.pdf", "application/pdf", limit}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(body_of(ok)["files"][0]["bytes"], kLimit);
  EXPECT_EQ(text("SELECT length(bytes) FROM mailbox_attachments"), std::to_string(kLimit));

  // The first file is fine by itself; the one behind it is a byte too large and must keep both
  // out, so the count stays at the one message stored above.
  expect_refused(upload({{"klein.pdf", "application/pdf", "x"}, {"te groot.pdf", "application/pdf", limit + "x"}}), 400,
                 "error.client.upload_too_large");
  EXPECT_EQ(messages(), 1);
}

TEST_F(ClientUpload, TwentyFilesPassTwentyOneStoreNothing) {
  std::vector<File> files(20, File{"bon.pdf", "application/pdf", "x"});
  ASSERT_EQ(upload(files).status, 200);
  EXPECT_EQ(messages(), 20);
  files.push_back(files.back());
  expect_refused(upload(files), 400, "error.client.too_many_files");
  EXPECT_EQ(messages(), 20);
  // An empty file does not count as a file, so a form with nothing else is refused as having none.
  expect_refused(upload({{"leeg.pdf", "application/pdf", ""}}), 400, "error.client.no_files");
  // Three requests were made, but only the one that stored files left an audit line.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'client_upload'"), 1);
}

TEST_F(ClientUpload, TheTwentyFirstUploadInFiveMinutesIsRefused) {
  // Requests that store nothing count too; another user has their own count.
  for (int i = 0; i < 20; ++i) {
    // Even rounds send a form without files and get 400, odd rounds store one file: twenty
    // requests, ten messages.
    const HttpResponse r = upload(i % 2 == 0 ? std::vector<File>{} : std::vector<File>{{"a.pdf", "", "x"}});
    ASSERT_EQ(r.status, i % 2 == 0 ? 400 : 200) << i << " " << r.body;
  }
  const HttpResponse limited = upload({{"a.pdf", "", "x"}});
  expect_refused(limited, 429, "error.rate_limited");
  // The error key is the general one for rate limits; the upload's own key is found in the "error"
  // field.
  EXPECT_EQ(body_of(limited).value("error", ""), "error.client.upload_rate_limited");
  EXPECT_EQ(messages(), 10);
  EXPECT_EQ(upload({{"a.pdf", "", "x"}}, "amy").status, 200);

  // The clock stood still during the loop, so all twenty requests share one moment and leave the
  // window together.
  clock.advance(std::chrono::minutes(5) + std::chrono::seconds(1));
  EXPECT_EQ(upload({{"a.pdf", "", "x"}}).status, 200);
}

}  // namespace client_upload_test
}  // namespace
}  // namespace brevanto::testing
