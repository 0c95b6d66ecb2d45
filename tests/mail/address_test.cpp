/*
 * Checks the reading and writing of mail addresses and the reading of unsigned number settings.
 * Parsing splits a text into a display name and an address or throws std::invalid_argument with a
 * fixed reason; formatting goes the other way and quotes or encodes the name where a header needs
 * it. The number parser reports bad input with an empty optional instead of an exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "mail/address.h"
#include "mail/unsigned_setting.h"

namespace brevanto::mail {
namespace {

struct ValidCase {
  const char* text;
  const char* name;
  const char* address;
};

TEST(Mailbox, ReadsAddressesWithAndWithoutNames) {
  // Outer spaces are trimmed, and a quoted name loses its quotes and backslashes. A name may hold
  // non-ASCII letters; a local part may not, as the refusals below show.
  const ValidCase cases[] = {
      {"jan@example.nl", "", "jan@example.nl"},
      {"  jan@example.nl ", "", "jan@example.nl"},
      {"Jan de Vries <jan.de.vries@mail.example.nl>", "Jan de Vries", "jan.de.vries@mail.example.nl"},
      {"\"Vries, Jan \\\"de\\\"\" <jan@example.nl>", "Vries, Jan \"de\"", "jan@example.nl"},
      {"<jan@example.nl>", "", "jan@example.nl"},
      {"Zoë <zoe+info@example.nl>", "Zoë", "zoe+info@example.nl"},
      {"root@[127.0.0.1]", "", "root@[127.0.0.1]"},
      {"a@localhost", "", "a@localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Mailbox m = parse_mailbox(c.text);
    EXPECT_EQ(m.name, c.name);
    EXPECT_EQ(m.address, c.address);
  }
}

struct InvalidCase {
  const char* text;
  const char* reason;
};

TEST(Mailbox, RefusesWhatIsNoMailboxWithAReason) {
  // The reasons are compared word for word. An unclosed '<' is reported against the local part,
  // not as a missing '>'. Line breaks are refused because they could start a new header line, such
  // as the Bcc in the last rows.
  const InvalidCase cases[] = {
      {"", "empty address"},
      {"jan.example.nl", "missing '@'"},
      {"@example.nl", "empty local part"},
      {"jan@", "empty domain"},
      {"jan de vries@example.nl", "invalid local part"},
      {"jan..x@example.nl", "invalid local part"},
      {"zoë@example.nl", "invalid local part"},
      {"jan@exa_mple.nl", "invalid domain"},
      {"jan@-example.nl", "invalid domain"},
      {"jan@example..nl", "invalid domain"},
      {"jan@[999.1.1.1]", "invalid domain"},
      {"Jan jan@example.nl>", "missing '<'"},
      {"Jan <jan@example.nl", "invalid local part"},
      {"Ja\"n <jan@example.nl>", "invalid quoted name"},
      {"jan@example.nl\r\nBcc: other@example.nl", "control character in address"},
      {"Jan\n <jan@example.nl>", "control character in address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_mailbox(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

TEST(Mailbox, FormatsNamesSafelyForTheHeader) {
  EXPECT_EQ(format_mailbox({"", "jan@example.nl"}), "jan@example.nl");
  EXPECT_EQ(format_mailbox({"Jan de Vries", "jan@example.nl"}), "Jan de Vries <jan@example.nl>");
  EXPECT_EQ(format_mailbox({"Vries, Jan \"de\"", "jan@example.nl"}), "\"Vries, Jan \\\"de\\\"\" <jan@example.nl>");
  // A non-ASCII name becomes a base64 encoded word: the UTF-8 bytes 5A 6F C3 AB give Wm/Dqw==.
  EXPECT_EQ(format_mailbox({"Zoë", "zoe@example.nl"}), "=?utf-8?b?Wm/Dqw==?= <zoe@example.nl>");
}

TEST(UnsignedSetting, ReadsDigitsWithAnOptionalPlus) {
  EXPECT_EQ(parse_unsigned_setting("12"), 12u);
  EXPECT_EQ(parse_unsigned_setting("+12"), 12u);
  EXPECT_EQ(parse_unsigned_setting("0"), 0u);
  EXPECT_EQ(parse_unsigned_setting("18446744073709551615"), 18446744073709551615ull);
  // Spaces are not trimmed and no minus is taken, not even in "-0". The last value is one above
  // the 64-bit maximum and is refused, not wrapped to 0.
  for (const char* bad : {"", "+", "-5", "-0", "++5", " 12", "12 ", "1e3", "abc", "0x10", "18446744073709551616"}) {
    EXPECT_EQ(parse_unsigned_setting(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace brevanto::mail
