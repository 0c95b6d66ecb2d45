/*
 * Checks the standard and URL forms of base64 in both directions, first against fixed vectors,
 * then by round trips over a run of byte values. The refusal tests hold both decoders to one
 * accepted spelling per value. For the standard form they also check the Base64Fault that
 * base64_decode fills in and the sentence base64_fault_text makes from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"

namespace brevanto::core {
namespace {

// One value in both alphabets; url has no padding. The bytes fb ff split into the six-bit groups
// 62, 63 and 60, giving "+/8=" or "-_8". Values containing a zero byte need an explicit length,
// since a plain literal would end there.
struct Vector {
  std::string bytes;
  std::string standard;
  std::string url;
};

// RFC 4648 section 10, and bytes whose symbols differ between the two alphabets.
const Vector kVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff", "+/8=", "-_8"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
    {std::string("\0\0\0", 3), "AAAA", "AAAA"},
    {std::string("\xff\xfe\x00\x01", 4), "//4AAQ==", "__4AAQ"},
};

TEST(Base64, EncodesAndDecodesTheVectors) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(base64_encode(v.bytes), v.standard) << v.standard;
    EXPECT_EQ(base64_decode(v.standard), v.bytes) << v.standard;
    EXPECT_EQ(base64url_encode(v.bytes), v.url) << v.url;
    EXPECT_EQ(base64url_decode(v.url), v.bytes) << v.url;
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The sizes are 0, 37, 74 and so on up to 222. As 37 leaves 1 when divided by 3, they pass
  // through all three tail lengths, and so through each amount of padding.
  for (std::size_t size = 0; size <= all.size(); size += 37) {
    const std::string bytes = all.substr(0, size);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << size;
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes) << size;
  }
}

TEST(Base64, StandardFormIsStrict) {
  // What the fault must hold. For Length, offset carries the input's length; for Padding, offset
  // and byte both stay 0.
  struct Refusal {
    std::string text;
    Base64Fault::Kind kind;
    std::size_t offset;
    unsigned char byte;
    std::string reason;
  };
  using Kind = Base64Fault::Kind;
  // In "Zh==" the h stands for 33, binary 100001, but one byte needs only its top two bits, so the
  // set low bit is refused. A bad symbol is reported ahead of a bad length: "Zm9vZm9v" with a line
  // feed has 9 characters, yet the fault names the symbol at offset 8.
  const Refusal cases[] = {
      {"Zg", Kind::Padding, 0, 0, "Invalid padding"},  // padding missing
      {"Zg=", Kind::Padding, 0, 0, "Invalid padding"},
      {"Zm8==", Kind::Symbol, 3, '=', "Invalid symbol 61, offset 3."},
      {"Zm9vY", Kind::Length, 5, 0, "Invalid input length: 5"},  // one symbol holds no byte
      {"Y", Kind::Length, 1, 0, "Invalid input length: 1"},
      {"Zh==", Kind::LastSymbol, 1, 'h', "Invalid last symbol 104, offset 1."},  // unused bits set
      {"Zm9=", Kind::LastSymbol, 2, '9', "Invalid last symbol 57, offset 2."},
      {"Zm9v!AAA", Kind::Symbol, 4, '!', "Invalid symbol 33, offset 4."},
      {"Z===", Kind::Symbol, 1, '=', "Invalid symbol 61, offset 1."},  // at most two "="
      {"====", Kind::Symbol, 0, '=', "Invalid symbol 61, offset 0."},
      {"Zg=A", Kind::Symbol, 2, '=', "Invalid symbol 61, offset 2."},
      {"Zg==Zg==", Kind::Symbol, 2, '=', "Invalid symbol 61, offset 2."},  // padding only at the end
      {"-_-_", Kind::Symbol, 0, '-', "Invalid symbol 45, offset 0."},      // the URL alphabet
      {"Zm9v\nZm9v", Kind::Symbol, 4, '\n', "Invalid symbol 10, offset 4."},  // no line breaks
      {"Zm9vZm9v\n", Kind::Symbol, 8, '\n', "Invalid symbol 10, offset 8."},
      {"Zm9\nZm9v", Kind::Symbol, 3, '\n', "Invalid symbol 10, offset 3."},
  };
  for (const Refusal& c : cases) {
    // Declared inside the loop so that no case sees values left by the one before.
    Base64Fault fault;
    EXPECT_FALSE(base64_decode(c.text, &fault)) << c.text;
    EXPECT_EQ(fault.kind, c.kind) << c.text;
    EXPECT_EQ(fault.offset, c.offset) << c.text;
    EXPECT_EQ(fault.byte, c.byte) << c.text;
    EXPECT_EQ(base64_fault_text(fault), c.reason) << c.text;
    EXPECT_FALSE(base64_decode(c.text)) << c.text;  // the fault is optional
  }
}

TEST(Base64, UrlFormIsStrict) {
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), std::string("\xfb\xff"));
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  // Padding is refused here even where the standard form requires it, as in "Zg==". "-_9" fails on
  // its last symbol: 9 stands for 61, binary 111101, and its two low bits belong to no byte.
  for (const char* bad : {"-_8=", "a", "ab+c", "-_9", "Zg==", "Zm9vY", "Zm9v Zg", "+/+/"}) {
    EXPECT_FALSE(base64url_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace brevanto::core
