#pragma once
// The strict decoder of the raw-message transfer form: base64url (RFC 4648 §5)
// without padding or line breaks, canonical last symbol.
#include <string>
#include <string_view>
#include <variant>

namespace orvalix::smtp {

// The bytes, or the decoder's description: "Invalid symbol {byte}, offset {i}.",
// "Invalid input length: {n}", "Invalid last symbol {byte}, offset {i}." or
// "Invalid padding".
std::variant<std::string, std::string> decode_base64url_bytes(std::string_view text);

// Throws net::Failure("Base64 decode error: {description}").
std::string decode_base64url(std::string_view text);

// Standard base64 with padding, for the SASL exchanges.
std::string encode_base64(std::string_view bytes);

}  // namespace orvalix::smtp
