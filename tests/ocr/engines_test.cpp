// The engines: the recognition service against a local stub, the tesseract program (the real
// one once, a fake one for its failures), the JPEG pages of a PDF, and the engine choice.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "ocr/engine.h"
#include "ocr/pdf.h"
#include "ocr/quillo.h"
#include "ocr/tesseract.h"
#include "support/ocr_files.h"
#include "support/process.h"
#include "support/http_stub.h"
#include "support/temp_dir.h"

namespace brevanto::ocr {
namespace {

namespace fs = std::filesystem;
using testing::HttpStub;
using testing::TempDir;

// Gives the message of a std::runtime_error, so a test can compare it whole or by its start. The
// marker returned on success matches none of the expected messages, so a call that wrongly
// succeeds shows up as a mismatch.
std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no failure>";
}

// A stand-in for tesseract: a shell script that records its arguments and does what body says.
std::string fake_program(const TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.file(name);
  // The script writes one argument per line and overwrites the file on each run, so it holds the
  // arguments of the last run. The stream is a temporary that closes at the end of this statement;
  // the system refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << dir.file(name + ".args").string() << "\"\n"
                      << body << "\n";
  // Without the execute permission the launch itself would fail.
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// A picture of one pixel, as far as the program's input check reads it.
const std::string kPicture = testing::png_header(1, 1);

// Returns an empty list when the program never ran, since there is no file to read then.
std::vector<std::string> recorded_arguments(const TempDir& dir, const std::string& name) {
  std::vector<std::string> args;
  std::ifstream in(dir.file(name + ".args"));
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

// ---- the recognition service ----

TEST(Quillo, OneImageWithItsLines) {
  HttpStub stub;
  // The answer mixes good and odd lines. A line with empty text or with a number for its text is
  // dropped. A box value that is not a whole number, here 10.5 and "40", becomes 0, as does a
  // missing one, while the width of 100 beside them is kept. A line without a box stays, with four
  // zeros, and the unknown key "other" is ignored.
  stub.answer("/v1/ocr", {200, R"({"text":"Bakkerij\nTotaal 3,50","lines":[
      {"text":"Bakkerij","bbox":{"x":10,"y":20,"width":100,"height":18}},
      {"text":"","bbox":{"x":1,"y":1,"width":1,"height":1}},
      {"text":"Totaal 3,50","bbox":{"x":10.5,"y":"40","width":100}},
      {"text":"zonder box"},
      {"text":7}],"other":true})"});
  // Trailing slashes of the base address are ignored.
  const OcrResult result = quillo_recognize(stub.url("//"), "IMG", "bon.jpg");
  EXPECT_EQ(result.text, "Bakkerij\nTotaal 3,50");
  EXPECT_EQ(result.lines, (std::vector<OcrLine>{{"Bakkerij", 10, 20, 100, 18}, {"Totaal 3,50", 0, 0, 100, 0},
                                                {"zonder box", 0, 0, 0, 0}}));
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/ocr?profile=mobile");
  // The image travels as one multipart part under the caller's file name; its type is the general
  // binary one, although the name ends in .jpg.
  ASSERT_EQ(requests[0].parts.size(), 1u);
  EXPECT_EQ(requests[0].parts[0].name, "image");
  EXPECT_EQ(requests[0].parts[0].filename, "bon.jpg");
  EXPECT_EQ(requests[0].parts[0].content_type, "application/octet-stream");
  EXPECT_EQ(requests[0].parts[0].content, "IMG");
}

TEST(Quillo, FailuresOfOneImage) {
  HttpStub stub;
  const std::vector<std::pair<testing::StubAnswer, std::string>> cases = {
      {{500, "kapot", "text/plain"}, "quillo returned 500 Internal Server Error: kapot"},
      {{200, "<html>", "text/html"}, "quillo json: "},
      {{200, R"({"lines":[]})"}, "quillo response missing 'text' field"},
      {{200, R"({"text":3})"}, "quillo response missing 'text' field"},
  };
  for (const auto& [answer, expected] : cases) {
    stub.answer("/v1/ocr", answer);
    // Only the start is compared, because the JSON parser's own words follow "quillo json: ".
    EXPECT_TRUE(failure_of([&] { quillo_recognize(stub.url(), "x", "a.png"); }).starts_with(expected)) << expected;
  }
  // Empty text is a valid result, unlike missing text, and lines that are no array count as no
  // lines instead of failing the call.
  stub.answer("/v1/ocr", {200, R"({"text":"","lines":"geen"})"});
  const OcrResult empty = quillo_recognize(stub.url(), "x", "a.png");
  EXPECT_EQ(empty.text, "");
  EXPECT_TRUE(empty.lines.empty());
  // Nobody listens on the port of a stub that is gone.
  std::string gone;
  {
    HttpStub other;
    // The address is copied out while the stub lives; its port closes at the end of the block, so
    // the connection below is refused.
    gone = other.url();
  }
  EXPECT_TRUE(failure_of([&] { quillo_recognize(gone, "x", "a.png"); }).starts_with("quillo call failed: "));
}

TEST(Quillo, AnAnswerHeldPastTheTimeLimitFails) {
  HttpStub stub;
  stub.hold();  // until the stub goes: far past the client's limit
  EXPECT_TRUE(failure_of([&] { quillo_recognize(stub.url(), "x", "a.png", std::chrono::milliseconds(300)); })
                  .starts_with("quillo call failed: "));
  // The batch call has its own time limit and its own message prefix, so both are checked.
  EXPECT_TRUE(failure_of([&] {
                quillo_recognize_batch(stub.url(), {{"p.jpg", "x"}}, std::chrono::milliseconds(300));
              }).starts_with("quillo batch call failed: "));
}

TEST(Quillo, Batch) {
  HttpStub stub;
  stub.answer("/v1/ocr/batch", {200, R"({"results":[{"text":"a"}],"succeeded":1})"});
  const nlohmann::ordered_json reply = quillo_recognize_batch(stub.url("/"), {{"page-1.jpg", "A"}, {"page-2.jpg", "B"}});
  // The batch reply is handed back as the service sent it, with the key "succeeded" still in it;
  // the single call instead picks out its text and lines.
  EXPECT_EQ(reply.dump(), R"({"results":[{"text":"a"}],"succeeded":1})");
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/ocr/batch?profile=mobile");
  ASSERT_EQ(requests[0].parts.size(), 2u);
  // Every part has the same name, so the order and the file names are what tie a result to its
  // page.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(requests[0].parts[i].name, "image");
    EXPECT_EQ(requests[0].parts[i].filename, "page-" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(requests[0].parts[i].content, i == 0 ? "A" : "B");
  }

  // An empty list is refused before any connection is made; the request count at the end confirms
  // it.
  EXPECT_EQ(failure_of([&] { quillo_recognize_batch(stub.url(), {}); }), "quillo batch: items leeg");
  stub.answer("/v1/ocr/batch", {503, "bezet", "text/plain"});
  EXPECT_EQ(failure_of([&] { quillo_recognize_batch(stub.url(), {{"p.jpg", "x"}}); }),
            "quillo batch returned 503 Service Unavailable: bezet");
  stub.answer("/v1/ocr/batch", {200, "nee", "text/plain"});
  EXPECT_TRUE(failure_of([&] { quillo_recognize_batch(stub.url(), {{"p.jpg", "x"}}); }).starts_with("quillo batch json: "));
  // The stub's list keeps growing over the test: the good batch, the 503 and the answer that is no
  // JSON make three.
  EXPECT_EQ(stub.requests().size(), 3u);  // the empty list asked nothing
}

// ---- tesseract ----

TEST(Tesseract, InputExtension) {
  // The extension is what follows the last dot, in lower case, and it is kept only when it is
  // short and made of plain letters or digits; otherwise it is "bin". In "a./../../x" the last dot
  // is followed by "/x", and the slash rules it out. This matters because the extension becomes
  // part of the name of the input file, where a slash would lead out of its folder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bon.JPG", "jpg"}, {"scan.tiff", "tiff"}, {"bon", "bin"},          {"bon.", "bin"},
      {".png", "bin"},    {"a./../../x", "bin"}, {"x.png/../../y", "bin"}, {"a.verylongext", "bin"},
      {"a.p-g", "bin"},   {"a.b.webp", "webp"},  {"foto.jpé", "bin"},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(tesseract_input_extension(name), extension) << name;
}

TEST(Tesseract, FakeProgramFailuresAndTheVersionBanner) {
  TempDir dir;
  // The banner goes to the error stream here, and only its first line is returned; the line about
  // leptonica is dropped.
  const std::string banner_on_err = fake_program(dir, "banner-err", "echo 'tesseract 9.9.9' >&2; echo 'leptonica' >&2");
  // This one ends well without output. That gives two different failures below: no banner when
  // asked for its version, and no text file when asked to read a picture.
  const std::string silent = fake_program(dir, "silent", "exit 0");
  const std::string failing = fake_program(dir, "failing", "echo 'Error opening data file' >&2; exit 3");
  EXPECT_EQ(tesseract_version(banner_on_err), "tesseract 9.9.9");
  EXPECT_EQ(recorded_arguments(dir, "banner-err"), (std::vector<std::string>{"--version"}));
  EXPECT_EQ(failure_of([&] { tesseract_version(silent); }), "tesseract returned no version banner");
  EXPECT_EQ(failure_of([&] { tesseract_version(dir.file("none").string()); }),
            "cannot run tesseract at " + dir.file("none").string() + ": No such file or directory");
  // The exit status and the error stream both end up in the message, the program's closing newline
  // included.
  EXPECT_EQ(failure_of([&] { run_tesseract(failing, "nld+eng", kPicture, "a.png"); }),
            "tesseract exited with exit status: 3: Error opening data file\n");
  EXPECT_EQ(failure_of([&] { run_tesseract(dir.file("none").string(), "eng", kPicture, "a.png"); }),
            "tesseract failed to launch: No such file or directory");
  // A program that ends well but writes no text.
  EXPECT_TRUE(failure_of([&] { run_tesseract(silent, "eng", kPicture, "a.png"); }).starts_with("cannot read tesseract output: "));
}

TEST(Tesseract, AProgramPastTheTimeLimitIsKilledWithWhatItStarted) {
  TempDir dir;
  // The shell waits for a child that would outlive any test; both go.
  const std::string hanging = fake_program(dir, "hanging", "echo 'begonnen' >&2; sleep 1000; echo klaar");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] { run_tesseract(hanging, "eng", kPicture, "a.png", std::chrono::milliseconds(200)); }),
            "tesseract exited with signal: 9 (SIGKILL) past the time limit of 200 ms: begonnen\n");
  // The bound is far above 200 ms so that a slow machine does not fail the test, yet below the
  // sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(900));  // not the sleep's 1000 s
  // The script ignores its arguments, so it hangs on --version just the same.
  EXPECT_EQ(failure_of([&] { tesseract_version(hanging, std::chrono::milliseconds(200)); }),
            "cannot run tesseract at " + hanging + ": no answer within 200 ms");
}

