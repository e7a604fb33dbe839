#include "imap/types.hpp"

namespace orvalix::imap {
namespace {

template <class T>
OrderedJson optional(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

}  // namespace

OrderedJson to_json(const ImapFolder& f) {
  OrderedJson j = OrderedJson::object();
  j["path"] = f.path;
  j["raw_path"] = f.raw_path;
  j["name"] = f.name;
  j["delimiter"] = f.delimiter;
  j["special_use"] = optional(f.special_use);
  j["exists"] = f.exists;
  j["unseen"] = f.unseen;
  return j;
}

OrderedJson to_json(const ImapFolderStatus& s) {
  OrderedJson j = OrderedJson::object();
  j["uidvalidity"] = s.uidvalidity;
  j["uidnext"] = s.uidnext;
  j["exists"] = s.exists;
  j["unseen"] = s.unseen;
  j["highest_modseq"] = optional(s.highest_modseq);
  return j;
}

OrderedJson to_json(const ImapAttachment& a) {
  OrderedJson j = OrderedJson::object();
  j["part_id"] = a.part_id;
  j["filename"] = a.filename;
  j["mime_type"] = a.mime_type;
  j["size"] = a.size;
  j["content_id"] = optional(a.content_id);
  j["is_inline"] = a.is_inline;
  return j;
}

OrderedJson to_json(const ImapMessage& m) {
  OrderedJson j = OrderedJson::object();
  j["uid"] = m.uid;
  j["folder"] = m.folder;
  j["message_id"] = optional(m.message_id);
  j["in_reply_to"] = optional(m.in_reply_to);
  j["references"] = optional(m.references);
  j["from_address"] = optional(m.from_address);
  j["from_name"] = optional(m.from_name);
  j["to_addresses"] = optional(m.to_addresses);
  j["cc_addresses"] = optional(m.cc_addresses);
  j["bcc_addresses"] = optional(m.bcc_addresses);
  j["reply_to"] = optional(m.reply_to);
  j["subject"] = optional(m.subject);
  j["date"] = m.date;
  j["is_read"] = m.is_read;
  j["is_starred"] = m.is_starred;
  j["is_draft"] = m.is_draft;
  j["body_html"] = optional(m.body_html);
  j["body_text"] = optional(m.body_text);
  j["snippet"] = optional(m.snippet);
  j["raw_size"] = m.raw_size;
  j["list_unsubscribe"] = optional(m.list_unsubscribe);
  j["list_unsubscribe_post"] = optional(m.list_unsubscribe_post);
  j["auth_results"] = optional(m.auth_results);
  OrderedJson attachments = OrderedJson::array();
  for (const auto& a : m.attachments) attachments.push_back(to_json(a));
  j["attachments"] = std::move(attachments);
  return j;
}

OrderedJson to_json(const std::vector<ImapFolder>& folders) {
  OrderedJson j = OrderedJson::array();
  for (const auto& f : folders) j.push_back(to_json(f));
  return j;
}

}  // namespace orvalix::imap
