// Documents over HTTP: upload, list, download and delete, with the bytes in the database row
// or in a file, as the company's setting chooses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/log_capture.h"
#include "core/log.h"
#include "journals_stack.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {
namespace documents_test {

namespace fs = std::filesystem;

// The tests post multipart forms built by form() through upload(), then follow the returned id
// through listing, download and delete. Documents live in the table until use_files() switches
// acme to a folder; from then on the tests look at the row and at the file on disk. Refusals are
// checked twice, by their reply and by counting the rows left in the table. This boundary has to
// be the same in the body and in the Content-Type header, so both take it from here.
constexpr const char* kBoundary = "doc-boundary-7f3a";
// The opening bytes matter: a body that starts with neither this nor another known signature is
// refused, whatever type it declares.
const std::string kPdf = "%PDF-1.4\nfake pdf body\n";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png body";

// The line break before the closing boundary belongs to the boundary, so the stored size equals
// content.size(). The filename goes in unescaped and must not contain a double quote.
std::string form(const std::string& filename, const std::string& type, const std::string& content) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
         "\"\r\nContent-Type: " + type + "\r\n\r\n" + content + "\r\n--" + kBoundary + "--\r\n";
}

class Documents : public JournalsStack {
 protected:
  // The headers are taken by value because the content type is appended to them.
  HttpResponse upload(const std::string& body, const std::string& query = "company_id=acme",
                      HeaderList headers = as("boss")) const {
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    return client().send("POST", "/api/v1/documents?" + query, headers, body);
  }
  // Uploads and returns the new id; fails the test on any other reply.
  std::string uploaded(const std::string& name, const std::string& content, const std::string& query = "company_id=acme",
                       const std::string& type = "application/pdf") const {
    // After a failed upload the test continues, normally with an empty id, so later failures may
    // only be a consequence of this one.
    const HttpResponse r = upload(form(name, type, content), query);
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r).value("id", "");
  }
  // Only acme is switched; other companies keep their own setting. The docs folder is merely named
  // here.
  void use_files() {
    set_setting("acme", "document_storage", "filesystem");
    set_setting("acme", "document_storage_path", (files.path() / "docs").string());
  }

  TempDir files;
};

std::string error_key(const HttpResponse& r) { return body_of(r).value("error_key", ""); }

