/*
 * Runs tables of literal addresses through address_allowed under PublicOnly, PublicOrLoopback and
 * None, and through is_loopback_address. PublicOnly admits public addresses, PublicOrLoopback
 * admits loopback as well, and None passes whatever parses as an address. Both functions take
 * plain text, so text that is no address is refused even under None.
 */
#include <gtest/gtest.h>

#include "net/address.h"

namespace brevanto::net {
namespace {

TEST(Address, AddressesByClass) {
  const std::pair<const char*, bool> cases[] = {
      {"93.184.216.34", true},    {"172.15.0.1", true},      {"2001:db8::1", true},   {"127.0.0.1", false},
      {"127.8.9.1", false},       {"10.0.0.1", false},       {"172.16.0.1", false},   {"172.31.0.1", false},
      {"192.168.0.1", false},     {"169.254.169.254", false}, {"0.0.0.0", false},     {"::1", false},
      {"::", false},              {"fe80::1", false},        {"fd00::1", false},      {"fc00::1", false},
      {"::ffff:127.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true}, {"64:ff9b::a00:1", false},
      {"100.64.0.1", false},      {"100.127.255.1", false},  {"100.128.0.1", true},   {"100.63.0.1", true},
      {"192.0.0.8", false},       {"192.0.1.1", true},       {"198.18.0.1", false},   {"198.19.255.1", false},
      {"198.20.0.1", true},       {"224.0.0.1", false},      {"239.1.1.1", false},    {"240.0.0.1", false},
      {"255.255.255.255", false}, {"223.1.1.1", true},       {"ff02::1", false},      {"::ffff:169.254.169.254", false},
      {"not an address", false},
  };
  for (const auto& [address, allowed] : cases) {
    EXPECT_EQ(address_allowed(address, AddressCheck::PublicOnly), allowed) << address;
  }
}

TEST(Address, TheTestSettingAdmitsLoopbackButNoPrivateAddress) {
  for (const char* address : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(address_allowed(address, AddressCheck::PublicOrLoopback)) << address;
  }
  for (const char* address : {"10.0.0.1", "192.168.1.1", "169.254.0.1", "fe80::1", "fd00::1", "0.0.0.0"}) {
    EXPECT_FALSE(address_allowed(address, AddressCheck::PublicOrLoopback)) << address;
  }
}

TEST(Address, WithoutACheckEveryAddressPasses) {
  for (const char* address : {"93.184.216.34", "127.0.0.1", "10.0.0.1", "::", "fe80::1"}) {
    EXPECT_TRUE(address_allowed(address, AddressCheck::None)) << address;
  }
  EXPECT_FALSE(address_allowed("not an address", AddressCheck::None));
}

TEST(Address, Loopback) {
  for (const char* address : {"127.0.0.1", "127.8.9.1", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(is_loopback_address(address)) << address;
  }
  // A host name and an address in URL brackets both count as no loopback address: a caller has to
  // resolve or unwrap them first.
  for (const char* address : {"localhost", "10.0.0.1", "::", "93.184.216.34", "[::1]"}) {
    EXPECT_FALSE(is_loopback_address(address)) << address;
  }
}

}  // namespace
}  // namespace brevanto::net
