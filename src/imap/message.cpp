/*
 * Turns the raw bytes of a mail into the client's message record, and finds a single part again by
 * its IMAP section. The bytes go through GMime into a message tree, which is flattened
 * depth-first; the position in that list is the part index that ties body choice, section map and
 * attachments together. The list borrows its objects from the message, so the message has to stay
 * alive while the list is used. Header values are trimmed, capped and repaired to valid UTF-8
 * before GMime's address, reference or date parsers see them.
 */
#include "mime/gmime.hpp"
#include "imap/message.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <gmime/gmime.h>

#include "base/log.hpp"

namespace orvalix::imap {
namespace {

constexpr std::string_view kLogTarget = "app_lib::imap::client";
constexpr std::size_t kMaxDepth = 64;  // deeper parts are not walked

using mime::ensure_gmime;
using mime::GPtr;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

std::string trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string valid_utf8(std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD, three bytes each, so the result can be longer than the
  // input. The size is passed along, so the view needs no terminator.
  gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(made);
  g_free(made);
  return out;
}

// A header line is the sender's to make as long as it likes; the record keeps
// at most this much of any value (the raw message stays whole), so one
// 50 MiB Subject costs no more than a long one.
constexpr std::size_t kHeaderValueLimit = 64 * 1024;
// What the lists and the reading pane show of a subject or a sender's name.
constexpr std::size_t kShownTextLimit = 1000;  // characters

// `text` cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string_view cut_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so it moves left: the six bytes of "abc€" with limit 4 step from 4 to 3 and leave
  // "abc".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// At most `limit` characters of valid UTF-8 text.
std::string cut_chars(std::string text, std::size_t limit) {
  if (static_cast<std::size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()))) <= limit) return text;
  // Stepping by characters needs valid UTF-8 with at least `limit` of them, which the length test
  // above has made sure of. 1000 euro signs pass whole, with their 3000 bytes.
  const char* end = g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(limit));
  text.resize(static_cast<std::size_t>(end - text.c_str()));
  return text;
}

std::string header_value(const char* raw) {
  std::string_view value = raw ? std::string_view(raw) : std::string_view();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  // Leading blanks went before the cut so that they do not use up the limit; trailing ones go
  // after it, since the cut may expose new ones. The repair runs last and can push the result past
  // the limit.
  return valid_utf8(trim(cut_bytes(value, kHeaderValueLimit)));
}

// The raw value of the last occurrence of a header (names compared in any case).
std::optional<std::string> last_header(GMimeObject* object, std::string_view name) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  const char* found = nullptr;
  // Kept apart from `found`, which may be null for a header that exists: that case returns an
  // empty value, an absent header nullopt.
  bool any = false;
  int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* header_name = g_mime_header_get_name(header);
    if (header_name && iequals(header_name, name)) {
      found = g_mime_header_get_raw_value(header);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return header_value(found);
}

// The raw value of the first occurrence: for trace fields, which each relay
// adds on top, the one the receiving server wrote.
std::optional<std::string> first_header(GMimeObject* object, std::string_view name) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* header_name = g_mime_header_get_name(header);
    if (header_name && iequals(header_name, name)) return header_value(g_mime_header_get_raw_value(header));
  }
  return std::nullopt;
}

std::vector<std::string> message_ids(const std::optional<std::string>& raw) {
  std::vector<std::string> ids;
  if (!raw) return ids;
  GMimeReferences* refs = g_mime_references_parse(nullptr, raw->c_str());
  if (!refs) return ids;
  int n = g_mime_references_length(refs);
  for (int i = 0; i < n; ++i) ids.emplace_back(g_mime_references_get_message_id(refs, i));
  g_mime_references_free(refs);
  return ids;
}

struct Mailbox {
  std::optional<std::string> name;
  std::optional<std::string> address;
};

// Groups are flattened: "Team: a@x, b@x;" adds two mailboxes and drops the group's name. The
// outermost list has depth 0, so members down to depth 4 are taken and lists below that are
// ignored, which bounds the recursion.
void collect(InternetAddressList* list, std::vector<Mailbox>& out, std::size_t depth = 0) {
  if (!list || depth > 4) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out, depth + 1);
      continue;
    }
    Mailbox m;
    const char* name = internet_address_get_name(a);
    if (name && *name) m.name = name;  // GMime cannot tell "" <a@x> from <a@x>
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    if (addr && *addr) m.address = addr;
    out.push_back(std::move(m));
  }
}

