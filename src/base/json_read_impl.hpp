#pragma once
// Template bodies of json_read.hpp; include that header, not this one.
#include <concepts>
#include <limits>
#include <type_traits>

namespace orvalix::json_read {

namespace detail {

// How the reader names a value it did not expect: `string "abc"`,
// `integer `5``, `floating point `1.5``, `boolean `true``, `null`,
// `sequence`, `map`.
std::string describe(const Json& value);

[[noreturn]] void invalid_type(const Json& value, std::string_view expected);
// An integer of the right kind whose value does not fit.
[[noreturn]] void invalid_value(const Json& value, std::string_view expected);
[[noreturn]] void missing_field(std::string_view key);
[[noreturn]] void not_an_object(const Json& value);

// The object's member, or nullptr when it is missing or the value is no object.
const Json* member(const Json& object, std::string_view key);

template <class T>
inline constexpr bool always_false = false;

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
concept Record = requires(const Json& j) {
  { T::from_json(j) } -> std::convertible_to<T>;
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else static_assert(always_false<T>, "unsupported integer type");
}

// Whole JSON numbers only: a number stored with a fraction or exponent is a
// floating-point value and refused, even when its value happens to be whole.
template <class T>
T read_integer(const Json& value) {
  constexpr auto name = integer_name<T>();
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) invalid_value(value, name);
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
        invalid_value(value, name);
      }
    }
    return static_cast<T>(v);
  }
  invalid_type(value, name);
}

}  // namespace detail

template <class T>
T as(const Json& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) detail::invalid_type(value, "a string");
    return value.get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) detail::invalid_type(value, "a boolean");
    return value.get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!value.is_number()) detail::invalid_type(value, "f64");
    return value.get<double>();
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
    return detail::read_integer<T>(value);
  } else if constexpr (detail::is_optional<T>::value) {
    if (value.is_null()) return std::nullopt;
    return as<typename T::value_type>(value);
  } else if constexpr (detail::is_vector<T>::value) {
    if (!value.is_array()) detail::invalid_type(value, "a sequence");
    T out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(as<typename T::value_type>(element));
    return out;
  } else if constexpr (detail::Record<T>) {
    return T::from_json(value);
  } else {
    static_assert(detail::always_false<T>, "json_read::as: unsupported type");
  }
}

template <class T>
T field(const Json& object, std::string_view key) {
  if (!object.is_object()) detail::not_an_object(object);
  const Json* value = detail::member(object, key);
  if (value == nullptr) {
    // An optional member may be left out entirely.
    if constexpr (detail::is_optional<T>::value) return std::nullopt;
    detail::missing_field(key);
  }
  return as<T>(*value);
}

template <class T>
std::optional<T> optional_field(const Json& object, std::string_view key) {
  if (!object.is_object()) detail::not_an_object(object);
  const Json* value = detail::member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return as<T>(*value);
}

}  // namespace orvalix::json_read
