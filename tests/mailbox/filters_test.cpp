// Which mail the inbox takes: the filter matching in both modes, the patterns, the document
// attachments, and the readers of the port and interval settings.

#include <gtest/gtest.h>

#include "mailbox/config.h"
#include "mailbox/filters.h"
#include "mailbox/poll.h"

namespace brevanto::mailbox {
namespace {

// The uid and date are filler; the tests vary the sender, the subject and the number of PDF
// attachments.
FetchedMail mail(const std::string& sender, const std::string& subject, std::size_t documents) {
  FetchedMail m{7, sender, subject, "2024-03-01T10:15:00+01:00", {}};
  for (std::size_t i = 0; i < documents; ++i) m.attachments.push_back({"f.pdf", "application/pdf", "%PDF"});
  return m;
}

// An empty list sets no condition on its field, and Any sets none on attachments.
MailboxFilter filter(std::vector<std::string> senders, std::vector<std::string> subjects,
                     RequireAttachment require = RequireAttachment::Any) {
  return {std::move(senders), std::move(subjects), require};
}

TEST(MailboxFilters, AcceptanceInBothModes) {
  struct Case {
    std::string name;
    std::vector<MailboxFilter> filters;
    FetchedMail mail;
    bool permissive, whitelist;  // accepted in each mode
  };
  // RequireAttachment::No refuses mail that carries a document; it does not merely make the
  // document optional.
  const MailboxFilter factuur_without = filter({}, {"factuur"}, RequireAttachment::No);
  // In both modes one matching filter is enough. Permissive mode also takes mail with a document
  // when no filter matches, which is why the two columns differ in the first and fifth cases. Most
  // other cases have no document, so that only the filters decide. A list holding nothing but
  // blank patterns matches no mail, unlike an empty list, which matches any sender.
  const std::vector<Case> cases = {
      {"no filters, a document", {}, mail("a@b.nl", "x", 1), true, false},
      {"no filters, no document", {}, mail("a@b.nl", "x", 0), false, false},
      {"an empty filter takes everything", {filter({}, {})}, mail("a@b.nl", "x", 0), true, true},
      {"subject word in any case, no attachment", {factuur_without}, mail("a@b.nl", "Uw FACTUUR 12", 0), true, true},
      {"that filter refuses a document; permissive takes it", {factuur_without}, mail("a@b.nl", "factuur", 1), true, false},
      {"sender patterns are OR-ed", {filter({"acme", "example"}, {})}, mail("Bill@Example.com", "", 0), true, true},
      {"sender and subject are AND-ed", {filter({"acme"}, {"bon"})}, mail("info@acme.nl", "factuur", 0), false, false},
      {"the second filter takes it", {filter({}, {"bon"}), filter({}, {})}, mail("a@b.nl", "factuur", 0), true, true},
      {"require yes without a document", {filter({}, {}, RequireAttachment::Yes)}, mail("a@b.nl", "", 0), false, false},
      {"require yes with a document", {filter({}, {}, RequireAttachment::Yes)}, mail("a@b.nl", "", 2), true, true},
      {"a blank pattern is skipped, not matched", {filter({"  "}, {})}, mail("a@b.nl", "", 0), false, false},
      {"unicode lower-casing", {filter({}, {"ÉÉN"})}, mail("a@b.nl", "nota één", 0), true, true},
  };
  for (const Case& c : cases) {
    // The second member switches whitelist mode on; false is the permissive mode.
    EXPECT_EQ((MailboxFilterSet{c.filters, false}.matches(c.mail)), c.permissive) << c.name;
    EXPECT_EQ((MailboxFilterSet{c.filters, true}.matches(c.mail)), c.whitelist) << c.name;
  }
}

TEST(MailboxFilters, SplitPatterns) {
  EXPECT_EQ(split_patterns(std::nullopt), std::vector<std::string>{});
  // Blanks around a pattern are trimmed and empty pieces dropped.
  EXPECT_EQ(split_patterns(" acme ,, example "), (std::vector<std::string>{"acme", "example"}));
  // The non-breaking space is trimmed like an ordinary blank, so this piece is empty too.
  EXPECT_EQ(split_patterns(" , ,\u00a0,"), std::vector<std::string>{});
  // The comma is the only separator here, and the letter case is kept.
  EXPECT_EQ(split_patterns("Acme;Co"), std::vector<std::string>{"Acme;Co"});
}

TEST(MailboxFilters, FromRows) {
  // A row holds the sender patterns, the subject patterns and the attachment rule, in that order.
  const auto filters = mailbox_filters_from_rows({{"a, b", std::nullopt, "yes"}, {std::nullopt, "x", "YES"},
                                                  {std::nullopt, std::nullopt, "no"}, {"", "", std::nullopt}});
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(filters[0].sender_patterns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(filters[0].require_attachment, RequireAttachment::Yes);
  EXPECT_EQ(filters[1].subject_patterns, std::vector<std::string>{"x"});
  // The rule is compared exactly, so "YES" is not "yes" and falls back to Any.
  EXPECT_EQ(filters[1].require_attachment, RequireAttachment::Any);
  EXPECT_EQ(filters[2].require_attachment, RequireAttachment::No);
  // Empty text gives an empty list, just as a null does. The row is kept, and as a filter without
  // conditions it takes everything.
  EXPECT_TRUE(filters[3].sender_patterns.empty());
  EXPECT_EQ(filters[3].require_attachment, RequireAttachment::Any);
}

TEST(MailboxFilters, DocumentAttachments) {
  struct Case {
    std::string content_type, filename;
    bool document;
  };
  // Either the content type or the file name is enough. The type counts when it starts with
  // "image/" in any case or is application/pdf. Otherwise the last extension decides:
  // "scan.pdf.zip" ends in zip and "scan.pdf." in nothing, so neither is a document, while the
  // bare name ".pdf" is.
  const std::vector<Case> cases = {
      {"IMAGE/JPEG", "photo", true},
      {"image/svg+xml", "x.svg", true},
      {"application/pdf", "anything.txt", true},
      {"application/octet-stream", "Scan.PDF", true},
      {"application/octet-stream", "scan.pdf.zip", false},
      {"application/octet-stream", "scan", false},
      {"application/octet-stream", ".pdf", true},
      {"application/octet-stream", "scan.pdf.", false},
      {"application/x-pdf", "scan", false},
      {"application/vnd.ms-excel", "cijfers.xlsx", false},
      {"text/plain", "foto.JPEG", true},
      {"text/plain", "a.tiff", true},
      {"imag/", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_document_attachment(c.content_type, c.filename), c.document) << c.content_type << " " << c.filename;
}

TEST(MailboxSettings, PortAndInterval) {
  // One leading plus is allowed, but no blanks and no second sign. Text that is no number from 0
  // to 65535 gives 993, the port of IMAP over TLS; zero itself is kept.
  const std::vector<std::pair<std::string, std::uint16_t>> ports = {
      {"143", 143}, {"+143", 143}, {"0", 0},     {"65535", 65535}, {" 143", 993}, {"65536", 993},
      {"-1", 993},  {"imap", 993}, {"", 993},    {"+", 993},       {"14 3", 993}, {"++143", 993}};
  for (const auto& [text, port] : ports) EXPECT_EQ(parse_port(text), port) << text;
  // The fallback is 15, also for a number too large for 64 bits. Zero and negative values are
  // returned as they stand, down to the smallest 64-bit integer, so the caller has to deal with
  // them.
  const std::vector<std::pair<std::string, std::int64_t>> intervals = {
      {"5", 5},   {"+30", 30}, {"-3", -3},   {"0", 0},   {"word", 15}, {"", 15},
      {"+-3", 15}, {" 5", 15}, {"99999999999999999999", 15}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& [text, minutes] : intervals) EXPECT_EQ(parse_poll_interval(text), minutes) << text;
}

}  // namespace
}  // namespace brevanto::mailbox
