// The OCR group over HTTP: the extraction of uploaded receipts (PDF text layer, scanned PDF
// pages through the recognition service, a picture through tesseract), its limit, the learned
// supplier rules and the recognition status.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "api/app_state.h"
#include "core/clock.h"
#include "fixtures.h"
#include "journals_stack.h"
#include "new_company.h"
#include "ocr/extract.h"
#include "ocr/process.h"
#include "relations/store.h"
#include "support/ocr_files.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {
namespace ocr_test {

// Used both in the Content-Type header and between the parts. It must not occur in the content of
// a part, or the server would cut the part there.
constexpr const char* kBoundary = "ocr-boundary-51c2";
// The amounts agree with each other: 21% of 10,00 is 2,10 and together they make 12,10, which is
// why the first test expects vat_consistent to be true and no warnings.
const std::vector<std::string> kReceipt = {"Bakkerij Jansen", "Subtotaal 10,00", "BTW 21% 2,10", "Totaal 12,10",
                                           "Datum 13-05-2024"};

struct Part {
  std::string name;
  std::string filename;  // empty: a plain field
  std::string content;
};

// Builds the multipart body by hand. Each part is a boundary line, its header, an empty line and
// the raw content; the last boundary ends in two extra dashes. Content is added by length, so
// binary bytes pass unchanged.
std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    // Without a name the attribute is left out altogether, not sent empty: its presence is what
    // tells a file from a field.
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n\r\n" + p.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// A PDF bomb: one page whose content stream, a few hundred kilobytes deflated, unpacks to
// content_bytes of text-showing operators, every one on the page, so that a text extractor
// keeps every glyph (some 60 bytes of memory per byte of content). Deflated piece by piece,
// so building it costs the test little memory.
std::string pdf_bomb(std::size_t content_bytes) {
  // Tm sets an absolute position, so each line is drawn over the previous one and never runs off
  // the page. A line is 84 bytes, so 100 MiB of content takes 1,248,305 of them.
  const std::string line = "1 0 0 1 20 700 Tm (" + std::string(60, 'A') + ") Tj\n";
  z_stream z{};
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
  std::string packed;
  char out[1 << 16];
  // Compresses one piece and appends what comes out. zlib keeps its state in z between calls, so
  // all pieces form one stream and only the last call may pass Z_FINISH.
  const auto feed = [&](const std::string& in, int flush) {
    // zlib declares next_in without const but does not write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      // avail_out is the room left, so the difference is what this round produced. A completely
      // filled buffer may mean that more output is waiting, hence another round; room left over
      // means that the input is used up.
      packed.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed("BT /F1 10 Tf\n", Z_NO_FLUSH);
  for (std::size_t written = 0; written < content_bytes; written += line.size()) feed(line, Z_NO_FLUSH);
  feed("ET\n", Z_FINISH);
  deflateEnd(&z);

  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // Notes the position before writing the object, then numbers it by the count so far. The
  // references below are fixed numbers, so the order of the calls matters: 1 catalog, 2 page tree,
  // 3 page, 4 font, 5 content.
  const auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
         "/Contents 5 0 R >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // Length counts the deflated bytes between the stream keywords, not the size after unpacking.
  object("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
         "\nendstream");
  const std::size_t xref = pdf.size();
  // The table has one entry more than there are objects: entry 0 is the head of the free list, so
  // five objects give "0 6".
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[24];
    // The PDF format wants entries of exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter, a space and the newline. With the closing null that fits the 24 bytes.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  // startxref gives the byte position of the word xref, which is why it was taken before the table
  // was appended.
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The resident memory of this process, which serves the requests, in bytes.
std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads like "VmRSS:   2048 kB". stoull skips the blanks and stops at the unit, so
    // this example gives 2048 * 1024 = 2097152. The file exists on Linux only.
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

// Server, database and a stubbed recognition service for each test. The tests call as boss, as bea
// the bookkeeper, or as kim, who is linked to acme but in the group Klant. The helpers send
// requests to the real routes; only settings, users and relations are written straight to the
// database.
class Ocr : public JournalsStack {
 protected:
  // The members declared at the end of the class are built before this body runs, so the stub
  // already has its address here.
  Ocr() {
    set_setting("default", "ocr_enabled", "true");
    set_setting("default", "quillo_service_url", quillo.url());
    testing::add_user(db.storage, "kim");
    add_session(db.storage, "s-kim", "kim");
    link_company(db.storage, "kim", "acme");
    join_group(db.storage, "kim", "acme", "Klant");
  }

  HttpResponse extract(const std::vector<Part>& parts, const HeaderList& headers = as("boss"),
                       const std::string& company = "acme") const {
    // A copy, so that the caller's headers stay without the content type of this one request.
    HeaderList h = headers;
    h.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    HttpClient c = client();
    c.set_timeout(std::chrono::minutes(5));  // a tesseract run on a busy machine
    return c.send("POST", "/api/v1/ocr/extract?company_id=" + company, h, form(parts));
  }
  // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a failure the
  // test goes on with whatever the body held.
  Json extracted(const std::vector<Part>& parts) const {
    const HttpResponse r = extract(parts);
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r);
  }
  // For company "acme" unless the body names another.
  HttpResponse learn(Json body, const HeaderList& headers = as("boss")) const {
    // The query always says acme, also when the body names another company. That lets a test show
    // that the company in the body is checked on its own.
    if (!body.contains("company_id")) body["company_id"] = "acme";
    return send("POST", "/api/v1/ocr/learn?company_id=acme", body, headers);
  }
  // Does not look at the status: a refused request gives the error body, in which a test finds no
  // items.
  Json rules(const std::string& query = "company_id=acme") const { return body_of(get("/api/v1/ocr/rules?" + query)); }
  void add_relation(const std::string& id, const std::string& name) {
    core::Relation r;
    r.company_id = "acme";
    r.id = id;
    r.name = name;
    relations::create_relation(db.storage, r);
  }

  HttpStub quillo;
  // The moment the tests expect back in last_used_at and dismissed_at.
  core::FixedClock clock{core::parse_rfc3339("2025-03-04T05:06:07Z").value()};
};

TEST_F(Ocr, ATextPdfIsReadFromItsTextLayer) {
  // Two relations, so the match has to choose. The receipt lacks the "B.V." of R1, and the score
  // is therefore held to a lower bound, not to an exact value.
  add_relation("R1", "Bakkerij Jansen B.V.");
  add_relation("R2", "Garage Noord");
  const Json reply = extracted({{"file", "bon.pdf", text_pdf(kReceipt)}});
  // The names are collected in the order of the reply and compared as a list, so a moved member
  // fails as well as a missing or an added one.
  std::vector<std::string> members;
  for (const auto& [key, value] : reply.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{
                         "filename", "source", "date", "total", "vat_amount", "vat_rate", "vat_lines", "subtotal",
                         "supplier_guess", "supplier_match", "validation", "raw_text", "suggested_account_id",
                         "suggested_vat_rate", "suggested_relation_id", "matched_pattern", "match_times_used",
                         "match_kind", "confidence"}));
  EXPECT_EQ(reply["filename"], "bon.pdf");
  EXPECT_EQ(reply["source"], "pdf");
  // The printed 13-05-2024 comes back with the year first, and amounts come back as text with a
  // point for the comma, while the rate is a number.
  EXPECT_EQ(reply["date"], "2024-05-13");
  EXPECT_EQ(reply["total"], "12.10");
  EXPECT_EQ(reply["vat_amount"], "2.10");
  EXPECT_EQ(reply["vat_rate"], 21);
  EXPECT_EQ(reply["vat_lines"].dump(), R"([{"rate":21,"amount":"2.10"}])");
  EXPECT_EQ(reply["subtotal"], "10.00");
  EXPECT_EQ(reply["supplier_guess"], "Bakkerij Jansen");
  EXPECT_EQ(reply["supplier_match"]["relation_id"], "R1");
  EXPECT_EQ(reply["supplier_match"]["relation_name"], "Bakkerij Jansen B.V.");
  EXPECT_GE(reply["supplier_match"]["score"].get<double>(), 0.75);
  EXPECT_EQ(reply["validation"].dump(), R"({"vat_consistent":true,"warnings":[]})");
  EXPECT_NE(reply["raw_text"].get<std::string>().find("Totaal 12,10"), std::string::npos);
  // No rule has been learned in this test, so there is nothing to suggest, although the relation
  // was matched.
  EXPECT_TRUE(reply["suggested_account_id"].is_null());
  EXPECT_TRUE(reply["confidence"].is_null());
  EXPECT_TRUE(quillo.requests().empty());  // no engine was asked
}

// A refund receipt has only negative amounts, of which none can be the total by frequency: the
// reply has no total, in a company made at run time, and the server goes on serving.
TEST_F(Ocr, AReceiptOfOnlyNegativeAmountsHasNoTotal) {
  create_company_as_boss(client(), "winkel", "Winkel De Hoek");
  const std::string refund = text_pdf({"Winkel De Hoek Amsterdam, retourzending", "-1,00"});
  const HttpResponse reply = extract({{"file", "retour.pdf", refund}}, as("boss"), "winkel");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json body = body_of(reply);
  EXPECT_EQ(body["source"], "pdf");
  EXPECT_TRUE(body["total"].is_null()) << reply.body;
  EXPECT_TRUE(body["subtotal"].is_null());
  // With no amount in it, the first line is taken whole as the supplier, comma and all.
  EXPECT_EQ(body["supplier_guess"], "Winkel De Hoek Amsterdam, retourzending");

  const HttpResponse next = extract({{"file", "bon.pdf", text_pdf(kReceipt)}}, as("boss"), "winkel");
  ASSERT_EQ(next.status, 200) << next.body;
  EXPECT_EQ(body_of(next)["total"], "12.10");
}

// A small file that unpacks to hundreds of megabytes is read by the reader program within its
// limits: refused, and the server keeps its memory and answers the next request.
TEST_F(Ocr, APdfBombIsRefusedAndTheServerIsUntouched) {
  const std::string bomb = pdf_bomb(std::size_t{100} * 1024 * 1024);
  // Above this limit the upload would be refused for its size, and the PDF reader would never be
  // put to the test.
  ASSERT_LT(bomb.size(), api::kDefaultBodyLimit);
  const std::string receipt = text_pdf(kReceipt);
  // A normal extraction comes first, so that memory the server takes once, on first use, is
  // already part of the figure measured next.
  ASSERT_EQ(extract({{"file", "bon.pdf", receipt}}).status, 200);
  const std::uint64_t before = resident_bytes();

  const HttpResponse refused = extract({{"file", "bom.pdf", bomb}});
  expect_refused(refused, 400, "error.import");
  EXPECT_TRUE(body_of(refused).value("error", "").starts_with("PDF refused: ")) << refused.body;
  // At some 60 bytes for each byte of content, reading the bomb in this process would take about
  // 6000 MiB, far over the 100 MiB of growth allowed here.
  EXPECT_LT(resident_bytes(), before + 100 * 1024 * 1024);

  const Json next = extracted({{"file", "bon.pdf", receipt}});
  EXPECT_EQ(next["source"], "pdf");
  EXPECT_TRUE(quillo.requests().empty());  // nothing of the bomb went to an engine
}

// Recognition is the office's work: a client of the office may use none of the routes.
TEST_F(Ocr, AClientOfTheOfficeUsesNoRoute) {
  // Kim is linked to acme, so it is the role that refuses. That gives 400 and
  // error.permission_denied; a company out of reach gives 403 and error.access_denied, as the
  // table in ListDeleteAndRefusals shows.
  const std::string pdf = text_pdf(kReceipt);
  expect_refused(extract({{"file", "bon.pdf", pdf}}, as("kim")), 400, "error.permission_denied");
  expect_refused(get("/api/v1/ocr/status?company_id=acme", as("kim")), 400, "error.permission_denied");
  expect_refused(get("/api/v1/ocr/rules?company_id=acme", as("kim")), 400, "error.permission_denied");
  expect_refused(send("POST", "/api/v1/ocr/rules/dismiss?company_id=acme",
                      {{"company_id", "acme"}, {"supplier_pattern", "x"}}, as("kim")),
                 400, "error.permission_denied");
  EXPECT_EQ(extract({{"file", "bon.pdf", pdf}}, as("bea")).status, 200);  // the bookkeeper may
}

TEST_F(Ocr, TheFileIsTheFirstPartWithAFileName) {
  const std::string pdf = text_pdf(kReceipt);
  // A text field before the file changes nothing.
  const Json after_field = extracted({{"note", "", "eerst een veld"}, {"file", "bon.pdf", pdf}, {"file", "b.png", "x"}});
  EXPECT_EQ(after_field["source"], "pdf");
  EXPECT_EQ(after_field["filename"], "bon.pdf");
  // Parts without file names are read as one file.
  const Json nameless = extracted({{"a", "", pdf.substr(0, 100)}, {"b", "", pdf.substr(100)}});
  // The cut at byte 100 leaves neither piece a whole PDF, so this source proves that the parts
  // were joined in their order.
  EXPECT_EQ(nameless["source"], "pdf");
  // The name is only a default: the type was found from the bytes, as the source "pdf" shows.
  EXPECT_EQ(nameless["filename"], "upload.png");
  expect_refused(extract({{"file", "leeg.pdf", ""}}), 400, "error.import");
  EXPECT_EQ(body_of(extract({{"a", "", ""}})).value("error", ""), "No file uploaded");
}

TEST_F(Ocr, AScannedPdfGoesPageByPageToTheService) {
  const std::string page = text_pdf({"Pagina"});
  // Two different resolutions make two different JPEG files, so that swapped pages would show in
  // the comparison below.
  const std::string first = render_first_page(page, "jpeg", 50);
  const std::string second = render_first_page(page, "jpeg", 60);
  const std::string scan = jpeg_pages_pdf({first, second});
  // The service may name its list either way, and both must read alike.
  for (const char* member : {"items", "results"}) {
    SCOPED_TRACE(member);
    quillo.answer("/v1/ocr/batch",
                  {200, std::string(R"({")") + member + R"(":[{"text":"Bakkerij Jansen\nTotaal 12,10"},{"x":1},{"text":"BTW 21% 2,10"}]})"});
    const Json reply = extracted({{"file", "scan.pdf", scan}});
    EXPECT_EQ(reply["source"], "pdf-images");
    // The entry without a text is dropped without leaving an empty page: three entries give two
    // texts and one page break.
    EXPECT_EQ(reply["raw_text"], "Bakkerij Jansen\nTotaal 12,10\n\n--- page break ---\n\nBTW 21% 2,10");
    EXPECT_EQ(reply["total"], "12.10");
  }
  const auto requests = quillo.requests();
  // The stub keeps its requests over both rounds of the loop, one batch request each.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/ocr/batch?profile=mobile");
  ASSERT_EQ(requests[0].parts.size(), 2u);
  EXPECT_EQ(requests[0].parts[0].filename, "page-1.jpg");
  // The JPEG goes out byte for byte as it lies in the PDF, not drawn anew.
  EXPECT_EQ(requests[0].parts[0].content, first);
  EXPECT_EQ(requests[0].parts[1].filename, "page-2.jpg");
  EXPECT_EQ(requests[0].parts[1].content, second);

  // A reply without either list: the PDF itself goes to the engine choice.
  quillo.answer("/v1/ocr/batch", {200, R"({"pages":[]})"});
  quillo.answer("/v1/ocr", {200, R"({"text":"Garage Noord"})"});
  const Json fallback = extracted({{"file", "scan.pdf", scan}});
  EXPECT_EQ(fallback["source"], "quillo");
  EXPECT_EQ(fallback["raw_text"], "Garage Noord");
  // Two from the loop, then the batch request and the single one that followed it. The last
  // therefore has index 3, and carries the whole PDF under its own name.
  ASSERT_EQ(quillo.requests().size(), 4u);
  EXPECT_EQ(quillo.requests()[3].parts[0].content, scan);
  EXPECT_EQ(quillo.requests()[3].parts[0].filename, "scan.pdf");
}

TEST_F(Ocr, APictureGoesThroughTesseract) {
  set_setting("default", "ocr_engine", "tesseract");
  const std::string png = render_first_page(text_pdf({"BAKKERIJ JANSEN", "Totaal 12,10"}, 20), "png", 300);
  const Json reply = extracted({{"file", "bon.png", png}});
  EXPECT_EQ(reply["source"], "tesseract");
  EXPECT_NE(reply["raw_text"].get<std::string>().find("BAKKERIJ JANSEN"), std::string::npos) << reply.dump();
  EXPECT_EQ(reply["supplier_guess"], "BAKKERIJ JANSEN");
  EXPECT_TRUE(quillo.requests().empty());

  // With a program that does not exist the upload is refused under its own error key, and no text
  // from elsewhere is returned.
  set_setting("default", "ocr_binary_path", "/nonexistent/tesseract");
  expect_refused(extract({{"file", "bon.png", png}}), 400, "error.ocr.binary_missing");
}

// A picture that declares more pixels than the bound is refused from its header, before any
// engine or program decodes it: the upload, or a page of a scanned PDF.
TEST_F(Ocr, APictureOverThePixelBoundIsRefusedBeforeAnyEngine) {
  // Both routes of the service have an answer ready, so a picture that slipped past the bound
  // would be read successfully and the test would fail.
  quillo.answer("/v1/ocr", {200, R"({"text":"gelezen"})"});
  quillo.answer("/v1/ocr/batch", {200, R"({"items":[{"text":"gelezen"}]})"});
  const std::string photo = render_first_page(text_pdf(kReceipt), "jpeg", 150);
  struct Case {
    const char* what;
    std::string file_name;
    std::string bytes;
    std::string bound;  // the setting ocr_max_image_pixels
    std::string params;
  };
  // The first case meets the default bound: 16000 * 16000 is 256,000,000 pixels against
  // 50,000,000. The other two lower the bound to 1000, which an ordinary photo exceeds, alone or
  // as a page.
  const Case cases[] = {
      {"a PNG of 16000 × 16000 pixels", "bom.png", png_header(16000, 16000), "",
       R"({"width":"16000","height":"16000","max_pixels":"50000000"})"},
      {"a photo over a lowered bound", "bon.jpg", photo, "1000", ""},
      {"a scanned PDF whose page is over the bound", "scan.pdf", jpeg_pages_pdf({photo}), "1000", ""},
  };
  const std::uint64_t before = resident_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_setting("default", "ocr_max_image_pixels", c.bound);
    const HttpResponse refused = extract({{"file", c.file_name, c.bytes}});
    expect_refused(refused, 400, "error.ocr.image_too_large");
    // Only the declared header has a size known beforehand. That of the photo follows from the
    // rendering, so for it just the bound is compared.
    if (!c.params.empty()) {
      EXPECT_EQ(body_of(refused)["error_params"].dump(), c.params);
    } else {
      EXPECT_EQ(body_of(refused)["error_params"]["max_pixels"], "1000");
    }
  }
  EXPECT_TRUE(quillo.requests().empty());
  // Even at one byte a pixel the first picture would take 244 MiB once decoded, so growth under 16
  // MiB means that it was not.
  EXPECT_LT(resident_bytes(), before + 16 * 1024 * 1024);

  // A bound that is no positive number keeps the default, which the photo is well under.
  for (const std::string bound : {"0", "veel", "-5"}) {
    set_setting("default", "ocr_max_image_pixels", bound);
    EXPECT_EQ(extracted({{"file", "bon.jpg", photo}})["source"], "quillo") << bound;
  }
}

// Past the reader slots of the server a request that needs a reader is turned away at once,
// not queued.
TEST_F(Ocr, WithEveryReaderSlotTakenTheReplyIsBusyAtOnce) {
  // With this engine the picture needs a local program too, and so a slot; the service would need
  // none of that.
  set_setting("default", "ocr_engine", "tesseract");
  const std::string pdf = text_pdf(kReceipt);
  {
    // Takes slots until try_take gives none, and holds them in the vector. The server runs in this
    // process and draws on the same slots. They are freed at the end of the block, which the two
    // checks after it rely on.
    std::vector<ocr::ChildSlots::Slot> taken;
    while (std::optional<ocr::ChildSlots::Slot> slot = ocr::child_slots().try_take()) taken.push_back(std::move(*slot));
    // The second file declares 800 * 600 = 480,000 pixels, under the default bound, so it is not
    // refused for its size before it asks for a slot.
    for (const Part& file : {Part{"file", "bon.pdf", pdf}, Part{"file", "bon.png", png_header(800, 600)}}) {
      SCOPED_TRACE(file.filename);
      const HttpResponse busy = extract({file});
      expect_refused(busy, 503, "error.ocr.busy");
      EXPECT_EQ(busy.header("retry-after"), "10");
    }
    // The status asks the program for its version.
    const HttpResponse status = get("/api/v1/ocr/status?company_id=acme");
    expect_refused(status, 503, "error.ocr.busy");
    EXPECT_EQ(status.header("retry-after"), "10");
  }
  EXPECT_EQ(extracted({{"file", "bon.pdf", pdf}})["source"], "pdf");
  EXPECT_EQ(get("/api/v1/ocr/status?company_id=acme").status, 200);
}

TEST_F(Ocr, SwitchedOffAndLimited) {
  const std::string pdf = text_pdf(kReceipt);
  // Only the lower-case "true" switches recognition on; "TRUE" counts as off.
  set_setting("default", "ocr_enabled", "TRUE");
  // 25 attempts are more than the limit of 20, so if refused ones were counted, the requests after
  // switching on would fail.
  for (int i = 0; i < 25; ++i) expect_refused(extract({{"file", "bon.pdf", pdf}}), 400, "error.ocr.disabled");
  set_setting("default", "ocr_enabled", "true");
  // Nothing was counted while it was off: 19 attempts now, the 20th through HTTP, then the limit.
  for (int i = 0; i < 19; ++i) ASSERT_FALSE(feature_limiter->check_and_record("sess:s-boss", "ocr_extract"));
  // 19 recorded attempts and this one make 20, the last that is allowed; the next is the 21st. The
  // key used above has to be the one the server makes for the session of boss, or the two would be
  // counted apart.
  EXPECT_EQ(extract({{"file", "bon.pdf", pdf}}).status, 200);
  const HttpResponse limited = extract({{"file", "bon.pdf", pdf}});
  expect_refused(limited, 429, "error.rate_limited");
  EXPECT_EQ(body_of(limited).value("error", ""), "error.ocr.rate_limited");
  EXPECT_EQ(extract({{"file", "bon.pdf", pdf}}, as("bea")).status, 200);  // another caller counts apart
  // Five minutes on, the same session is served again.
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(extract({{"file", "bon.pdf", pdf}}).status, 200);
}

TEST_F(Ocr, LearnedRulesAreSuggested) {
  const std::string pdf = text_pdf({"BAKKERIJ JANSEN B.V.", "Totaal 12,10", "Een bon met genoeg tekst erop"});
  // Learning twice, with another spelling, counts twice.
  EXPECT_EQ(learn({{"supplier", "Bakkerij Jansen B.V."}, {"account_id", "4000"}, {"vat_rate", 9}}).body,
            R"({"status":"learned","supplier_pattern":"bakkerij jansen b v"})");
  // Lower case, punctuation turned into blanks and runs of blanks made one: both spellings become
  // "bakkerij jansen b v" and meet in the same rule.
  const HttpResponse again =
      learn({{"supplier", "bakkerij   JANSEN b.v"}, {"account_id", "4010"}, {"vat_rate", 21}, {"relation_id", "R1"}});
  EXPECT_EQ(again.status, 200) << again.body;
  const Json listed = rules();
  ASSERT_EQ(listed["items"].size(), 1u);
  // The second lesson replaced the values of the first, 4000 by 4010 and 9 by 21, and raised the
  // count to 2.
  EXPECT_EQ(listed["items"][0].dump(), R"({"supplier_pattern":"bakkerij jansen b v","account_id":"4010","vat_rate":21,)"
                                       R"("relation_id":"R1","times_used":2,"last_used_at":"2025-03-04 05:06:07"})");

  struct Case {
    int times_used;
    std::string kind, confidence;
  };
  // Both are exact matches, so only the count makes the difference: 7 uses give high, 3 give
  // medium.
  for (const Case& c : {Case{7, "exact", "high"}, Case{3, "exact", "medium"}}) {
    storage::execute(*db.storage.acquire(), "UPDATE ocr_supplier_rules SET times_used = ?1", c.times_used);
    const Json reply = extracted({{"file", "bon.pdf", pdf}});
    EXPECT_EQ(reply["suggested_account_id"], "4010");
    EXPECT_EQ(reply["suggested_vat_rate"], 21);
    // The id is repeated from the rule; the relation R1 itself is only added near the end of this
    // test.
    EXPECT_EQ(reply["suggested_relation_id"], "R1");
    EXPECT_EQ(reply["matched_pattern"], "bakkerij jansen b v");
    EXPECT_EQ(reply["match_times_used"], c.times_used);
    EXPECT_EQ(reply["match_kind"], c.kind);
    EXPECT_EQ(reply["confidence"], c.confidence);
  }
  // A shorter rule learned more often is walked first: a substring match, low.
  learn({{"supplier", "Bakkerij Jansen"}, {"account_id", "4020"}});
  // 9 uses against the 3 left by the loop put the shorter rule in front. The first rule that fits
  // wins, so the exact one behind it is not reached.
  storage::execute(*db.storage.acquire(), "UPDATE ocr_supplier_rules SET times_used = 9 WHERE supplier_pattern = 'bakkerij jansen'");
  Json reply = extracted({{"file", "bon.pdf", pdf}});
  EXPECT_EQ(reply["match_kind"], "substring");
  EXPECT_EQ(reply["confidence"], "low");
  // The winning rule was learned without a rate or a relation, and the gaps are not filled from
  // the other rule.
  EXPECT_TRUE(reply["suggested_vat_rate"].is_null());
  EXPECT_TRUE(reply["suggested_relation_id"].is_null());
  EXPECT_EQ(reply["suggested_account_id"], "4020");

  // A dismissed rule is no longer suggested, though still listed; learning it again keeps it dismissed.
  const HttpResponse dismissed =
      send("POST", "/api/v1/ocr/rules/dismiss?company_id=acme", {{"company_id", "acme"}, {"supplier_pattern", "bakkerij jansen"}});
  EXPECT_EQ(dismissed.body, R"({"status":"dismissed","dismissed_at":"2025-03-04T05:06:07+00:00"})");
  learn({{"supplier", "Bakkerij Jansen"}, {"account_id", "4020"}});
  reply = extracted({{"file", "bon.pdf", pdf}});
  // With the shorter rule dismissed the walk goes on to the exact one, which still has its 3 uses.
  EXPECT_EQ(reply["match_kind"], "exact");
  EXPECT_EQ(reply["suggested_account_id"], "4010");
  EXPECT_EQ(rules()["items"].size(), 2u);
  // Learning a dismissed rule still counts, 9 + 1 = 10, and the list shows the most used rule
  // first.
  EXPECT_EQ(rules()["items"][0]["times_used"], 10);

  // Switched off, no rule; the relation match still runs.
  add_relation("R1", "Bakkerij Jansen");
  set_setting("default", "account_suggestions_enabled", "false");
  reply = extracted({{"file", "bon.pdf", pdf}});
  for (const char* member : {"suggested_account_id", "suggested_vat_rate", "suggested_relation_id", "matched_pattern",
                             "match_times_used", "match_kind", "confidence"}) {
    EXPECT_TRUE(reply[member].is_null()) << member;
  }
  EXPECT_EQ(reply["supplier_match"]["relation_id"], "R1");
}

TEST_F(Ocr, ListDeleteAndRefusals) {
  for (const char* supplier : {"Jansen", "Bakkerij Jansen Noord", "Jansen Bakkerij", "Garage"}) {
    ASSERT_EQ(learn({{"supplier", supplier}, {"account_id", "4000"}}).status, 200);
  }
  // Sorted, so that the comparisons do not depend on the order in which the route lists the rules.
  const auto patterns = [&](const std::string& query) {
    std::vector<std::string> out;
    const Json listed = rules(query);
    for (const Json& item : listed["items"]) out.push_back(item["supplier_pattern"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  // A rule is listed when its pattern contains the asked name or is contained in it: "bakkerij
  // jansen noord" is longer, "jansen" shorter. "jansen bakkerij" has the same words in another
  // order and fits neither way.
  EXPECT_EQ(patterns("company_id=acme&supplier=Bakkerij%20JANSEN"),
            (std::vector<std::string>{"bakkerij jansen noord", "jansen"}));
  // Punctuation alone leaves nothing to search for, and the filter then drops out.
  EXPECT_EQ(patterns("company_id=acme&supplier=..."), patterns("company_id=acme"));
  EXPECT_EQ(patterns("company_id=acme").size(), 4u);
  EXPECT_TRUE(rules("company_id=beta")["items"].empty());

  EXPECT_EQ(send("DELETE", "/api/v1/ocr/rules?company_id=acme&supplier_pattern=garage", nullptr).body,
            R"({"status":"deleted"})");
  // The second delete finds no row and says so, instead of repeating the success.
  expect_refused(send("DELETE", "/api/v1/ocr/rules?company_id=acme&supplier_pattern=garage", nullptr), 404,
                 "error.not_found");
  // The rule "jansen" exists, but a delete takes the pattern literally and does not bring it to
  // lower case first.
  expect_refused(send("DELETE", "/api/v1/ocr/rules?company_id=acme&supplier_pattern=JANSEN", nullptr), 404,
                 "error.not_found");
  expect_refused(send("DELETE", "/api/v1/ocr/rules?company_id=acme&supplier_pattern=", nullptr), 400,
                 "error.validation");
  EXPECT_EQ(send("DELETE", "/api/v1/ocr/rules?company_id=acme", nullptr).status, 400);
  expect_refused(send("POST", "/api/v1/ocr/rules/dismiss?company_id=acme",
                      {{"company_id", "acme"}, {"supplier_pattern", "onbekend"}}),
                 404, "error.not_found");
  // A blank pattern is refused as invalid before any lookup; an unknown one gets the 404 above.
  expect_refused(send("POST", "/api/v1/ocr/rules/dismiss?company_id=acme", {{"company_id", "acme"}, {"supplier_pattern", "  "}}),
                 400, "error.validation");

  struct Refusal {
    std::string name;
    Json body;
    HeaderList headers;
    int status;
    std::string error;
  };
  // A rate of 300 or -1 already fails while the body is read, hence 422, where a blank value is
  // read well and then refused with 400. Bodies without a company get acme from learn.
  const std::vector<Refusal> refusals = {
      {"punctuation only", {{"supplier", "..."}, {"account_id", "4000"}, {"company_id", "acme"}}, as("boss"), 400, "error.validation"},
      {"a blank account", {{"supplier", "X BV"}, {"account_id", "  "}, {"company_id", "acme"}}, as("boss"), 400, "error.validation"},
      {"a VAT rate of 300", {{"supplier", "X BV"}, {"account_id", "1"}, {"vat_rate", 300}}, as("boss"), 422, "Failed to deserialize"},
      {"a VAT rate of -1", {{"supplier", "X BV"}, {"account_id", "1"}, {"vat_rate", -1}}, as("boss"), 422, "Failed to deserialize"},
      {"a company the caller may not use", {{"supplier", "X BV"}, {"account_id", "1"}, {"company_id", "beta"}}, as("bea"), 403, "error.access_denied"},
      {"a client of the office", {{"supplier", "X BV"}, {"account_id", "1"}, {"company_id", "acme"}}, as("kim"), 400, "error.permission_denied"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    expect_refused(learn(r.body, r.headers), r.status, r.error);
  }
  // Four rules learned and one deleted leave three, so none of the refusals stored anything.
  EXPECT_EQ(count_rows(db.storage, "SELECT COUNT(*) FROM ocr_supplier_rules"), 3);
  EXPECT_EQ(body_of(learn({{"supplier", "Nul BV"}, {"account_id", "1"}, {"vat_rate", 0}, {"company_id", "acme"}}))["status"],
            "learned");
  // A rate of zero is a real rate and has to be kept apart from no rate at all, which would be
  // null.
  EXPECT_EQ(text_of(db.storage, "SELECT vat_rate FROM ocr_supplier_rules WHERE supplier_pattern = 'nul bv'"), "0");
}

TEST_F(Ocr, Status) {
  const auto status = [&] { return body_of(get("/api/v1/ocr/status?company_id=acme")); };
  Json s = status();
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["binary"], "tesseract");
  EXPECT_EQ(s["languages"], "nld+eng");
  // Holds only where tesseract is installed, so the machine that runs the tests needs it.
  EXPECT_EQ(s["installed"], true);
  EXPECT_TRUE(s["version"].get<std::string>().starts_with("tesseract ")) << s.dump();

  // The status answers while recognition is off, and "True" counts as off here as well.
  set_setting("default", "ocr_enabled", "True");
  // A path of blanks falls back to the default program name.
  set_setting("default", "ocr_binary_path", "   ");
  set_setting("default", "ocr_languages", "eng");
  s = status();
  EXPECT_EQ(s["enabled"], false);
  EXPECT_EQ(s["binary"], "tesseract");
  EXPECT_EQ(s["languages"], "eng");
  EXPECT_EQ(s["installed"], true);
  // The blanks around the path are trimmed in the reply. A program that cannot be started is
  // reported as not installed, with no version, and is not an error.
  set_setting("default", "ocr_binary_path", " /nonexistent/tesseract ");
  EXPECT_EQ(status().dump(),
            R"({"enabled":false,"binary":"/nonexistent/tesseract","languages":"eng","installed":false,"version":null})");
}

}  // namespace ocr_test
}  // namespace
}  // namespace brevanto::testing
