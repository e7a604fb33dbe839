/*
 * Checks the typed JSON readers: as<T> converts a whole value, field<T> and optional_field<T>
 * convert one member of an object, and a mismatch throws Error. A table pairs bad inputs with the
 * exact message, and the other tests read values at the edge of each range and records that define
 * from_json. Readers nest, so a vector of records reports the error of the element that failed.
 */
#include "base/json_read.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace orvalix::json_read {
namespace {

// One JSON text, the read to try on it and the message it must fail with.
struct Case {
  std::string_view json;
  std::function<void(const Json&)> read;
  std::string_view message;
};

// Wraps as<T> in a function of one common type, so rows for different T fit in one table. The
// value is dropped, as just the error matters.
template <class T>
std::function<void(const Json&)> reader() {
  return [](const Json& j) { (void)as<T>(j); };
}

TEST(JsonReadTest, WrongTypesAndRangesAreNamed) {
  // A value of the wrong JSON kind is an "invalid type"; an integer of the right kind outside the
  // range is an "invalid value", as with 4294967296, one past the largest u32. A number written
  // with a fraction or exponent counts as floating point even if it is whole, so 5.0 and 1e3 are
  // refused for integers. An absent required member is "missing", while one that is null has the
  // wrong type.
  const Case cases[] = {
      {R"("abc")", reader<std::uint32_t>(), R"(invalid type: string "abc", expected u32)"},
      {R"("a\"b")", reader<std::uint32_t>(), R"(invalid type: string "a\"b", expected u32)"},
      {"null", reader<std::uint32_t>(), "invalid type: null, expected u32"},
      {"true", reader<std::uint16_t>(), "invalid type: boolean `true`, expected u16"},
      {"1.5", reader<std::uint32_t>(), "invalid type: floating point `1.5`, expected u32"},
      {"5.0", reader<std::uint32_t>(), "invalid type: floating point `5.0`, expected u32"},
      {"1e3", reader<std::int64_t>(), "invalid type: floating point `1000.0`, expected i64"},
      {"[1]", reader<std::uint64_t>(), "invalid type: sequence, expected u64"},
      {"{}", reader<std::uint32_t>(), "invalid type: map, expected u32"},
      {"-1", reader<std::uint32_t>(), "invalid value: integer `-1`, expected u32"},
      {"4294967296", reader<std::uint32_t>(), "invalid value: integer `4294967296`, expected u32"},
      {"65536", reader<std::uint16_t>(), "invalid value: integer `65536`, expected u16"},
      {"-1", reader<std::uint64_t>(), "invalid value: integer `-1`, expected u64"},
      {"9223372036854775808", reader<std::int64_t>(), "invalid value: integer `9223372036854775808`, expected i64"},
      {"5", reader<std::string>(), "invalid type: integer `5`, expected a string"},
      {"false", reader<std::string>(), "invalid type: boolean `false`, expected a string"},
      {R"("true")", reader<bool>(), R"(invalid type: string "true", expected a boolean)"},
      {"0", reader<bool>(), "invalid type: integer `0`, expected a boolean"},
      {R"("1.5")", reader<double>(), R"(invalid type: string "1.5", expected f64)"},
      {R"("x")", reader<std::vector<std::uint32_t>>(), R"(invalid type: string "x", expected a sequence)"},
      {R"([1, "x"])", reader<std::vector<std::uint32_t>>(), R"(invalid type: string "x", expected u32)"},
      {R"([[1], [-2]])", reader<std::vector<std::vector<std::uint32_t>>>(),
       "invalid value: integer `-2`, expected u32"},
      {"{}", [](const Json& j) { (void)field<std::string>(j, "host"); }, "missing field `host`"},
      {R"({"host": null})", [](const Json& j) { (void)field<std::string>(j, "host"); },
       "invalid type: null, expected a string"},
      {R"({"port": "993"})", [](const Json& j) { (void)optional_field<std::uint16_t>(j, "port"); },
       R"(invalid type: string "993", expected u16)"},
      {R"("config")", [](const Json& j) { (void)field<std::string>(j, "host"); },
       R"(invalid type: string "config", expected a map)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    try {
      c.read(Json::parse(c.json));
      // Records a failure without throwing, so the catch below does not see it and the remaining
      // rows still run.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The message is a string_view, so this compares characters and not pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(JsonReadTest, ReadsValuesAtTheirLimits) {
  EXPECT_EQ(as<std::uint32_t>(Json::parse("4294967295")), 4294967295u);
  EXPECT_EQ(as<std::uint16_t>(Json::parse("65535")), 65535);
  // Parsing stores non-negative integers as unsigned, while Json(0) built from an int is stored as
  // signed. The reader has to accept both forms.
  EXPECT_EQ(as<std::uint16_t>(Json(0)), 0);  // a signed-stored zero
  EXPECT_EQ(as<std::int64_t>(Json::parse("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(as<std::uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
  // Integers are accepted where a double is wanted, though not the other way round.
  EXPECT_EQ(as<double>(Json::parse("3")), 3.0);
  EXPECT_EQ(as<std::string>(Json::parse(R"("é")")), "é");
  EXPECT_EQ(as<std::vector<std::string>>(Json::parse(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(as<Json>(Json::parse(R"({"k":[1]})")), Json::parse(R"({"k":[1]})"));
  // Null reads as an empty optional and is not passed on to the u32 reader, which would refuse it.
  EXPECT_EQ(as<std::optional<std::uint32_t>>(Json(nullptr)), std::nullopt);
}

// A record of the kind as<T> can read: it has a static from_json that builds it from a JSON value.
struct Server {
  std::string host;
  std::uint16_t port;
  std::optional<std::string> name;
  static Server from_json(const Json& j) {
    // Braced initialisers are evaluated from left to right, so host is read first, and its error
    // is the one reported when several members are bad.
    return {field<std::string>(j, "host"), field<std::uint16_t>(j, "port"), optional_field<std::string>(j, "name")};
  }
};

TEST(JsonReadTest, RecordsReadTheirFields) {
  // The null name reads as absent, and the member the record does not know is ignored.
  const auto s = as<Server>(Json::parse(R"({"host":"h","port":993,"name":null,"extra":1})"));
  EXPECT_EQ(s.host, "h");
  EXPECT_EQ(s.port, 993);
  EXPECT_EQ(s.name, std::nullopt);
  const auto list = as<std::vector<Server>>(Json::parse(R"([{"host":"a","port":1,"name":"n"}])"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "n");
  // The first record has no name and still reads, so the error must come from the second, which
  // has no host.
  try {
    (void)as<std::vector<Server>>(Json::parse(R"([{"host":"a","port":1}, {"port":2}])"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "missing field `host`");
  }
}

}  // namespace
}  // namespace orvalix::json_read