TEST(Tesseract, TheInputLivesInAPrivateFolderThatGoes) {
  TempDir dir;  // outside the stand-in temporary folder
  // Takes the place of the system's temporary folder during the test, so that the check for an
  // empty folder sees no files of other programs.
  testing::PrivateSystemTemp temp;
  // The fake reports the folder's and the file's modes while it runs, then writes its text.
  const std::string program = fake_program(
      dir, "fake", "stat -c '%a' \"$(dirname \"$1\")\" \"$1\" > \"$2.modes\"; cp \"$2.modes\" " +
                       dir.file("modes").string() + "; printf 'tekst' > \"$2.txt\"");
  // The first name tries to climb out of the folder, the second has a usable extension and the
  // third has none.
  for (const std::string name : {"a./../../x", "bon.JPG", "bon"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run_tesseract(program, "  ", kPicture, name), "tekst");
    const std::vector<std::string> args = recorded_arguments(dir, "fake");
    // The arguments are the input file, the output path without its .txt, "-l" and the languages.
    ASSERT_EQ(args.size(), 4u);
    const fs::path input(args[0]);
    // The private folder lies directly in the temporary folder, and both the input and the output
    // go inside it.
    EXPECT_EQ(input.parent_path().parent_path(), temp.path());
    EXPECT_TRUE(input.parent_path().filename().string().starts_with("brevanto-ocr-"));
    EXPECT_EQ(input.filename(), name == "bon.JPG" ? "input.jpg" : "input.bin");
    EXPECT_EQ(fs::path(args[1]).parent_path(), input.parent_path());
    EXPECT_EQ(args[2], "-l");
    EXPECT_EQ(args[3], "eng");  // blank languages
    // The folder's mode comes first, then the file's: only the owner can enter the one and read
    // the other. The script copied the modes out because the private folder is gone by now.
    EXPECT_EQ(testing::read_file(dir.file("modes")), "700\n600\n");
    // Nothing is left behind, in the temporary folder or beside it.
    EXPECT_TRUE(fs::is_empty(temp.path()));
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "x"));
  }
}

