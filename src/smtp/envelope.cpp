#include "mime/gmime.hpp"
#include "smtp/envelope.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include <gmime/gmime.h>

#include "net/time_limit.hpp"
#include "smtp/address.hpp"

namespace orvalix::smtp {
namespace {

using net::Failure;

using mime::ensure_gmime;
using mime::GPtr;

// The mailbox's address, or nullopt for an entry that carries only a name.
std::optional<std::string> address_of(InternetAddress* entry) {
  const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry));
  if (addr == nullptr || *addr == '\0') return std::nullopt;
  return std::string(addr);
}

std::optional<std::string> first_address(InternetAddressList* list, int depth = 0) {
  if (list == nullptr || depth > 4) return std::nullopt;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* entry = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(entry)) {
      // A group without any address gives way to the next entry.
      auto found = first_address(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)), depth + 1);
      if (found) return found;
      continue;
    }
    return address_of(entry);  // the first plain entry decides
  }
  return std::nullopt;
}

void collect(InternetAddressList* list, std::vector<std::string>& out, int depth = 0) {
  if (list == nullptr || depth > 4) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* entry = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(entry)) {
      collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)), out, depth + 1);
      continue;
    }
    auto address = address_of(entry);
    if (!address) continue;  // a name without an address reaches no one
    // A recipient who cannot be written is a failure, not a silent drop: the
    // user would believe that person got the message.
    if (auto why = check_address(*address)) throw Failure("Invalid recipient address '" + *address + "': " + *why);
    out.push_back(std::move(*address));
  }
}

}  // namespace

Envelope extract_envelope(std::string_view message) {
  ensure_gmime();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!parsed) throw Failure("Failed to parse email for envelope extraction");

  Envelope envelope;
  auto sender = first_address(g_mime_message_get_from(parsed.get()));
  if (!sender) throw Failure("No From address found in email");
  if (auto why = check_address(*sender)) throw Failure("Invalid From address '" + *sender + "': " + *why);
  envelope.sender = std::move(*sender);

  for (GMimeAddressType type : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC, GMIME_ADDRESS_TYPE_BCC}) {
    collect(g_mime_message_get_addresses(parsed.get(), type), envelope.recipients);
  }
  if (envelope.recipients.empty()) throw Failure("No recipients found in email");
  return envelope;
}

}  // namespace orvalix::smtp