TEST_F(Documents, UploadListDownloadAndDeleteInBothModes) {
  // The database round has to come first, since nothing switches acme back from files.
  for (const bool filesystem : {false, true}) {
    SCOPED_TRACE(filesystem ? "filesystem" : "database");
    if (filesystem) use_files();
    // The space and the brackets in this name are treated differently in the reply, on disk and in
    // the download header, and each form is checked below.
    const HttpResponse r = upload(form("bon (1).pdf", "application/pdf", kPdf), "company_id=acme&transaction_id=7");
    ASSERT_EQ(r.status, 200) << r.body;
    const Json reply = body_of(r);
    const std::string pdf = reply.value("id", "");
    EXPECT_EQ(r.body, R"({"status":"uploaded","id":")" + pdf + R"(","filename":"bon (1).pdf","size":)" +
                          std::to_string(kPdf.size()) + "}");
    const std::string png = uploaded("scan.png", kPng, "company_id=acme", "image/png");
    // Newest first by the stored upload time.
    storage::execute(*db.storage.acquire(), "UPDATE documents SET uploaded_at = '2025-01-01 10:00:00' WHERE id = ?1", pdf);

    const Json all = body_of(get("/api/v1/documents?company_id=acme"));
    ASSERT_EQ(all["items"].size(), 2u);
    EXPECT_EQ(all["items"][0]["id"], png);
    // An upload without a transaction is stored as null, not as 0.
    EXPECT_TRUE(all["items"][0]["transaction_id"].is_null());
    EXPECT_EQ(all["items"][1].dump(), R"({"id":")" + pdf + R"(","transaction_id":7,"filename":"bon (1).pdf",)"
                                      R"("mime_type":"application/pdf","size_bytes":)" + std::to_string(kPdf.size()) +
                                          R"(,"uploaded_at":"2025-01-01 10:00:00"})");
    EXPECT_EQ(body_of(get("/api/v1/documents?company_id=acme&transaction_id=7"))["items"].size(), 1u);
    // Zero is a real filter value: it neither turns the filter off nor finds the document without
    // a transaction.
    EXPECT_EQ(body_of(get("/api/v1/documents?company_id=acme&transaction_id=0"))["items"].size(), 0u);

    if (filesystem) {
      // On disk the id comes first, and the space and both brackets each become an underscore:
      // "bon (1).pdf" gives "bon__1_.pdf".
      const fs::path file = files.path() / "docs" / (pdf + "_bon__1_.pdf");
      ASSERT_TRUE(fs::exists(file));
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      // The mask drops the file type bits from st_mode. Only the owner may read the file or enter
      // the folder.
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      ASSERT_EQ(::stat((files.path() / "docs").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
      // The length is 0 and not NULL: in file mode the row holds empty data.
      EXPECT_EQ(text("SELECT length(data) FROM documents WHERE id = '" + pdf + "'"), "0");
    }

    const HttpResponse download = get("/api/v1/documents/download?company_id=acme&id=" + pdf);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, kPdf);
    EXPECT_EQ(download.header("content-type"), "application/pdf");
    // The header keeps the space and replaces only the brackets.
    EXPECT_EQ(download.header("content-disposition"), "inline; filename=\"bon _1_.pdf\"");
    EXPECT_EQ(download.header("x-content-type-options"), "nosniff");

    EXPECT_EQ(send("DELETE", "/api/v1/documents/delete?company_id=acme&id=" + pdf, nullptr).body, R"({"status":"deleted"})");
    EXPECT_EQ(get("/api/v1/documents/download?company_id=acme&id=" + pdf).status, 404);
    EXPECT_EQ(send("DELETE", "/api/v1/documents/delete?company_id=acme&id=" + pdf, nullptr).status, 404);
    if (filesystem) {
      EXPECT_FALSE(fs::exists(files.path() / "docs" / (pdf + "_bon__1_.pdf")));
    }
    // The PNG's row is still there and would make the next round list three documents.
    storage::execute(*db.storage.acquire(), "DELETE FROM documents");
  }
}

TEST_F(Documents, TheTypeSentIsWhatTheBytesShowNeverWhatWasDeclared) {
  // The content starts as a GIF and goes on as HTML. It must be sent as an image, with nosniff, so
  // that a browser does not run the script.
  const std::string id = uploaded("x.html", "GIF89a<script>alert(1)</script>", "company_id=acme", "text/html");
  const HttpResponse r = get("/api/v1/documents/download?company_id=acme&id=" + id);
  EXPECT_EQ(r.header("content-type"), "image/gif");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(body_of(get("/api/v1/documents?company_id=acme"))["items"][0]["mime_type"], "text/html");
}

TEST_F(Documents, SizeTypeAndFormRefusals) {
  // 5 bytes of signature plus 64 * 1024 * 1024 - 5 make exactly 64 MiB, the largest size accepted.
  // The form around it comes on top, so the limit applies to the file alone. One byte more is
  // refused.
  std::string largest = "%PDF-" + std::string(64 * 1024 * 1024 - 5, 'x');  // a scan with its attachments
  EXPECT_EQ(upload(form("big.pdf", "application/pdf", largest)).status, 200);
  largest += 'x';
  const HttpResponse too_large = upload(form("big.pdf", "application/pdf", largest));
  EXPECT_EQ(too_large.status, 400);
  EXPECT_EQ(error_key(too_large), "error.upload.too_large");
  EXPECT_EQ(body_of(too_large)["error_params"]["max_mb"], "64") << too_large.body;

  EXPECT_EQ(error_key(upload(form("x.txt", "application/pdf", "plain text"))), "error.upload.unsupported_format");
  // A form with nothing but its closing boundary has no parts at all.
  const HttpResponse no_part = upload(std::string("--") + kBoundary + "--\r\n");
  EXPECT_EQ(no_part.status, 400);
  EXPECT_EQ(body_of(no_part).value("error", ""), "No file uploaded") << no_part.body;
  const HttpResponse not_a_form =
      client().send("POST", "/api/v1/documents?company_id=acme", {{"X-Session-Id", "s-boss"}, {"Content-Type", "application/pdf"}}, kPdf);
  EXPECT_EQ(not_a_form.status, 400);
  EXPECT_EQ(upload(form("a.pdf", "application/pdf", kPdf), "company_id=acme&transaction_id=abc").status, 400);
  // Only the largest accepted file was stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 1);
}

TEST_F(Documents, OtherCompaniesDocumentsStayOutOfReach) {
  // Both companies use transaction 1, so a listing that filtered on the transaction alone would
  // show both documents.
  const std::string theirs = uploaded("theirs.pdf", kPdf, "company_id=default&transaction_id=1");
  uploaded("ours.pdf", kPdf, "company_id=acme&transaction_id=1");
  EXPECT_EQ(get("/api/v1/documents/download?company_id=acme&id=" + theirs).status, 404);
  EXPECT_EQ(send("DELETE", "/api/v1/documents/delete?company_id=acme&id=" + theirs, nullptr).status, 404);
  const Json listed = body_of(get("/api/v1/documents?company_id=acme&transaction_id=1"));
  ASSERT_EQ(listed["items"].size(), 1u);
  EXPECT_EQ(listed["items"][0]["filename"], "ours.pdf");

  // bea keeps the books of "acme" only; rita may only read.
  EXPECT_EQ(upload(form("a.pdf", "application/pdf", kPdf), "company_id=default", as("bea")).status, 403);
  // For bea the company itself is refused with 403, whereas boss, naming the wrong company above,
  // gets 404.
  EXPECT_EQ(get("/api/v1/documents/download?company_id=default&id=" + theirs, as("bea")).status, 403);
  EXPECT_EQ(upload(form("a.pdf", "application/pdf", kPdf), "company_id=acme", as("rita")).status, 403);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 2);
}