// The program takes a file that is no picture it knows for a list of files to read: such a
// file never reaches it, so an upload cannot have it read a picture that lies on the server.
TEST(Tesseract, AFileOfNoPictureNeverReachesTheProgram) {
  TempDir dir;
  // A readable picture with real text in it: if the program did follow the list, it would have
  // something to give away, and the call would return text instead of failing.
  testing::write_file(dir.file("geheim.png"),
                      testing::render_first_page(testing::text_pdf({"GEHEIM 42"}, 20), "png", 300));
  const std::string fake = fake_program(dir, "fake", "printf 'gelezen' > \"$2.txt\"");
  // The real program shows that the refusal holds in practice; the fake shows by its missing
  // argument file that nothing was started.
  for (const std::string& program : {std::string("tesseract"), fake}) {
    // The inputs are a list naming the picture, a PDF, and a PNG cut after 20 bytes. The PNG
    // signature, the chunk's length and type and the width fill those 20 bytes, so the height is
    // missing: a known format without a readable size is refused as well.
    for (const std::string& bytes : {dir.file("geheim.png").string() + "\n", std::string("%PDF-1.4\n"),
                                     kPicture.substr(0, 20)}) {
      SCOPED_TRACE(program + " on " + bytes);
      EXPECT_EQ(failure_of([&] { run_tesseract(program, "eng", bytes, "lijst.png"); }), kNotAPicture);
    }
  }
  EXPECT_FALSE(fs::exists(dir.file("fake.args")));  // the fake never ran
}

