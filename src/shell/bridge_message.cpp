#include "shell/bridge_message.hpp"

#include <utility>
#include <vector>

#include "base/json_read.hpp"

namespace orvalix::shell {

namespace {

using base::Json;

// Builds the value as nlohmann's own DOM builder does, but counts the open
// arrays and objects and stops the parser at the first one past the limit,
// so an over-deep text never becomes a value. The parser itself keeps its
// nesting on a heap stack, and so does this builder: neither recurses.
class DepthLimitedBuilder final : public nlohmann::json_sax<Json> {
 public:
  DepthLimitedBuilder(Json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  // Only the binary formats produce these; JSON text never does.
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    member_ = &(*open_.back())[std::move(k)];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    error_position_ = position;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::size_t error_position() const { return error_position_; }

 private:
  // Where the next value goes: the root, the open array's end, or the member
  // whose key was just read. Pointers into open containers stay valid, since
  // a container only grows while it is the innermost one.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (open_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::size_t max_depth_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  bool too_deep_ = false;
  std::size_t error_position_ = 0;
};

constexpr std::string_view kMalformed = "malformed bridge message: ";

// The id, when the envelope has one of a usable kind.
Json usable_id(const Json& envelope) {
  if (!envelope.is_object()) return nullptr;
  const auto it = envelope.find("id");
  if (it == envelope.end()) return nullptr;
  if (it->is_string() || it->is_number_integer()) return *it;
  return nullptr;
}

struct FieldError {
  std::string text;
};

[[noreturn]] void field_error(std::string_view key, std::string_view cause) {
  throw FieldError{std::string(kMalformed) + "field `" + std::string(key) + "`: " + std::string(cause)};
}

// The member, or nullptr when it is missing or null: optional fields may be
// left out either way, as JSON.stringify leaves out undefined ones.
const Json* optional_member(const Json& envelope, std::string_view key) {
  const auto it = envelope.find(key);
  return it == envelope.end() || it->is_null() ? nullptr : &*it;
}

template <class T>
T read_as(const Json& value, std::string_view key) {
  try {
    return json_read::as<T>(value);
  } catch (const json_read::Error& e) {
    field_error(key, e.what());
  }
}

BridgeMessage read_fields(Json& envelope) {
  BridgeMessage message;
  if (const Json* id = optional_member(envelope, "id")) {
    if (!id->is_string() && !id->is_number_integer()) {
      field_error("id", "invalid type: " + json_read::detail::describe(*id) + ", expected an integer or a string");
    }
    message.id = *id;
  }
  const auto cmd = envelope.find("cmd");
  if (cmd == envelope.end()) throw FieldError{std::string(kMalformed) + "missing field `cmd`"};
  message.command = read_as<std::string>(*cmd, "cmd");
  if (const auto args = envelope.find("args"); args != envelope.end() && !args->is_null()) {
    if (!args->is_object()) {
      field_error("args", "invalid type: " + json_read::detail::describe(*args) + ", expected a map");
    }
    // Moved, not copied: arguments may carry a whole file.
    message.args = std::move(*args);
  }
  if (const Json* label = optional_member(envelope, "label")) message.label = read_as<std::string>(*label, "label");
  if (const Json* page = optional_member(envelope, "page")) message.page = read_as<std::uint64_t>(*page, "page");
  if (const Json* origin = optional_member(envelope, "origin")) {
    const auto text = read_as<std::string>(*origin, "origin");
    if (text != "own" && text != "foreign") {
      field_error("origin",
                  "invalid value: " + json_read::detail::describe(*origin) + R"(, expected "own" or "foreign")");
    }
    message.own_origin = text == "own";
  }
  return message;
}

}  // namespace

BridgeMessageResult read_bridge_message(std::string_view text, const BridgeLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return BridgeMessageError{"bridge message too large: " + std::to_string(text.size()) + " bytes, at most " +
                                  std::to_string(limits.max_bytes),
                              nullptr};
  }
  // The parser takes a NUL byte for the end of its input and would read
  // "{...}\0garbage" as the object alone. No JSON text holds a raw NUL (in
  // strings it must be escaped), so one anywhere is a fault at that byte.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return BridgeMessageError{std::string(kMalformed) + "invalid JSON at byte " + std::to_string(nul + 1), nullptr};
  }
  Json envelope;
  DepthLimitedBuilder builder(envelope, limits.max_depth);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    // What was read before the fault is a complete value up to that point;
    // its id, if it came first, still tells the caller which call failed.
    if (builder.too_deep()) {
      return BridgeMessageError{
          "bridge message nested too deeply: more than " + std::to_string(limits.max_depth) + " levels",
          usable_id(envelope)};
    }
    return BridgeMessageError{
        std::string(kMalformed) + "invalid JSON at byte " + std::to_string(builder.error_position()),
        usable_id(envelope)};
  }
  if (!envelope.is_object()) return BridgeMessageError{std::string(kBridgeMessageNotAnObject), nullptr};
  try {
    return read_fields(envelope);
  } catch (const FieldError& e) {
    return BridgeMessageError{e.text, usable_id(envelope)};
  }
}

std::string page_error_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace orvalix::shell