TEST_F(Documents, ALongNameIsCutToWhatTheFileSystemTakes) {
  use_files();
  const std::string id = uploaded(std::string(300, 'n') + ".pdf", kPdf);
  // A file name may take 255 bytes: 37 for the id and its underscore and 4 for ".pdf" leave 214 of
  // the 300 letters. The name is cut before the extension, which survives.
  const fs::path expected = files.path() / "docs" / (id + "_" + std::string(255 - 37 - 4, 'n') + ".pdf");
  EXPECT_TRUE(fs::exists(expected));
  EXPECT_EQ(get("/api/v1/documents/download?company_id=acme&id=" + id).body, kPdf);
}

TEST_F(Documents, AFileGoneFromDiskFailsTheDownloadAndStillDeletes) {
  use_files();
  const std::string id = uploaded("bon.pdf", kPdf);
  fs::remove(files.path() / "docs" / (id + "_bon.pdf"));
  const HttpResponse r = get("/api/v1/documents/download?company_id=acme&id=" + id);
  // The row still exists, so this is a storage failure and not a 404.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(error_key(r), "error.storage");

  // The capture has to exist before the delete, which logs the missing file as a failure yet still
  // removes the row and answers 200.
  LogCapture capture(core::module_logger("brevanto_api::routes::documents"));
  EXPECT_EQ(send("DELETE", "/api/v1/documents/delete?company_id=acme&id=" + id, nullptr).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
  EXPECT_NE(capture.text().find("Failed to delete document file "), std::string::npos) << capture.text();
}

}  // namespace documents_test
}  // namespace
}  // namespace brevanto::testing