TEST(Tesseract, RealRunOnAReceiptPicture) {
  // Large type at 300 dots per inch keeps the recognition dependable. The test needs the real
  // program with its Dutch and English data.
  const std::string png =
      testing::render_first_page(testing::text_pdf({"BAKKERIJ JANSEN", "Totaal 12,10"}, 20), "png", 300);
  ASSERT_TRUE(png.starts_with("\x89PNG"));
  EXPECT_TRUE(tesseract_version("tesseract").starts_with("tesseract "));
  const std::string text = run_tesseract("tesseract", "nld+eng", png, "bon.png");
  // The two texts are searched for rather than compared whole, since the program decides on
  // spacing and line ends.
  EXPECT_NE(text.find("BAKKERIJ JANSEN"), std::string::npos) << text;
  EXPECT_NE(text.find("12,10"), std::string::npos) << text;
}

// ---- the JPEG pages of a PDF ----

TEST(PdfPageImages, JpegStreamsInObjectOrder) {
  const std::string page = testing::text_pdf({"Pagina"});
  // Rendering the same page at two resolutions gives two different JPEG files, so the comparison
  // below would notice a swapped order.
  const std::string first = testing::render_first_page(page, "jpeg", 50);
  const std::string second = testing::render_first_page(page, "jpeg", 60);
  ASSERT_TRUE(first.starts_with("\xFF\xD8"));
  EXPECT_EQ(pdf_page_images(testing::jpeg_pages_pdf({first, second})), (std::vector<std::string>{first, second}));
  // A PDF whose picture is no JPEG and a PDF with only text both give an empty list; only a file
  // that cannot be loaded is an error.
  EXPECT_TRUE(pdf_page_images(testing::png_page_pdf(testing::render_first_page(page, "png", 50))).empty());
  EXPECT_TRUE(pdf_page_images(page).empty());
  EXPECT_TRUE(failure_of([] { pdf_page_images("geen pdf"); }).starts_with("cannot load PDF: "));

  // A filter array that ends in DCTDecode is taken; a broken cross-reference table is mended.
  const std::string array_filtered =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
      "3 0 obj << /Type /XObject /Subtype /Image /Filter [/ASCIIHexDecode /DCTDecode] /Length 4 >>\nstream\nJPEG\nendstream endobj\n"
      "4 0 obj << /Subtype /Image /Filter /FlateDecode /Length 4 >>\nstream\nZZZZ\nendstream endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  // Images are found among the objects, not through the pages, as the page list here is empty. The
  // stream comes back undecoded, as the four bytes "JPEG", and object 4 is passed over because its
  // filter is FlateDecode.
  EXPECT_EQ(pdf_page_images(array_filtered), (std::vector<std::string>{"JPEG"}));
}

