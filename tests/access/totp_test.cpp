/*
 * Tests the one-time codes of two-factor login together with the encoders they rely on, largely
 * against published RFC vectors. totp_code works on raw key bytes and a step number, while
 * totp_code_step takes the base32 secret, reads the clock and returns the step that matched or
 * nothing. That is why the same key is kept in both forms and why tests of totp_code_step with a
 * usable secret fix the clock.
 */
#include "access/totp.h"

#include <gtest/gtest.h>

#include "access/encoding.h"
#include "core/clock.h"
#include "core/error.h"

namespace brevanto::access {
namespace {

using std::chrono::seconds;

const std::string kRfcKey = "12345678901234567890";  // the RFC 6238 SHA-1 key
// Must stay below kRfcKey: globals of one source file are initialised in order of definition, and
// this one reads the other.
const std::string kRfcSecret = base32_encode(kRfcKey);

core::Timestamp at(std::int64_t unix_seconds) { return core::Timestamp(seconds(unix_seconds)); }

// Returns the message for the caller to compare; an error of another kind than Internal already
// fails here, and "no error" matches none of the expected texts.
std::string internal_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Internal);
    return e.what();
  }
  return "no error";
}

TEST(Base32, Rfc4648VectorsRoundTrip) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "MY"}, {"fo", "MZXQ"}, {"foo", "MZXW6"}, {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"}};
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(base32_encode(plain), encoded);
    EXPECT_EQ(base32_decode(encoded), plain);
  }
  EXPECT_EQ(kRfcSecret, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  // In order: lower case, padding, a length no whole number of bytes gives, leftover bits that are
  // not zero, and a digit outside the alphabet. MZXW6YR has 35 bits for 4 bytes, and the last
  // three must be zero; Q (10000) meets that, R (10001) does not.
  for (const char* bad : {"mzxw6", "MZXW6=", "MZX", "MZXW6YR", "M1"}) EXPECT_FALSE(base32_decode(bad)) << bad;
}

TEST(PercentEncode, KeepsUnreservedOnly) {
  EXPECT_EQ(percent_encode("a-z.A_Z~09"), "a-z.A_Z~09");
  // The é is escaped per UTF-8 byte, as C3 and A9.
  EXPECT_EQ(percent_encode("jan@x y:é"), "jan%40x%20y%3A%C3%A9");
}

TEST(TotpCode, Rfc6238Sha1Vectors) {
  const std::pair<std::int64_t, const char*> vectors[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  for (auto [time, code] : vectors) {
    // A step lasts 30 seconds, so time 59 falls in step 1.
    EXPECT_EQ(totp_code(kRfcKey, static_cast<std::uint64_t>(time / 30)), code) << time;
    if (time > 9'000'000'000) continue;  // beyond the nanosecond clock's range (year 2262)
    core::FixedClock clock(at(time));
    EXPECT_TRUE(totp_code_step(kRfcSecret, code)) << time;
  }
}

TEST(TotpVerify, AcceptsOneStepOfSkewEitherWayAndNamesTheStep) {
  const std::int64_t now = 1111111111;  // inside step 37037037
  const std::uint64_t step = now / 30;
  core::FixedClock clock(at(now));
  for (int delta : {-1, 0, 1}) {
    // A delta of -1 wraps when it is converted to unsigned, and the sum wraps back to step - 1.
    EXPECT_EQ(totp_code_step(kRfcSecret, totp_code(kRfcKey, step + delta)), static_cast<std::int64_t>(step + delta))
        << delta;
  }
  for (int delta : {-2, 2}) EXPECT_FALSE(totp_code_step(kRfcSecret, totp_code(kRfcKey, step + delta))) << delta;
}

TEST(TotpVerify, CodesAreComparedExactly) {
  core::FixedClock clock(at(1234567890));  // code 005924, with leading zeros
  // The code is matched as text, without trimming or reading it as a number; otherwise 5924 would
  // pass for 005924.
  for (const char* code : {"5924", "05924", "0005924", " 005924", "005924 ", "005 924", "005-924", ""}) {
    EXPECT_FALSE(totp_code_step(kRfcSecret, code)) << '"' << code << '"';
  }
  EXPECT_TRUE(totp_code_step(kRfcSecret, "005924"));
}

TEST(TotpVerify, UnusableSecretsAreInternalErrors) {
  // This secret is valid base32 but holds only 10 bytes, half of the key accepted above, and is
  // refused for its length. The next one has the right length but contains a 1, which base32
  // lacks, and gets a different message.
  EXPECT_EQ(internal_text([] { totp_code_step("GEZDGNBVGY3TQOJQ", "000000"); }).rfind("TOTP error: ", 0), 0u);
  EXPECT_EQ(internal_text([] { totp_code_step("GEZDGNBVGY3TQOJ1GEZDGNBVGY3TQOJQ", "000000"); }),
            "Invalid TOTP secret");
}

TEST(TotpEnrolment, FreshSecretUriAndImage) {
  TotpEnrolment a = new_totp_enrolment("jan");
  TotpEnrolment b = new_totp_enrolment("jan");
  // 20 bytes are 160 bits, which make exactly 32 characters of 5 bits.
  EXPECT_EQ(a.secret.size(), 32u);
  EXPECT_EQ(base32_decode(a.secret)->size(), 20u);
  EXPECT_NE(a.secret, b.secret);
  EXPECT_EQ(a.qr_uri, "otpauth://totp/Brevanto:jan?secret=" + a.secret + "&issuer=Brevanto");
  EXPECT_EQ(a.qr_image.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);  // the PNG signature
  EXPECT_EQ(totp_uri("S", "jan@x y"), "otpauth://totp/Brevanto:jan%40x%20y?secret=S&issuer=Brevanto");
  // In the label a colon separates the issuer from the account, so a name that contains one is
  // refused.
  EXPECT_EQ(internal_text([] { new_totp_enrolment("a:b"); }).rfind("TOTP error: ", 0), 0u);
}

}  // namespace
}  // namespace brevanto::access
