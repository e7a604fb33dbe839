#pragma once
// The records the IMAP commands exchange with the pages. Written records
// carry every key in a fixed order (ordered_json), absent values as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalix::imap {

using OrderedJson = nlohmann::ordered_json;

struct ImapConfig {
  std::string host;
  std::uint16_t port = 0;
  std::string security;  // "tls", "starttls" or "none"; anything else is refused when connecting
  std::string username;
  std::string password;  // or the OAuth access token
  std::string auth_method;  // "oauth2" selects XOAUTH2, anything else LOGIN
  bool accept_invalid_certs = false;

  // An object keyed by the fields (extra keys ignored) or an array of six or
  // seven values in field order. Throws json_read::Error with the reader's
  // texts, the record named "struct ImapConfig".
  static ImapConfig from_json(const nlohmann::json& value);
};

struct ImapFolder {
  std::string path;
  std::string raw_path;
  std::string name;
  std::string delimiter;
  std::optional<std::string> special_use;
  std::uint32_t exists = 0;
  std::uint32_t unseen = 0;
};

struct ImapFolderStatus {
  std::uint32_t uidvalidity = 0;
  std::uint32_t uidnext = 0;
  std::uint32_t exists = 0;
  std::uint32_t unseen = 0;
  std::optional<std::uint64_t> highest_modseq;
};

struct ImapAttachment {
  std::string part_id;
  std::string filename;
  std::string mime_type;
  std::uint32_t size = 0;
  std::optional<std::string> content_id;
  bool is_inline = false;
};

struct ImapMessage {
  std::uint32_t uid = 0;
  std::string folder;
  std::optional<std::string> message_id;
  std::optional<std::string> in_reply_to;
  std::optional<std::string> references;
  std::optional<std::string> from_address;
  std::optional<std::string> from_name;
  std::optional<std::string> to_addresses;
  std::optional<std::string> cc_addresses;
  std::optional<std::string> bcc_addresses;
  std::optional<std::string> reply_to;
  std::optional<std::string> subject;
  std::int64_t date = 0;
  bool is_read = false;
  bool is_starred = false;
  bool is_draft = false;
  std::optional<std::string> body_html;
  std::optional<std::string> body_text;
  std::optional<std::string> snippet;
  std::uint32_t raw_size = 0;
  std::optional<std::string> list_unsubscribe;
  std::optional<std::string> list_unsubscribe_post;
  std::optional<std::string> auth_results;
  std::vector<ImapAttachment> attachments;
};

OrderedJson to_json(const ImapFolder& folder);
OrderedJson to_json(const ImapFolderStatus& status);
OrderedJson to_json(const ImapAttachment& attachment);
OrderedJson to_json(const ImapMessage& message);
OrderedJson to_json(const std::vector<ImapFolder>& folders);

}  // namespace orvalix::imap
