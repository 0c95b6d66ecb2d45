/*
 * Checks how ID tokens are verified: the signature against the provider's keys, and the claims
 * against issuer, client and time. Tokens are signed here with generated keys, keys_of turns the
 * keys into the set a provider would publish, and verify_id_token receives both with the fixed
 * expectations of expect(). Most cases sit in one table whose rows start from good_claims() and
 * vary a claim, the header or the key. The other tests cover limits set by a key itself, claims of
 * the wrong type and unreadable key sets.
 */
#include <gtest/gtest.h>

#include <functional>

#include "access/oidc/error.h"
#include "access/oidc/id_token.h"
#include "support/oidc_keys.h"

namespace brevanto::oidc {
namespace {

using Json = nlohmann::json;
using testing::OidcKey;

constexpr const char* kIssuer = "https://id.example";
constexpr const char* kClient = "brevanto";
constexpr std::int64_t kNow = 1'700'000'000;

// Made on first use and kept until the process ends. The case table holds pointers to these keys,
// so they must outlive it.
const OidcKey& rsa_key() {
  static const OidcKey key = OidcKey::rsa("rsa-1");
  return key;
}
// A token signed with this key names "rsa-1" and so selects the published key; only the signature
// check can tell the two apart.
const OidcKey& other_rsa_key() {
  static const OidcKey key = OidcKey::rsa("rsa-1");  // the same kid, another key
  return key;
}
const OidcKey& ec_key() {
  static const OidcKey key = OidcKey::ec("ec-1");
  return key;
}

// Goes through JSON text and read_key_set, so the keys take the same path as a downloaded set. An
// empty list gives a readable set without keys.
std::vector<Jwk> keys_of(const std::vector<const OidcKey*>& keys) {
  Json set = {{"keys", Json::array()}};
  for (const OidcKey* key : keys) set["keys"].push_back(key->jwk());
  return read_key_set(set.dump());
}

// A token that passes: a single audience given as a string, and an expiry 60 seconds ahead of
// kNow.
Json good_claims() {
  return {{"iss", kIssuer}, {"aud", kClient}, {"exp", kNow + 60}, {"sub", "s-1"}, {"email", "a@example.com"}};
}

TokenExpectations expect() {
  return {kIssuer, kClient, core::Timestamp(std::chrono::seconds(kNow))};
}

// The token is a function, so signing happens when the loop reaches the row. The keys are those
// published, which need not include the one that signed.
struct Case {
  const char* name;
  std::function<std::string()> token;
  std::vector<const OidcKey*> keys;
  const char* refusal;  // nullptr: accepted
};

// Signs with rsa_key() whatever kid says; a null kid leaves the member out of the header.
std::string signed_rs256(const Json& claims, const char* kid = "rsa-1") {
  Json header = {{"alg", "RS256"}};
  if (kid) header["kid"] = kid;
  return testing::make_jwt(header, claims, &rsa_key());
}

TEST(IdToken, SignatureAndClaimChecks) {
  // The number of keys decides how strict the key id is. With one key a missing or unknown kid is
  // accepted; with two the kid must be present and match.
  const std::vector<const OidcKey*> rsa = {&rsa_key()};
  const std::vector<const OidcKey*> both = {&rsa_key(), &ec_key()};
  // The algorithm is checked on its own: "none" and HS256 are refused by name, whatever the key.
  // In the row "RSA token for an EC key" the kid does find a key, but its type does not fit RS256.
  const Case cases[] = {
      {"RS256", [] { return signed_rs256(good_claims()); }, rsa, nullptr},
      {"RS384", [] { return testing::make_jwt({{"alg", "RS384"}}, good_claims(), &rsa_key()); }, rsa, nullptr},
      {"PS256", [] { return testing::make_jwt({{"alg", "PS256"}}, good_claims(), &rsa_key()); }, rsa, nullptr},
      {"ES256 by kid", [] { return testing::make_jwt({{"alg", "ES256"}, {"kid", "ec-1"}}, good_claims(), &ec_key()); },
       both, nullptr},
      {"one key, other kid", [] { return signed_rs256(good_claims(), "unknown"); }, rsa, nullptr},
      {"audience list with azp",
       [] {
         Json c = good_claims();
         // A list of audiences passes because the client is in it and azp names the client too.
         c["aud"] = {"other", kClient};
         c["azp"] = kClient;
         return signed_rs256(c);
       },
       rsa, nullptr},
      {"wrong audience",
       [] {
         Json c = good_claims();
         c["aud"] = "someone-else";
         return signed_rs256(c);
       },
       rsa, "wrong audience"},
      {"audience list without azp",
       [] {
         Json c = good_claims();
         // The client is listed, but with two audiences azp must say for whom the token was
         // issued.
         c["aud"] = {kClient, "other"};
         return signed_rs256(c);
       },
       rsa, "several audiences without azp"},
      {"wrong azp",
       [] {
         Json c = good_claims();
         // An azp that is present must name the client, even when the single audience is right.
         c["azp"] = "other";
         return signed_rs256(c);
       },
       rsa, "wrong authorized party"},
      {"wrong issuer",
       [] {
         Json c = good_claims();
         c["iss"] = "https://evil.example";
         return signed_rs256(c);
       },
       rsa, "wrong issuer"},
      {"expired at this very second",
       [] {
         Json c = good_claims();
         // The expiry is exclusive: with exp equal to the current second the token is already
         // refused, with no leeway.
         c["exp"] = kNow;
         return signed_rs256(c);
       },
       rsa, "token expired"},
      {"no expiry",
       [] {
         Json c = good_claims();
         // A missing expiry is an error and does not mean that the token lasts for ever.
         c.erase("exp");
         return signed_rs256(c);
       },
       rsa, "token has no expiry"},
      {"signed by another key", [] { return testing::make_jwt({{"alg", "RS256"}, {"kid", "rsa-1"}}, good_claims(), &other_rsa_key()); },
       rsa, "bad signature"},
      {"claims changed after signing",
       [] {
         std::string token = signed_rs256(good_claims());
         Json c = good_claims();
         c["sub"] = "admin";
         // Cuts the token at its two dots and swaps the middle part, keeping the header and the
         // old signature, which no longer fits the new claims.
         const auto first = token.find('.'), second = token.find('.', first + 1);
         return token.substr(0, first + 1) + testing::base64url(c.dump()) + token.substr(second);
       },
       rsa, "bad signature"},
      {"alg none", [] { return testing::make_jwt({{"alg", "none"}}, good_claims(), nullptr); }, rsa,
       "algorithm not accepted: none"},
      {"HS256 with the public key as secret",
       [] { return testing::make_jwt({{"alg", "HS256"}}, good_claims(), nullptr, rsa_key().jwk().dump()); }, rsa,
       "algorithm not accepted: HS256"},
      {"no alg", [] { return testing::make_jwt({{"typ", "JWT"}}, good_claims(), &rsa_key()); }, rsa,
       "token names no algorithm"},
      {"RSA token for an EC key", [] { return testing::make_jwt({{"alg", "RS256"}, {"kid", "ec-1"}}, good_claims(), &rsa_key()); },
       both, "key type does not suit algorithm RS256"},
      {"no kid among two keys", [] { return signed_rs256(good_claims(), nullptr); }, both, "token has no key id"},
      {"unknown kid among two keys", [] { return signed_rs256(good_claims(), "rsa-9"); }, both,
       "no key with the token's key id"},
      {"empty key set", [] { return signed_rs256(good_claims()); }, {}, "the provider's key set is empty"},
      {"not a JWS", [] { return std::string("abc.def"); }, rsa, "ID token is not a compact JWS"},
  };
  for (const Case& c : cases) {
    // Stands outside the try, so a key set that cannot be read fails the test instead of passing
    // for a refusal.
    const std::vector<Jwk> keys = keys_of(c.keys);
    try {
      const IdTokenClaims claims = verify_id_token(c.token(), keys, expect());
      EXPECT_EQ(c.refusal, nullptr) << c.name << " was accepted";
      EXPECT_EQ(claims.subject, "s-1") << c.name;
    } catch (const Error& e) {
      // Must stop the test here, because the next line compares with c.refusal and needs it not to
      // be null.
      ASSERT_NE(c.refusal, nullptr) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.refusal) << c.name;
    }
  }
}

TEST(IdToken, KeyMembersMustMatchTheAlgorithm) {
  // The key is the right one and would verify the signature; only its own members forbid the use.
  Json jwk = rsa_key().jwk();
  jwk["alg"] = "RS512";
  const auto keys = read_key_set(Json{{"keys", {jwk}}}.dump());
  EXPECT_THROW(verify_id_token(signed_rs256(good_claims()), keys, expect()), Error);
  // Set back to the matching algorithm, so that "use" is the only thing left to refuse.
  jwk["alg"] = "RS256";
  jwk["use"] = "enc";
  const auto enc_keys = read_key_set(Json{{"keys", {jwk}}}.dump());
  EXPECT_THROW(verify_id_token(signed_rs256(good_claims()), enc_keys, expect()), Error);
}

TEST(IdToken, ClaimsAreReadAfterTheChecks) {
  Json c = good_claims();
  c["name"] = "Ann";
  c["preferred_username"] = "ann";
  const IdTokenClaims claims = verify_id_token(signed_rs256(c), keys_of({&rsa_key()}), expect());
  EXPECT_EQ(claims.email, "a@example.com");
  EXPECT_EQ(claims.name, "Ann");
  EXPECT_EQ(claims.preferred_username, "ann");

  // A null value means that the claim is removed; the other rows give a claim the wrong JSON type.
  const std::pair<const char*, Json> unreadable[] = {{"sub", nullptr}, {"sub", 42}, {"email", 7}, {"name", Json::array()}};
  for (const auto& [claim, value] : unreadable) {
    Json bad = good_claims();
    if (value.is_null()) {
      bad.erase(claim);
    } else {
      bad[claim] = value;
    }
    // Signature, issuer, audience and expiry are all in order, so the error must be the one for
    // claims.
    EXPECT_THROW(verify_id_token(signed_rs256(bad), keys_of({&rsa_key()}), expect()), ClaimsError) << claim;
  }
}

TEST(IdToken, KeySetsThatCannotBeRead) {
  // In turn: not an object, no "keys", "keys" not a list, an entry that is no object, no "kty", a
  // "kty" that is no string, and no JSON at all.
  for (const char* text : {"[]", "{}", R"({"keys":{}})", R"({"keys":[1]})", R"({"keys":[{"n":"x"}]})",
                           R"({"keys":[{"kty":5}]})", "not json"}) {
    EXPECT_THROW(read_key_set(text), Error) << text;
  }
  // An empty list can be read; it is refused later, when a token is verified against it.
  EXPECT_EQ(read_key_set(R"({"keys":[]})").size(), 0u);
}

}  // namespace
}  // namespace brevanto::oidc