std::vector<Mailbox> mailboxes(const std::optional<std::string>& raw) {
  std::vector<Mailbox> out;
  if (!raw) return out;
  GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, raw->c_str()));
  collect(list.get(), out);
  return out;
}

// Ann at a@x followed by a bare b@y gives "Ann <a@x>, b@y"; a name without an address gives "Ann
// <>". A header that yields no mailbox returns nullopt, the same as no header.
std::optional<std::string> format_address_list(const std::optional<std::string>& raw) {
  auto list = mailboxes(raw);
  if (list.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    const Mailbox& m = list[i];
    if (m.name && !m.name->empty()) {
      out += *m.name + " <" + m.address.value_or("") + ">";
    } else {
      out += m.address.value_or("");
    }
  }
  return out;
}

// Writing the data wrapper out undoes base64 or quoted-printable but leaves the charset alone. The
// byte array belongs to the memory stream, so it is copied before the stream is released.
std::string decoded_bytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, stream.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// Unlike decoded_bytes, this writes the object with its headers and leaves transfer encodings in
// place.
std::string object_bytes(GMimeObject* object) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(object, nullptr, stream.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// One part of the flat list, in depth-first order.
struct Part {
  // Borrowed from the GMimeMessage, which must outlive the list.
  GMimeObject* object;
  std::string section;  // leaves only
  bool leaf;
};

// `too_deep` is set when a part lies beyond kMaxDepth and was passed over.
void walk(GMimeObject* object, const std::string& prefix, std::size_t depth, std::vector<Part>& parts,
          bool& too_deep) {
  // The top part has depth 0, so depth 64 is still listed. A part beyond that gets no index, and
  // since the callers share this limit, their indexes agree.
  if (depth > kMaxDepth) {
    too_deep = true;
    return;
  }
  if (GMIME_IS_MULTIPART(object)) {
    // A multipart takes an index although it has no section. For mixed(alternative(plain, html),
    // pdf) the two multiparts are 0 and 1, and the leaves 2, 3 and 4 get sections 1.1, 1.2 and 2.
    parts.push_back({object, {}, false});
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) {
      std::string section = prefix.empty() ? std::to_string(i + 1) : prefix + "." + std::to_string(i + 1);
      walk(g_mime_multipart_get_part(multipart, i), section, depth + 1, parts, too_deep);
    }
    return;
  }
  // Only a top part that is no multipart arrives with an empty prefix; IMAP addresses the body of
  // such a message as section 1.
  parts.push_back({object, prefix.empty() ? "1" : prefix, true});
}

bool is_attachment_disposition(GMimeObject* object) {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
  return d && g_mime_content_disposition_is_attachment(d);
}

bool has_header(GMimeObject* object, const char* name) { return g_mime_object_get_header(object, name) != nullptr; }

// Text and HTML leaves without an attachment disposition or a file name are
// bodies; every other leaf (images, files, nested messages) is an attachment.
enum class Role { Text, Html, Attachment };

Role role_of(GMimeObject* object) {
  if (!GMIME_IS_TEXT_PART(object) || is_attachment_disposition(object)) return Role::Attachment;
  // A name makes even an inline text part a file. GMime looks for it in Content-Disposition and in
  // the name parameter of Content-Type.
  if (g_mime_part_get_filename(GMIME_PART(object)) != nullptr) return Role::Attachment;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (g_mime_content_type_is_type(type, "text", "html")) return Role::Html;
  // No Content-Type header means plain text by the MIME standard. Other text types, such as
  // text/calendar, fall through to attachments.
  if (g_mime_content_type_is_type(type, "text", "plain") || !has_header(object, "Content-Type")) return Role::Text;
  return Role::Attachment;
}

std::string text_of(GMimeObject* object) {
  // GMime decodes the transfer encoding and converts from the part's charset; valid_utf8 mends
  // what is still not UTF-8. The returned buffer is ours to free, and g_free accepts null.
  gchar* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
  std::string out = text ? valid_utf8(text) : std::string();
  g_free(text);
  return out;
}

