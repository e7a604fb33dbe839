// Which addresses a request to an address chosen by a mail may connect to.
#include "shell/facilities/public_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using orvalix::shell::is_public_address_text;
using orvalix::shell::is_public_socket_address;

namespace {

struct Case {
  const char* address;
  bool is_public;
};

const Case kCases[] = {
    // Public.
    {"93.184.215.14", true},
    {"8.8.8.8", true},
    {"1.1.1.1", true},
    {"172.15.255.255", true},
    {"172.32.0.0", true},
    {"100.63.255.255", true},
    {"100.128.0.0", true},
    {"169.253.255.255", true},
    {"223.255.255.255", true},
    {"2606:2800:220:1:248:1893:25c8:1946", true},
    {"2001:4860:4860::8888", true},
    {"::ffff:8.8.8.8", true},
    {"64:ff9b::808:808", true},
    {"2002:808:808::1", true},
    // Unspecified and loopback, in every spelling a socket accepts.
    {"0.0.0.0", false},
    {"0.1.2.3", false},
    {"127.0.0.1", false},
    {"127.255.255.254", false},
    {"::", false},
    {"::1", false},
    {"::ffff:127.0.0.1", false},
    {"::127.0.0.1", false},
    {"64:ff9b::7f00:1", false},
    {"2002:7f00:1::1", false},
    // Private.
    {"10.0.0.1", false},
    {"10.255.255.255", false},
    {"172.16.0.0", false},
    {"172.31.255.255", false},
    {"192.168.1.1", false},
    {"::ffff:192.168.1.1", false},
    {"::ffff:10.0.0.1", false},
    {"fd00::1", false},
    {"fc00::1", false},
    // Link-local, where cloud metadata services answer.
    {"169.254.169.254", false},
    {"::ffff:169.254.169.254", false},
    {"64:ff9b::a9fe:a9fe", false},
    {"fe80::1", false},
    {"febf::1", false},
    // Shared address space.
    {"100.64.0.1", false},
    {"100.127.255.255", false},
    // Multicast and broadcast.
    {"224.0.0.1", false},
    {"239.255.255.250", false},
    {"255.255.255.255", false},
    {"ff02::1", false},
    {"ff05::2", false},
    // Reserved and documentation.
    {"240.0.0.1", false},
    {"192.0.0.8", false},
    {"192.0.2.1", false},
    {"198.18.0.1", false},
    {"198.19.255.255", false},
    {"198.51.100.7", false},
    {"203.0.113.9", false},
    {"2001:db8::1", false},
    {"2001::1", false},
    {"100::1", false},
    {"fec0::1", false},
    {"3fff::1", false},
};

TEST(PublicAddressTest, ClassifiesEveryRange) {
  for (const auto& c : kCases) {
    const auto verdict = is_public_address_text(c.address);
    // Stops before the dereference below, which would be undefined on an empty optional.
    ASSERT_TRUE(verdict.has_value()) << c.address;
    EXPECT_EQ(*verdict, c.is_public) << c.address;
  }
}

TEST(PublicAddressTest, TextThatIsNoAddressHasNoVerdict) {
  for (const char* text : {"", "localhost", "2130706433", "127.1", "example.com", "[::1]", "1.2.3.4.5"})
    EXPECT_FALSE(is_public_address_text(text).has_value()) << text;
}

// The form the connection-time check sees: libcurl's socket address.
TEST(PublicAddressTest, SocketAddressesOfBothFamiliesAndNoOther) {
  // The family field tells the check how to read the bytes, and the length how many it may read.
  // The four bytes passed in the short call end before the IPv4 address begins, although the full
  // structure holds one.
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  ASSERT_EQ(inet_pton(AF_INET, "8.8.8.8", &v4.sin_addr), 1);
  EXPECT_TRUE(is_public_socket_address(reinterpret_cast<const sockaddr*>(&v4), sizeof v4));
  ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr), 1);
  EXPECT_FALSE(is_public_socket_address(reinterpret_cast<const sockaddr*>(&v4), sizeof v4));
  // Cut short: not read past its end, refused.
  EXPECT_FALSE(is_public_socket_address(reinterpret_cast<const sockaddr*>(&v4), 4));

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  ASSERT_EQ(inet_pton(AF_INET6, "2001:4860:4860::8888", &v6.sin6_addr), 1);
  EXPECT_TRUE(is_public_socket_address(reinterpret_cast<const sockaddr*>(&v6), sizeof v6));
  // An IPv6 socket address can still lead to an IPv4 host, so the mapped form has to be unwrapped
  // here just as in the text check.
  ASSERT_EQ(inet_pton(AF_INET6, "::ffff:169.254.169.254", &v6.sin6_addr), 1);
  EXPECT_FALSE(is_public_socket_address(reinterpret_cast<const sockaddr*>(&v6), sizeof v6));

  // There is no third answer for socket addresses: a family that is neither IPv4 nor IPv6, or a
  // null pointer with length zero, yields false, so the connection is refused.
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::strcpy(un.sun_path, "/tmp/x");
  EXPECT_FALSE(is_public_socket_address(reinterpret_cast<const sockaddr*>(&un), sizeof un));
  EXPECT_FALSE(is_public_socket_address(nullptr, 0));
}

}  // namespace
