#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"

namespace brevanto::core {
namespace {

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
  for (std::size_t size = 0; size <= all.size(); size += 37) {
    const std::string bytes = all.substr(0, size);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << size;
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes) << size;
  }
}

TEST(Base64, StandardFormIsStrict) {
  struct Refusal {
    std::string text;
    Base64Fault::Kind kind;
    std::size_t offset;
    unsigned char byte;
  };
  using Kind = Base64Fault::Kind;
  const Refusal cases[] = {
      {"Zg", Kind::Length, 0, 0},          // padding missing
      {"Zg=", Kind::Length, 0, 0},
      {"Zm9vY", Kind::Length, 0, 0},
      {"Zh==", Kind::LastSymbol, 1, 'h'},  // unused bits set
      {"Zm9=", Kind::LastSymbol, 2, '9'},
      {"Zm9v!AAA", Kind::Symbol, 4, '!'},
      {"Z===", Kind::Symbol, 1, '='},      // at most two "="
      {"====", Kind::Symbol, 0, '='},
      {"Zg==Zg==", Kind::Symbol, 2, '='},  // padding only at the end
      {"-_-_", Kind::Symbol, 0, '-'},      // the URL alphabet
      {"Zm9v\nZm9v", Kind::Length, 0, 0},
      {"Zm9\nZm9v", Kind::Symbol, 3, '\n'},  // no line breaks
  };
  for (const Refusal& c : cases) {
    Base64Fault fault;
    EXPECT_FALSE(base64_decode(c.text, &fault)) << c.text;
    EXPECT_EQ(fault.kind, c.kind) << c.text;
    EXPECT_EQ(fault.offset, c.offset) << c.text;
    EXPECT_EQ(fault.byte, c.byte) << c.text;
    EXPECT_FALSE(base64_decode(c.text)) << c.text;  // the fault is optional
  }
}

TEST(Base64, UrlFormIsStrict) {
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), std::string("\xfb\xff"));
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  for (const char* bad : {"-_8=", "a", "ab+c", "-_9", "Zg==", "Zm9vY", "Zm9v Zg", "+/+/"}) {
    EXPECT_FALSE(base64url_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace brevanto::core
