/*
 * Converts mailbox names between UTF-8 and the modified UTF-7 of IMAP. Both directions pass
 * through UTF-16: a run of non-ASCII characters is written as base64 of its 16-bit units between
 * "&" and "-", while printable ASCII other than "&" stands for itself. Encoder and decoder are
 * strict and return nullopt for input they refuse; decode_mutf7_or_raw softens that by returning
 * the name as it came.
 */
#include "imap/mutf7.hpp"

#include <cstdint>
#include <vector>

namespace orvalix::imap {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int sextet(char c) {
  auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one shifted run (between "&" and "-") into UTF-8.
bool decode_run(std::string_view run, std::string& out) {
  std::uint32_t bits = 0;
  int count = 0;
  std::uint32_t high = 0;  // pending high surrogate
  bool any = false;
  for (char c : run) {
    int v = sextet(c);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 16) {
      count -= 16;
      // For "AOk" the sextets 0, 14 and 36 make 18 bits; the upper 16 are 0x00E9, "é", and two
      // zero bits stay behind. Removing the used bits each time keeps the accumulator within 32
      // bits.
      std::uint32_t unit = (bits >> count) & 0xFFFF;
      bits &= (1u << count) - 1;
      any = true;
      if (high != 0) {
        if (unit < 0xDC00 || unit > 0xDFFF) return false;
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        high = 0;
      } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return false;
      } else if (unit < 0x80) {
        return false;  // ASCII must not be shifted, and controls have no place in a name
      } else {
        append_utf8(out, unit);
      }
    }
  }
  // Padding must be shorter than a sextet and all zero, so "AOkA", with 8 bits left over, is
  // refused. So are an empty result and a high surrogate without its partner.
  return any && high == 0 && count < 6 && bits == 0;
}

}  // namespace

std::optional<std::string> decode_mutf7(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80 || c < 0x20 || c == 0x7F) return std::nullopt;
    if (c != '&') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // "-" is not in the alphabet, so the first one ends the run.
    std::size_t end = name.find('-', i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    if (end == i + 1) {
      out.push_back('&');
    } else if (!decode_run(name.substr(i + 1, end - i - 1), out)) {
      return std::nullopt;
    }
    i = end + 1;
  }
  return out;
}

std::string decode_mutf7_or_raw(std::string_view name) {
  auto decoded = decode_mutf7(name);
  return decoded ? *decoded : std::string(name);
}

std::optional<std::string> encode_mutf7(std::string_view text) {
  // UTF-8 → code points
  std::vector<std::uint32_t> cps;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) return std::nullopt;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes.
    std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) return std::nullopt;
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The minimum rejects overlong forms: C1 81 would decode to 0x41, which is below 0x80.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    // The decoder takes a control, shifted or not, for no name at all.
    if (cp < 0x20 || cp == 0x7F) return std::nullopt;
    cps.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  std::string out;
  std::size_t i = 0;
  while (i < cps.size()) {
    std::uint32_t cp = cps[i];
    if (cp >= 0x20 && cp <= 0x7E) {
      out += cp == '&' ? "&-" : std::string(1, static_cast<char>(cp));
      ++i;
      continue;
    }
    std::vector<std::uint16_t> units;
    // Neighbouring non-ASCII characters share one shifted run, so the bits flow on from one unit
    // to the next.
    while (i < cps.size() && !(cps[i] >= 0x20 && cps[i] <= 0x7E)) {
      std::uint32_t v = cps[i++];
      if (v >= 0x10000) {
        v -= 0x10000;
        units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
        units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
      } else {
        units.push_back(static_cast<std::uint16_t>(v));
      }
    }
    out.push_back('&');
    std::uint32_t bits = 0;
    int count = 0;
    for (std::uint16_t u : units) {
      bits = (bits << 16) | u;
      count += 16;
      while (count >= 6) {
        count -= 6;
        out.push_back(kAlphabet[(bits >> count) & 0x3F]);
      }
      bits &= (1u << count) - 1;
    }
    // Zero bits fill the last sextet. For "é", 0x00E9 gives A and O, and the remaining 1001
    // becomes 100100, which is k: "&AOk-".
    if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
    out.push_back('-');
  }
  return out;
}

}  // namespace orvalix::imap