std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "<br>\n"; break;
      // Dropped so that a CRLF gives one break, made by the newline alone.
      case '\r': break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string html_to_text(std::string_view html) {
  std::string out;
  bool in_tag = false;
  for (std::size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (in_tag) {
      if (c == '>') in_tag = false;
      continue;
    }
    if (c == '<') {
      in_tag = true;
      std::string_view rest = html.substr(i + 1, 3);
      // A line break or a paragraph tag without attributes becomes a newline; other tags leave
      // nothing behind.
      if (iequals(rest.substr(0, 2), "br") || iequals(rest.substr(0, 2), "p>") || iequals(rest.substr(0, 3), "/p>")) {
        out.push_back('\n');
      }
      continue;
    }
    out.push_back(c);
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities{
      {{"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}};
  // Runs after the tags are gone, so an escaped "<" is not taken for a tag. &amp; has to come
  // last: "&amp;lt;" then ends as "&lt;", whereas decoding it first would go on to "<". Each
  // search resumes behind the text just put in.
  for (const auto& [entity, plain] : kEntities) {
    for (std::size_t at = out.find(entity); at != std::string::npos; at = out.find(entity, at + plain.size())) {
      out.replace(at, entity.size(), plain);
    }
  }
  return trim(out);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string attachment_mime_type(GMimeObject* object) {
  if (!has_header(object, "Content-Type")) return "application/octet-stream";
  GMimeContentType* type = g_mime_object_get_content_type(object);
  const char* media = g_mime_content_type_get_media_type(type);
  const char* sub = g_mime_content_type_get_media_subtype(type);
  std::string out = media && *media ? media : "application";
  out += "/";
  out += sub && *sub ? sub : "octet-stream";
  // GMime passes 8-bit bytes of the header through into the type's names.
  return valid_utf8(out);
}

std::string index_list(const std::vector<std::size_t>& indexes) {
  std::string out = "[";
  for (std::size_t i = 0; i < indexes.size(); ++i) out += (i ? ", " : "") + std::to_string(indexes[i]);
  return out + "]";
}

std::string map_text(const std::map<std::size_t, std::string>& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [index, section] : map) {
    out += (first ? "" : ", ") + std::to_string(index) + ": \"" + section + "\"";
    first = false;
  }
  return out + "}";
}

GPtr<GMimeMessage> parse_raw(std::string_view raw) {
  ensure_gmime();
  GPtr<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(raw.data()), raw.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  // An empty holder means the parser built no message; callers test for it. Parser and stream are
  // released on return, while the message lives on its own reference.
  return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

std::vector<Part> flat_parts(GMimeMessage* message, bool& too_deep) {
  std::vector<Part> parts;
  GMimeObject* top = g_mime_message_get_mime_part(message);
  if (top) walk(top, "", 0, parts, too_deep);
  return parts;
}

std::vector<Part> flat_parts(GMimeMessage* message) {
  bool too_deep = false;
  return flat_parts(message, too_deep);
}

}  // namespace

std::string make_snippet(std::string_view body_text) {
  constexpr std::size_t kSnippetChars = 200;
  // Only the start of the body is copied: the text is walked once, without a
  // record per character, however long the body is.
  std::string valid = valid_utf8(body_text);
  std::string out;
  std::size_t taken = 0;
  std::size_t pending_spaces = 0;  // white space not yet known to be inside the text
  bool more = false;
  for (const char* p = valid.c_str(); *p;) {
    const char* next = g_utf8_next_char(p);
    bool white = is_white_space(g_utf8_get_char(p));
    if (white) {
      // White space before the first visible character is skipped. Later runs are held back until
      // more text follows, so trailing white space is neither shown nor answered with dots. Runs
      // are not collapsed: three blanks inside the text stay three spaces.
      if (taken > 0) ++pending_spaces;
    } else {
      // The next character would take position taken + pending_spaces, counted from 0. With 199
      // taken and no space pending it still fits as the 200th; with one space pending it does not.
      if (taken + pending_spaces >= kSnippetChars) {
        more = true;
        break;
      }
      for (; pending_spaces > 0; --pending_spaces, ++taken) {
        if (taken < kSnippetChars) out.push_back(' ');
      }
      out.append(p, next);
      ++taken;
    }
    p = next;
  }
  if (more) {
    // Held-back spaces fill what is left of the limit before the dots: 198 characters and 5
    // pending spaces give 2 spaces, then "...". The limit does not include the dots, so a cut
    // preview has 203 characters.
    std::size_t room = kSnippetChars - std::min(taken, kSnippetChars);
    out.append(std::min(room, pending_spaces), ' ');
    out += "...";
  }
  return out;
}

std::map<std::size_t, std::string> build_imap_section_map(std::string_view raw) {
  std::map<std::size_t, std::string> map;
  auto message = parse_raw(raw);
  if (!message) return map;
  auto parts = flat_parts(message.get());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].leaf) map[i] = parts[i].section;
  }
  return map;
}

std::variant<std::string, PartMiss> decoded_part(std::string_view raw, std::string_view section) {
  auto message = parse_raw(raw);
  if (!message) return PartMiss::Unparsable;
  for (const Part& part : flat_parts(message.get())) {
    // Compared as whole text: "1" does not match "1.1". Asking for the number of a multipart ends
    // as NoSuchSection, since only leaves are considered.
    if (!part.leaf || part.section != section) continue;
    if (GMIME_IS_PART(part.object)) return decoded_bytes(GMIME_PART(part.object));
    if (GMIME_IS_MESSAGE_PART(part.object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part.object));
      return inner ? object_bytes(GMIME_OBJECT(inner)) : std::string();
    }
    return std::string();
  }
  return PartMiss::NoSuchSection;
}

