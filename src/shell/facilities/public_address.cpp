#include "shell/facilities/public_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace orvalix::shell {

namespace {

struct V4Range {
  std::uint32_t network;
  int prefix;
};

constexpr std::uint32_t ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

// IANA's special-purpose IPv4 registry, less nothing that is reachable from
// the public internet in a way a mail sender could rely on.
constexpr V4Range kRefusedV4[] = {
    {ip(0, 0, 0, 0), 8},        // "this network", unspecified
    {ip(10, 0, 0, 0), 8},       // private
    {ip(100, 64, 0, 0), 10},    // shared address space (carrier NAT)
    {ip(127, 0, 0, 0), 8},      // loopback
    {ip(169, 254, 0, 0), 16},   // link-local, where cloud metadata services answer
    {ip(172, 16, 0, 0), 12},    // private
    {ip(192, 0, 0, 0), 24},     // protocol assignments
    {ip(192, 0, 2, 0), 24},     // documentation
    {ip(192, 88, 99, 0), 24},   // former 6to4 relay anycast
    {ip(192, 168, 0, 0), 16},   // private
    {ip(198, 18, 0, 0), 15},    // benchmarking
    {ip(198, 51, 100, 0), 24},  // documentation
    {ip(203, 0, 113, 0), 24},   // documentation
    {ip(224, 0, 0, 0), 4},      // multicast
    {ip(240, 0, 0, 0), 4},      // reserved, and the limited broadcast address
};

bool in_range(std::uint32_t address, const V4Range& range) {
  const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
  return (address & mask) == (range.network & mask);
}

std::array<std::uint8_t, 4> v4_at(const std::array<std::uint8_t, 16>& a, std::size_t offset) {
  return {a[offset], a[offset + 1], a[offset + 2], a[offset + 3]};
}

bool all_zero(const std::array<std::uint8_t, 16>& a, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (a[i] != 0) return false;
  return true;
}

}  // namespace

bool is_public_ipv4(const std::array<std::uint8_t, 4>& a) {
  const std::uint32_t address = ip(a[0], a[1], a[2], a[3]);
  for (const auto& range : kRefusedV4)
    if (in_range(address, range)) return false;
  return true;
}

bool is_public_ipv6(const std::array<std::uint8_t, 16>& a) {
  // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, which also covers ::
  // and ::1): a socket to these reaches the IPv4 address.
  if (all_zero(a, 0, 10) && a[10] == 0xff && a[11] == 0xff) return is_public_ipv4(v4_at(a, 12));
  if (all_zero(a, 0, 12)) return false;
  // 64:ff9b::/96, the well-known NAT64 prefix, translates to the IPv4 address.
  static constexpr std::uint8_t kNat64[12] = {0x00, 0x64, 0xff, 0x9b};
  if (std::memcmp(a.data(), kNat64, 12) == 0) return is_public_ipv4(v4_at(a, 12));
  // Only global unicast, 2000::/3, is public at all.
  if ((a[0] & 0xe0) != 0x20) return false;
  // 2002::/16, 6to4: the IPv4 address follows the prefix.
  if (a[0] == 0x20 && a[1] == 0x02) return is_public_ipv4(v4_at(a, 2));
  // 2001::/23, protocol assignments (Teredo, benchmarking, ORCHID), and
  // 2001:db8::/32, documentation.
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] < 0x02) return false;
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) return false;
  // 3fff::/20, documentation.
  if (a[0] == 0x3f && a[1] == 0xff && (a[2] & 0xf0) == 0) return false;
  return true;
}

bool is_public_socket_address(const sockaddr* address, std::size_t length) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &in.sin_addr, 4);
    return is_public_ipv4(bytes);
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &in6.sin6_addr, 16);
    return is_public_ipv6(bytes);
  }
  return false;
}

std::optional<bool> is_public_address_text(std::string_view text) {
  const std::string s(text);
  std::array<std::uint8_t, 4> v4{};
  if (inet_pton(AF_INET, s.c_str(), v4.data()) == 1) return is_public_ipv4(v4);
  std::array<std::uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, s.c_str(), v6.data()) == 1) return is_public_ipv6(v6);
  return std::nullopt;
}

}  // namespace orvalix::shell
