// libFuzzer driver for parse_message over GMime: any bytes as a fetched
// message. The record must become JSON (every text valid UTF-8, as the
// pages need it), and each attachment's part must be found again by its
// section, as the download of that attachment asks for it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "imap/message.hpp"
#include "imap/types.hpp"

using namespace orvalix::imap;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_message(FetchedMessage{raw, 7, "INBOX"});
  auto* message = std::get_if<ImapMessage>(&parsed);
  if (!message) return 0;
  (void)to_json(*message).dump();
  for (const ImapAttachment& a : message->attachments) {
    if (std::holds_alternative<PartMiss>(decoded_part(raw, a.part_id))) __builtin_trap();
  }
  return 0;
}