TEST(PdfTextLayer, TextOfEveryPage) {
  const auto layer = pdf_text_layer(testing::text_pdf({"Bakkerij Jansen", "Totaal 12,10"}));
  ASSERT_TRUE(layer);
  EXPECT_NE(layer->find("Bakkerij Jansen"), std::string::npos) << *layer;
  // A damaged file gives no text layer here, where pdf_page_images would throw.
  EXPECT_FALSE(pdf_text_layer("%PDF-1.4 kapot"));
}

// A file past the reader's limits is refused, whichever part of it is too large.
TEST(PdfReader, LimitsOfPagesTextAndImages) {
  const std::string three_pages = testing::text_pages_pdf({{"Een"}, {"Twee"}, {"Drie"}});
  const std::string jpeg = testing::render_first_page(testing::text_pdf({"Pagina"}), "jpeg", 50);
  const std::string scan = testing::jpeg_pages_pdf({jpeg, jpeg});
  // Puts the error's kind in front of its text, so that one comparison checks both. Errors other
  // than DomainError pass through and fail the test.
  const auto refusal = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const core::DomainError& e) {
      return std::string(e.kind() == core::DomainError::Kind::Import ? "import: " : "other: ") + e.text();
    }
    return "<no refusal>";
  };
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string refusal;
  };
  // The byte limits count the whole file, not one page or image. The three texts hold 3, 4 and 4
  // letters, so each fits in 8 bytes but together they do not. Likewise one JPEG fits in its own
  // size plus 8, and the second goes over. The page limit also bounds the number of images, which
  // is why max_pages = 1 refuses the scan of two.
  const Case cases[] = {
      {"more pages than allowed", [&] { pdf_text_layer(three_pages, PdfLimits{.max_pages = 2}); },
       "import: PDF refused: more than 2 pages"},
      {"more text than allowed", [&] { pdf_text_layer(three_pages, PdfLimits{.max_text_bytes = 8}); },
       "import: PDF refused: its text is larger than 8 bytes"},
      {"more images than allowed", [&] { pdf_page_images(scan, PdfLimits{.max_pages = 1}); },
       "import: PDF refused: more than 1 images"},
      {"larger images than allowed",
       [&] { pdf_page_images(scan, PdfLimits{.max_image_bytes = jpeg.size() + 8}); },
       "import: PDF refused: its images are larger than " + std::to_string(jpeg.size() + 8) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.call), c.refusal);
  }
  // At the limits the file is read.
  const auto text = pdf_text_layer(three_pages, PdfLimits{.max_pages = 3});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Drie"), std::string::npos);
  // Twice the allowance that refused this scan above is enough for its two images.
  EXPECT_EQ(pdf_page_images(scan, PdfLimits{.max_pages = 2, .max_image_bytes = 2 * (jpeg.size() + 8)}).size(), 2u);
}

// ---- the engine choice ----

