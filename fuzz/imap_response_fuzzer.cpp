// libFuzzer driver for the pure IMAP core: the bytes are fed to the framer in
// chunks whose sizes come from the input, and every framed response is
// parsed. Only FrameError and ParseError may come out; anything else (a
// crash, another exception, a sanitizer report) is a finding. Each value the
// parser reads back as a quoted string must survive the writer's quoting.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imap/errors.hpp"
#include "imap/framing.hpp"
#include "imap/response.hpp"
#include "imap/writer.hpp"

using namespace orvalix::imap;

namespace {

void round_trip(const std::string& text) {
  std::string quoted;
  try {
    quoted = quote(text);
  } catch (const ValidationError&) {
    return;  // CR, LF, NUL or 8-bit: refused, as it must be
  }
  auto back = parse_response("* STATUS " + quoted + " (MESSAGES 1)");
  if (std::get<StatusData>(back).mailbox != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Framer framer(FrameLimits{4096, 1 << 16});
  try {
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      framer.feed(bytes.substr(at, chunk));
      while (auto raw = framer.next()) {
        try {
          Response r = parse_response(*raw);
          if (auto* s = std::get_if<StatusResponse>(&r)) (void)completion_cause(*s);
          if (auto* l = std::get_if<ListEntry>(&r)) round_trip(l->mailbox);
        } catch (const ParseError&) {
        }
      }
    }
  } catch (const FrameError&) {
  }
  return 0;
}
