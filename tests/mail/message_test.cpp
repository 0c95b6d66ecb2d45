/*
 * Checks the text that header_text and build_message produce, character by character where the
 * exact form matters. The helpers undo the encoding: split cuts text at a separator and
 * decode_word turns one encoded word back into bytes, so that a test can compare the result with
 * its input. For build_message, parts supplies fixed header fields and leaves the body to the
 * test, which may add an attachment as a second argument. Multipart output is taken apart at the
 * boundary named in its own head.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "mail/message.h"

namespace brevanto::mail {
namespace {

// Empty pieces are kept, so n separators give n + 1 parts and text without one comes back whole.
// The separator must not be empty, since start would then never advance.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The text of one "=?utf-8?b?...?=" word.
std::string decode_word(const std::string& word) {
  const std::string prefix = "=?utf-8?b?";
  EXPECT_EQ(word.rfind(prefix, 0), 0u) << word;
  EXPECT_EQ(word.substr(word.size() - 2), "?=") << word;
  const std::string b64 = word.substr(prefix.size(), word.size() - prefix.size() - 2);
  // Base64 yields three bytes for four characters, so a buffer as long as the input has room
  // enough.
  std::string out(b64.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  EXPECT_GE(n, 0);
  // EVP_DecodeBlock counts padding as zero bytes. For "QQ==" it returns 3, the padding is 2, and
  // one byte, "A", remains.
  const std::size_t padding = b64.size() - b64.find_last_not_of('=') - 1;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

TEST(HeaderText, KeepsPrintableAsciiAndBlanksLineBreaks) {
  EXPECT_EQ(header_text("Brevanto - Backup geslaagd"), "Brevanto - Backup geslaagd");
  // CR and LF each become a blank, hence two blanks before "Bcc:", which stays part of the same
  // line.
  EXPECT_EQ(header_text("Hallo\r\nBcc: iemand@example.nl"), "Hallo  Bcc: iemand@example.nl");
  EXPECT_EQ(header_text("a\nb\rc\td"), "a b c d");
}

TEST(HeaderText, EncodesNonAsciiAsShortWordsSplitBetweenCharacters) {
  const std::string subject = "Overzicht € – week 12: ëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëëë klaar";
  const std::string encoded = header_text(subject);
  // The words are joined by a folded line break: CRLF and one blank.
  const auto words = split(encoded, "\r\n ");
  ASSERT_GT(words.size(), 1u);
  std::string decoded;
  for (const auto& word : words) {
    EXPECT_LE(word.size(), 75u);
    // A UTF-8 continuation byte has the form 10xxxxxx. A word that began inside "€" (E2 82 AC)
    // would start with 0x82, and 0x82 & 0xC0 is 0x80.
    const std::string text = decode_word(word);
    // Every word holds whole characters: it neither starts nor ends inside one.
    EXPECT_NE(static_cast<unsigned char>(text.front()) & 0xC0, 0x80);
    decoded += text;
  }
  EXPECT_EQ(decoded, subject);
  // Text that merely looks like an encoded word is encoded too.
  EXPECT_EQ(decode_word(header_text("=?utf-8?b?QQ==?=")), "=?utf-8?b?QQ==?=");
}

MessageParts parts(std::string body) {
  MessageParts p;
  p.from = {"Brevanto", "noreply@example.nl"};
  p.to = {"", "jan@example.nl"};
  p.subject = "Test";
  p.body = std::move(body);
  p.date = core::Timestamp(std::chrono::seconds(1741356300));  // 2025-03-07 14:05:00 UTC
  p.message_id = "id-1@example.nl";
  return p;
}

TEST(BuildMessage, WritesHeadersAndA7bitBodyWithCrlf) {
  // Bare LF and CRLF both end a line, so "\r\n\n" gives one empty line, and a final CRLF is added
  // to the last line.
  const std::string message = build_message(parts("Regel 1\nRegel 2\r\n\nRegel 4"));
  EXPECT_EQ(message,
            "Date: Fri, 07 Mar 2025 14:05:00 +0000\r\n"
            "From: Brevanto <noreply@example.nl>\r\n"
            "To: jan@example.nl\r\n"
            "Subject: Test\r\n"
            "Message-ID: <id-1@example.nl>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "Regel 1\r\nRegel 2\r\n\r\nRegel 4\r\n");
}

TEST(BuildMessage, UsesQuotedPrintableForNonAsciiAndLongLines) {
  const std::string long_line(200, 'x');
  // The 200 characters without a blank can only meet the limit of 76 through soft line breaks, and
  // those count the "=" at the end.
  const std::string message = build_message(parts("Café = 5 €\n" + long_line + "\neind "));
  const std::string body = message.substr(message.find("\r\n\r\n") + 4);
  EXPECT_NE(message.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
  EXPECT_EQ(body.substr(0, body.find("\r\n")), "Caf=C3=A9 =3D 5 =E2=82=AC");
  for (const auto& line : split(body, "\r\n")) EXPECT_LE(line.size(), 76u);
  EXPECT_NE(body.find("eind=20\r\n"), std::string::npos);  // trailing blank kept visible
}

TEST(BuildMessage, AttachesAFileAsASecondPart) {
  const std::string bytes(100, '\x01');
  const std::string message = build_message(parts("Zie bijlage."), {"bundel.zip", "application/zip", bytes});
  const std::size_t head_end = message.find("\r\n\r\n");
  const std::string head = message.substr(0, head_end);
  EXPECT_NE(head.find("Subject: Test\r\nMessage-ID: <id-1@example.nl>\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\""),
            std::string::npos)
      << head;
  // The 10 is the length of boundary=" and the last quote in the head closes the value, which
  // holds while no quoted parameter follows it.
  const std::string boundary = head.substr(head.find("boundary=\"") + 10, head.rfind('"') - head.find("boundary=\"") - 10);
  const std::vector<std::string> sections = split(message.substr(head_end + 4), "--" + boundary);
  ASSERT_EQ(sections.size(), 4u);  // before, text, attachment, closing
  // The text ends with its own CRLF; the second one belongs to the boundary line after it.
  EXPECT_EQ(sections[1],
            "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\nZie bijlage.\r\n\r\n");
  const std::string attachment_head =
      "\r\nContent-Type: application/zip\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"bundel.zip\"\r\n\r\n";
  EXPECT_EQ(sections[2].substr(0, attachment_head.size()), attachment_head);
  std::string encoded;
  for (const std::string& line : split(sections[2].substr(attachment_head.size()), "\r\n")) {
    EXPECT_LE(line.size(), 76u);
    encoded += line;
  }
  // 100 bytes make 34 groups of three, the last one padded, and 34 * 4 is 136.
  EXPECT_EQ(encoded.size(), 136u);  // 100 bytes in base64
  EXPECT_EQ(sections[3], "--\r\n");
}

// In the plain form the quote, backslash, CR and LF are dropped, which leaves "Bcc: x.zip" inside
// the quoted name. A non-ASCII name takes the filename* form, with UTF-8 bytes and blanks
// percent-encoded.
TEST(BuildMessage, TheAttachmentNameCannotBreakItsHeader) {
  const struct {
    const char* name;
    const char* parameter;
  } cases[] = {
      {"a\"b\\c\r\nBcc: x.zip", "filename=\"abcBcc: x.zip\""},
      {"café 2024.zip", "filename*=utf-8''caf%C3%A9%202024.zip"},
  };
  for (const auto& c : cases) {
    const std::string message = build_message(parts("x"), {c.name, "application/zip", "z"});
    EXPECT_NE(message.find(std::string("Content-Disposition: attachment; ") + c.parameter + "\r\n"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("\nBcc:"), std::string::npos);
  }
}

}  // namespace
}  // namespace brevanto::mail
