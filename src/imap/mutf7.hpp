#pragma once
// Modified UTF-7 mailbox names (RFC 3501 section 5.1.3). Pure.
#include <optional>
#include <string>
#include <string_view>

namespace orvalix::imap {

// UTF-8 text of a name, or nullopt when the name is not well-formed
// modified UTF-7 (bad base64, stray bits, unpaired surrogates, 8-bit bytes).
std::optional<std::string> decode_mutf7(std::string_view name);

// The decoded name, or the name unchanged when it cannot be decoded: a
// server that sends UTF-8 names (or a broken one) still shows something.
std::string decode_mutf7_or_raw(std::string_view name);

// The encoding of UTF-8 text; nullopt when the text is not valid UTF-8 or
// holds a control character (U+0000 to U+001F, U+007F), which
// decode_mutf7 refuses: every name made here decodes back to its text.
std::optional<std::string> encode_mutf7(std::string_view text);

}  // namespace orvalix::imap
