#pragma once
// Whether an address is on the public internet: the test a request to an
// address that outside input chose (a link in a mail) must pass before a
// socket is opened to it. Pure: no name resolution, no I/O.
//
// Refused: unspecified, loopback, private (10/8, 172.16/12, 192.168/16,
// fc00::/7), link-local (169.254/16, fe80::/10), shared (100.64/10),
// multicast, documentation, benchmarking and reserved ranges, and every
// IPv6 form that carries one of these IPv4 addresses (mapped, compatible,
// NAT64, 6to4). IPv6 outside global unicast (2000::/3) is refused as a whole.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct sockaddr;

namespace orvalix::shell {

bool is_public_ipv4(const std::array<std::uint8_t, 4>& address);
bool is_public_ipv6(const std::array<std::uint8_t, 16>& address);

// A socket address as libcurl hands it to its open-socket callback; any
// family other than IPv4 and IPv6 is refused.
bool is_public_socket_address(const sockaddr* address, std::size_t length);

// A numeric address in its text form ("10.0.0.1", "fe80::1"); nullopt when the
// text is not one.
std::optional<bool> is_public_address_text(std::string_view text);

}  // namespace orvalix::shell
