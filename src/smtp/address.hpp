#pragma once
// The syntax check of an envelope address: a local part, "@", and a domain
// that is a host name or an address literal. Non-ASCII letters are allowed
// (they need SMTPUTF8 on the wire, which the client checks separately).
#include <optional>
#include <string>
#include <string_view>

namespace orvalix::smtp {

// nullopt when the address is usable, otherwise the description: "Missing
// domain or user", "Unbalanced angle bracket", "Invalid email user",
// "Invalid email domain" or "Invalid input".
std::optional<std::string> check_address(std::string_view address);

bool is_ascii(std::string_view bytes);

}  // namespace orvalix::smtp
