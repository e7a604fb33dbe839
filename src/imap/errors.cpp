#include "imap/errors.hpp"

#include <array>
#include <cstdio>

namespace orvalix::imap {
namespace {

struct KnownCode {
  std::string_view wire;
  std::string_view name;
  bool numeric;  // carries one number, written in parentheses
};

constexpr std::array<KnownCode, 11> kKnownCodes{{
    {"ALERT", "Alert", false},
    {"PARSE", "Parse", false},
    {"READ-ONLY", "ReadOnly", false},
    {"READ-WRITE", "ReadWrite", false},
    {"TRYCREATE", "TryCreate", false},
    {"UIDNOTSTICKY", "UidNotSticky", false},
    {"UIDNEXT", "UidNext", true},
    {"UIDVALIDITY", "UidValidity", true},
    {"UNSEEN", "Unseen", true},
    {"HIGHESTMODSEQ", "HighestModSeq", true},
    {"CAPABILITY", "Capabilities", false},
}};

const KnownCode* known(const ResponseCode& code) {
  for (const auto& k : kKnownCodes) {
    if (code.name != k.wire) continue;
    if (k.numeric) {
      if (code.args.empty() || code.args.find_first_not_of("0123456789") != std::string::npos) return nullptr;
    }
    return &k;
  }
  return nullptr;
}

std::string info_text(const StatusResponse& r) {
  std::string text;
  if (r.code && !known(*r.code)) {
    text = "[" + r.code->name + (r.code->args.empty() ? "" : " " + r.code->args) + "]";
    if (!r.text.empty()) text += " ";
  }
  text += r.text;
  return text.empty() ? "None" : "Some(" + debug_quoted(text) + ")";
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::string code_text(const std::optional<ResponseCode>& code) {
  if (!code) return "None";
  const KnownCode* k = known(*code);
  if (!k) return "None";
  std::string out = "Some(" + std::string(k->name);
  if (k->numeric) out += "(" + code->args + ")";
  return out + ")";
}

std::string completion_cause(const StatusResponse& r) {
  std::string detail = "code: " + code_text(r.code) + ", info: " + info_text(r);
  switch (r.status) {
    case Status::No: return "no response: " + detail;
    case Status::Bad: return "bad response: " + detail;
    case Status::Ok: return "ok: " + detail;  // never asked for; kept total
    case Status::Bye:
    case Status::Preauth:
      return "io: status: " + std::string(status_name(r.status)) + ", code: " + code_text(r.code) +
             ", information: " + info_text(r);
  }
  return detail;
}

void require_ok(const StatusResponse& completion) {
  if (completion.status != Status::Ok) throw Error(completion_cause(completion));
}

}  // namespace orvalix::imap