// Headers come first, then bodies, then attachments, since the last are the leaves that the body
// choice left over. Only a failed parse returns the error text; missing headers merely leave their
// fields at the defaults.
std::variant<ImapMessage, std::string> parse_message(const FetchedMessage& in) {
  auto message = parse_raw(in.raw);
  if (!message) return std::string("Failed to parse MIME message");
  GMimeObject* top = GMIME_OBJECT(message.get());

  ImapMessage m;
  m.uid = in.uid;
  m.folder = std::string(in.folder);
  m.is_read = in.is_read;
  m.is_starred = in.is_starred;
  m.is_draft = in.is_draft;
  // Capped, since a plain cast of a size beyond 32 bits would wrap to a small number.
  m.raw_size = static_cast<std::uint32_t>(std::min<std::size_t>(in.raw.size(), UINT32_MAX));

  if (auto ids = message_ids(last_header(top, "Message-ID")); !ids.empty()) m.message_id = ids.back();
  if (auto ids = message_ids(last_header(top, "In-Reply-To")); !ids.empty()) m.in_reply_to = ids.front();
  if (auto ids = message_ids(last_header(top, "References")); !ids.empty()) {
    std::string joined;
    for (const auto& id : ids) joined += (joined.empty() ? "" : " ") + id;
    m.references = joined;
  }
  if (auto subject = last_header(top, "Subject")) {
    // Encoded words are decoded before the cut, so the limit counts shown characters, not their
    // encoded form.
    gchar* decoded = g_mime_utils_header_decode_text(nullptr, subject->c_str());
    m.subject = cut_chars(valid_utf8(decoded ? decoded : ""), kShownTextLimit);
    g_free(decoded);
  }
  if (auto from = mailboxes(last_header(top, "From")); !from.empty()) {
    // Prefers the first sender that has an address; if none has one, the first entry still
    // supplies its name.
    auto first = std::find_if(from.begin(), from.end(), [](const Mailbox& mb) { return mb.address.has_value(); });
    if (first == from.end()) first = from.begin();
    m.from_address = first->address;
    if (first->name) m.from_name = cut_chars(valid_utf8(*first->name), kShownTextLimit);
  }
  m.to_addresses = format_address_list(last_header(top, "To"));
  m.cc_addresses = format_address_list(last_header(top, "Cc"));
  m.bcc_addresses = format_address_list(last_header(top, "Bcc"));
  m.reply_to = format_address_list(last_header(top, "Reply-To"));
  m.date = in.internal_date.value_or(0);
  if (auto date = last_header(top, "Date")) {
    // The sender's Date wins over the server's internal date. When it does not parse, the internal
    // date stays, or 0 when that is missing too.
    if (GDateTime* when = g_mime_utils_header_decode_date(date->c_str())) {
      m.date = g_date_time_to_unix(when);
      g_date_time_unref(when);
    }
  }

  bool too_deep = false;
  auto parts = flat_parts(message.get(), too_deep);
  std::map<std::size_t, std::string> sections;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Same rule as build_imap_section_map, so a part_id stored below can be given to decoded_part
    // with the same raw bytes.
    if (parts[i].leaf) sections[i] = parts[i].section;
  }
  std::optional<std::string> text, html;
  std::vector<std::size_t> attachment_indexes;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].leaf) continue;
    switch (role_of(parts[i].object)) {
      case Role::Text:
        // Only the first text leaf becomes the body, even when it is empty; a later one is listed
        // as an attachment so that it stays reachable. HTML leaves are handled alike.
        if (!text) text = text_of(parts[i].object);
        else attachment_indexes.push_back(i);
        break;
      case Role::Html:
        if (!html) html = text_of(parts[i].object);
        else attachment_indexes.push_back(i);
        break;
      case Role::Attachment: attachment_indexes.push_back(i); break;
    }
  }
  // A body beyond the depth walked would show as nothing: say why instead.
  if (!text && !html && too_deep) text = std::string(kTooDeepBody);
  // Whichever form is missing is made from the other: a message with only HTML gets stripped text,
  // one with only text gets escaped HTML. Both stay unset when there is neither.
  m.body_text = text ? text : html ? std::optional<std::string>(html_to_text(*html)) : std::nullopt;
  m.body_html = html ? html : text ? std::optional<std::string>(escape_html(*text)) : std::nullopt;
  if (m.body_text) m.snippet = make_snippet(*m.body_text);
  m.list_unsubscribe = last_header(top, "List-Unsubscribe");
  m.list_unsubscribe_post = last_header(top, "List-Unsubscribe-Post");
  // Each receiving server adds its verdict on top; the lower ones, the
  // sender's own among them, are anybody's to write.
  m.auth_results = first_header(top, "Authentication-Results");

  log::record(kLogTarget, log::Level::Debug, [&] {
    return "IMAP parse UID " + std::to_string(in.uid) + ": " + std::to_string(parts.size()) + " parts, " +
           std::to_string(attachment_indexes.size()) + " attachment indices " + index_list(attachment_indexes) +
           ", section_map: " + map_text(sections);
  });

  for (std::size_t index : attachment_indexes) {
    auto found = sections.find(index);
    if (found == sections.end()) {
      log::record(kLogTarget, log::Level::Warn, [&] {
        return "IMAP UID " + std::to_string(in.uid) + ": attachment at part index " + std::to_string(index) +
               " not found in section map (map has " + std::to_string(sections.size()) + " entries)";
      });
      continue;
    }
    GMimeObject* object = parts[index].object;
    ImapAttachment a;
    a.part_id = found->second;
    a.mime_type = attachment_mime_type(object);
    std::string content;
    if (GMIME_IS_PART(object)) {
      const char* name = g_mime_part_get_filename(GMIME_PART(object));
      a.filename = name && *name ? valid_utf8(name) : "attachment";
      // Read only to measure it; the content is not kept. Text attachments are measured after
      // conversion to UTF-8, so an é stored as one Latin-1 byte counts as two here, while
      // decoded_part returns the one byte.
      content = GMIME_IS_TEXT_PART(object) ? text_of(object) : decoded_bytes(GMIME_PART(object));
    } else {
      a.filename = "attachment";
      if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner) content = object_bytes(GMIME_OBJECT(inner));
      }
    }
    a.size = static_cast<std::uint32_t>(std::min<std::size_t>(content.size(), UINT32_MAX));
    if (const char* id = g_mime_object_get_content_id(object)) a.content_id = valid_utf8(id);
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
    const char* disposition = d ? g_mime_content_disposition_get_disposition(d) : nullptr;
    a.is_inline = disposition && iequals(disposition, "inline");
    m.attachments.push_back(std::move(a));
  }
  return m;
}

}  // namespace orvalix::imap