TEST(EngineChoice, ByTheSettingOverServiceAndProgram) {
  HttpStub up;
  up.answer("/v1/ocr", {200, R"({"text":"van de dienst","lines":[{"text":"regel"}]})"});
  std::string down;
  {
    HttpStub gone;
    down = gone.url();
  }
  TempDir dir;
  // The script has to answer --version as well as a recognition run, because the engine choice
  // asks for the version before it uses the program.
  const std::string working =
      fake_program(dir, "working", "if [ \"$1\" = --version ]; then echo 'tesseract 5'; exit 0; fi; "
                                   "printf 'van het programma' > \"$2.txt\"");
  const std::string failing =
      fake_program(dir, "failing", "if [ \"$1\" = --version ]; then echo 'tesseract 5'; exit 0; fi; "
                                   "echo 'kan niet lezen' >&2; exit 1");
  const std::string missing = dir.file("missing").string();
  // This is the wording of tesseract_version, not that of run_tesseract, so a missing program is
  // noticed at the version check, before a picture is handed over.
  const std::string missing_reason = "cannot run tesseract at " + missing + ": No such file or directory";

  struct Case {
    std::string engine;
    bool service_up;
    std::string program;
    std::string expected;  // source:text, or the error kind and text
  };
  // With "auto" the service goes first and the program is used when the service fails; a missing
  // program does no harm while the service answers. A named engine gets no fallback: "quillo"
  // fails even though a working program is there. A program that is missing gives a Validation
  // error, and one that starts but fails gives an Import error.
  const std::vector<Case> cases = {
      {"auto", true, missing, "quillo:van de dienst"},
      {"auto", false, working, "tesseract:van het programma"},
      {"Auto", false, working, "tesseract:van het programma"},
      {"Quillo", false, working, "tesseract:van het programma"},  // any other text is "auto"
      {"auto", false, missing, "Validation:error.ocr.no_engine_available|quillo=quillo call failed: "},
      {"auto", false, failing, "Import:OCR failed: tesseract exited with exit status: 1: kan niet lezen\n"},
      {"quillo", true, missing, "quillo:van de dienst"},
      {"quillo", false, working, "Import:quillo failed: quillo call failed: "},
      {"tesseract", true, working, "tesseract:van het programma"},
      {"tesseract", true, missing, "Validation:error.ocr.binary_missing|reason=" + missing_reason},
      {"tesseract", true, failing, "Import:OCR failed: tesseract exited with exit status: 1: kan niet lezen\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine + (c.service_up ? " up " : " down ") + c.program);
    OcrSettings settings;
    settings.engine = c.engine;
    settings.quillo_service_url = c.service_up ? up.url() : down;
    std::string got;
    try {
      const Recognition r = recognize_with_engine(settings, c.program, kPicture, "bon.png");
      got = r.source + ":" + r.text;
      // Only the service delivers separate lines, so a result of the program has none.
      EXPECT_EQ(r.lines.empty(), r.source == "tesseract");
    } catch (const core::DomainError& e) {
      got = std::string(core::to_string(e.kind())) + ":" + e.text();
    }
    // Compared by its start, because the connection error that follows "quillo call failed: " is
    // worded elsewhere.
    EXPECT_TRUE(got.starts_with(c.expected)) << got;
  }
  // Both reasons travel in one key when neither engine is there.
  OcrSettings settings;
  // The engine stays at its default, which tries both engines as "auto" does. The service's reason
  // comes first in the key and the program's reason ends it.
  settings.quillo_service_url = down;
  try {
    recognize_with_engine(settings, missing, kPicture, "bon.png");
    ADD_FAILURE() << "no failure";
  } catch (const core::DomainError& e) {
    EXPECT_TRUE(e.text().ends_with("|tesseract=" + missing_reason)) << e.text();
  }
}

TEST(EngineChoice, TheProgramFromTheSetting) {
  OcrSettings settings;
  // A blank path falls back to the plain program name, and spaces around a real path are trimmed
  // before it is used.
  for (const auto& [path, program] : std::vector<std::pair<std::string, std::string>>{
           {"", "tesseract"}, {"   ", "tesseract"}, {" /opt/t/bin/tesseract ", "/opt/t/bin/tesseract"}}) {
    settings.binary_path = path;
    EXPECT_EQ(tesseract_program(settings), program);
  }
}

}  // namespace
}  // namespace brevanto::ocr
