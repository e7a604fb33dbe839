/*
 * Supplies the untemplated half of strict JSON reading: looking up members and wording the errors.
 * The throwing helpers build their text from a short description of the offending value and raise
 * it as Error, so the readers that call them need no return path after a mismatch.
 */
#include "base/json_read.hpp"

namespace orvalix::json_read::detail {

namespace {

// nlohmann's shortest round-trip text keeps a visible fraction ("5.0", not
// "5"), so a whole number sent as a float is recognisable in the message.
std::string float_text(double v) { return Json(v).dump(); }

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    // Dumping adds the quotes and escapes; the replace handler keeps invalid UTF-8 from throwing a
    // different exception while the message is built.
    case Json::value_t::string: return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded value";
  }
  return "unknown value";
}

void invalid_type(const Json& value, std::string_view expected) {
  throw Error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

// For example, 70000 read as a u16 gives "invalid value: integer `70000`, expected u16".
void invalid_value(const Json& value, std::string_view expected) {
  throw Error("invalid value: " + describe(value) + ", expected " + std::string(expected));
}

void missing_field(std::string_view key) {
  throw Error("missing field `" + std::string(key) + "`");
}

void not_an_object(const Json& value) { invalid_type(value, "a map"); }

// A member holding JSON null yields a valid pointer, not nullptr. The pointer refers into `object`
// and must not outlive it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace orvalix::json_read::detail
