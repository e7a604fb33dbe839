// libFuzzer driver for the SMTP reply reader and the EHLO parser: the bytes
// arrive in chunks whose size the first byte picks, and each complete reply
// is read as capabilities and as a failure. Only smtp::Error may come out. A
// reply keeps to the reader's limits, and whatever the parser announces as
// a mechanism it must also offer back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "smtp/protocol.hpp"

using namespace orvalix::smtp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = 1 + data[0] % 32;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  ReplyReader reader;
  try {
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      reader.feed(bytes.substr(at, chunk));
      while (auto reply = reader.next()) {
        if (reply->lines.empty() || reply->lines.size() > ReplyReader::kMaxLines) __builtin_trap();
        Capabilities caps = parse_ehlo(*reply);
        for (const auto& m : caps.mechanisms) {
          if (!caps.offers(m)) __builtin_trap();
        }
        (void)choose_mechanism({Mechanism::Xoauth2, Mechanism::Plain, Mechanism::Login}, caps);
        if (!reply->positive()) (void)reply_error(*reply).what();
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
