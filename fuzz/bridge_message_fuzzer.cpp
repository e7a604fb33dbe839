// libFuzzer driver for the bridge's envelope reader. Any input must come back
// as a message or an error, never a crash or an exception. The oracle: the
// depth of a text the reader accepts, counted a second way (brackets outside
// strings), decides whether a tight depth cap accepts it too, with the same
// fields; and a message written back as an envelope reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "shell/bridge_message.hpp"

using namespace orvalix::shell;
using orvalix::base::Json;

namespace {

bool same(const BridgeMessage& a, const BridgeMessage& b) {
  return a.command == b.command && a.args == b.args && a.id == b.id && a.label == b.label && a.page == b.page &&
         a.own_origin == b.own_origin;
}

// Deepest nesting of arrays and objects, for a text that is valid JSON.
std::size_t bracket_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::string write_back(const BridgeMessage& m) {
  Json envelope = {{"cmd", m.command}, {"args", m.args}};
  if (!m.id.is_null()) envelope["id"] = m.id;
  if (m.label) envelope["label"] = *m.label;
  if (m.page) envelope["page"] = *m.page;
  if (m.own_origin) envelope["origin"] = *m.own_origin ? "own" : "foreign";
  return envelope.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kTight = 4;
  const auto read = read_bridge_message(text);
  const auto tight = read_bridge_message(text, BridgeLimits{kMaxBridgeMessageBytes, kTight});

  if (const auto* error = std::get_if<BridgeMessageError>(&read); error && error->text.empty()) __builtin_trap();
  const auto* message = std::get_if<BridgeMessage>(&read);
  const auto* tight_message = std::get_if<BridgeMessage>(&tight);
  if (message == nullptr) {
    if (tight_message != nullptr) __builtin_trap();
    return 0;
  }
  const std::size_t depth = bracket_depth(text);
  if (depth > kMaxBridgeMessageDepth) __builtin_trap();
  if (depth <= kTight) {
    if (tight_message == nullptr || !same(*tight_message, *message)) __builtin_trap();
  } else if (tight_message != nullptr ||
             std::get<BridgeMessageError>(tight).text != "bridge message nested too deeply: more than 4 levels") {
    __builtin_trap();
  }

  const auto again = read_bridge_message(write_back(*message));
  const auto* back = std::get_if<BridgeMessage>(&again);
  if (back == nullptr || !same(*back, *message)) __builtin_trap();
  return 0;
}
