/*
 * Feeds texts to read_bridge_message and compares the outcome, a variant holding either a
 * BridgeMessage or a BridgeMessageError. One table lists texts that must be refused, with the
 * exact error text and the id to answer with; the other lists texts that must be read, with the
 * expected message. Both loops pass the row's own limits, so low caps can be tried on short
 * inputs. The remaining tests compare arguments with nlohmann's parser, check how page_error_text
 * writes NUL bytes, and show that an oversized text is refused without being touched.
 */
#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

namespace orvalix::shell {
namespace {

using base::Json;

// Zero times gives an empty string. The reserve up front keeps the 200,000-fold repeats below to a
// single allocation.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// An envelope whose arrays and objects nest `depth` levels in all: the
// envelope, its args, and arrays inside, after any members in `before`.
std::string nested(std::size_t depth, std::string_view before = "") {
  // The envelope and args use up two levels, so depth - 2 arrays remain: nested(3) gives
  // {"cmd":"nosuch","args":{"x":[]}}. Depth must be at least 3: at 2 the member x has no value,
  // and below that the unsigned subtraction wraps. A non-empty `before` has to end with a comma,
  // as "cmd" follows it directly.
  return "{" + std::string(before) + R"("cmd":"nosuch","args":{"x":)" + repeat("[", depth - 2) +
         repeat("]", depth - 2) + "}}";
}

// One text that must be refused. Rows that leave out the last two members expect an answer with a
// null id and run under the default limits.
struct Refusal {
  std::string_view name;
  std::string text;
  std::string_view error;
  Json id = nullptr;  // the id the answer must carry
  // Given as the size cap in bytes, then the depth cap, so {21, kMaxBridgeMessageDepth} lowers
  // only the size.
  BridgeLimits limits = {};
};

TEST(BridgeMessageTest, RefusesWithTheErrorText) {
  // Byte positions in the errors count from 1, and a text that ends too soon is reported one past
  // its end: the "cut short" row has 17 bytes and fails at byte 18. An id is carried only if it
  // was read before the failure, so of two too-deep texts the one that starts with id 7 is
  // answered with 7 and the one that ends with it is answered with null. The rows with a NUL build
  // their string from an explicit length, because a bare literal would stop at the NUL.
  const Refusal cases[] = {
      // Size: checked before parsing, the limit itself allowed.
      {"one byte over the size cap", R"({"cmd":"x","args":{}} )",
       "bridge message too large: 22 bytes, at most 21", nullptr, {21, kMaxBridgeMessageDepth}},
      // Depth: the envelope is the first level.
      {"one level over the depth cap", nested(kMaxBridgeMessageDepth + 1),
       "bridge message nested too deeply: more than 128 levels"},
      {"200,000 levels", nested(200'000), "bridge message nested too deeply: more than 128 levels"},
      {"200,000 levels of objects", R"({"cmd":"x","args":)" + repeat(R"({"a":)", 200'000) + "1" +
                                        repeat("}", 200'000) + "}",
       "bridge message nested too deeply: more than 128 levels"},
      {"too deep, the id read first", nested(200'000, R"("id":7,)"),
       "bridge message nested too deeply: more than 128 levels", 7},
      {"too deep before the id", R"({"cmd":"x","args":)" + repeat("[", 300) + repeat("]", 300) + R"(,"id":7})",
       "bridge message nested too deeply: more than 128 levels"},
      {"a smaller depth cap", R"({"cmd":"x","args":{"a":[]}})",
       "bridge message nested too deeply: more than 2 levels", nullptr, {kMaxBridgeMessageBytes, 2}},
      // Not JSON, or more than one JSON value.
      {"empty", "", "malformed bridge message: invalid JSON at byte 1"},
      {"not JSON", "cmd=x", "malformed bridge message: invalid JSON at byte 1"},
      {"cut short", R"({"id":4,"cmd":"x")", "malformed bridge message: invalid JSON at byte 18", 4},
      {"trailing garbage", R"({"id":3,"cmd":"x"} x)", "malformed bridge message: invalid JSON at byte 20", 3},
      {"two envelopes", R"({"id":3,"cmd":"x"}{"id":4,"cmd":"y"})",
       "malformed bridge message: invalid JSON at byte 19", 3},
      {"ill-formed UTF-8", "{\"id\":\"a\",\"cmd\":\"\xff\"}", "malformed bridge message: invalid JSON at byte 18",
       "a"},
      // The library's parser takes a NUL byte for the end of its input.
      {"a NUL after the envelope", std::string("{\"cmd\":\"x\"}\0{\"cmd\":\"y\"}", 24),
       "malformed bridge message: invalid JSON at byte 12"},
      {"a NUL in a string", std::string("{\"id\":1,\"cmd\":\"x\0\"}", 20),
       "malformed bridge message: invalid JSON at byte 17"},
      // Not an object.
      {"an array", R"([{"cmd":"x"}])", "malformed bridge message: not a JSON object"},
      {"a string", R"("{\"cmd\":\"x\"}")", "malformed bridge message: not a JSON object"},
      {"null", "null", "malformed bridge message: not a JSON object"},
      // Each field with a wrong type. An answer carries the id only when the
      // id itself is usable.
      {"no cmd", R"({"id":1,"args":{}})", "malformed bridge message: missing field `cmd`", 1},
      {"cmd a number", R"({"id":2,"cmd":123})",
       "malformed bridge message: field `cmd`: invalid type: integer `123`, expected a string", 2},
      {"cmd null", R"({"id":2,"cmd":null})",
       "malformed bridge message: field `cmd`: invalid type: null, expected a string", 2},
      {"args an array", R"({"id":"a","cmd":"x","args":[1]})",
       "malformed bridge message: field `args`: invalid type: sequence, expected a map", "a"},
      {"args a string", R"({"cmd":"x","args":"{}"})",
       R"(malformed bridge message: field `args`: invalid type: string "{}", expected a map)"},
      {"label a number", R"({"id":2,"cmd":"x","label":5})",
       "malformed bridge message: field `label`: invalid type: integer `5`, expected a string", 2},
      {"page a string", R"({"id":2,"cmd":"x","page":"x"})",
       R"(malformed bridge message: field `page`: invalid type: string "x", expected u64)", 2},
      {"page negative", R"({"id":2,"cmd":"x","page":-1})",
       "malformed bridge message: field `page`: invalid value: integer `-1`, expected u64", 2},
      {"page a fraction", R"({"id":2,"cmd":"x","page":1.5})",
       "malformed bridge message: field `page`: invalid type: floating point `1.5`, expected u64", 2},
      {"origin unknown", R"({"id":2,"cmd":"x","origin":"mine"})",
       R"(malformed bridge message: field `origin`: invalid value: string "mine", expected "own" or "foreign")", 2},
      {"origin a boolean", R"({"id":2,"cmd":"x","origin":true})",
       "malformed bridge message: field `origin`: invalid type: boolean `true`, expected a string", 2},
      {"id a fraction", R"({"id":1.5,"cmd":"x"})",
       "malformed bridge message: field `id`: invalid type: floating point `1.5`, expected an integer or a string"},
      {"id a boolean", R"({"id":true,"cmd":"x"})",
       "malformed bridge message: field `id`: invalid type: boolean `true`, expected an integer or a string"},
      {"id an object", R"({"id":{"n":1},"cmd":"x"})",
       "malformed bridge message: field `id`: invalid type: map, expected an integer or a string"},
      {"id wrong, cmd wrong too", R"({"id":[1],"cmd":5})",
       "malformed bridge message: field `id`: invalid type: sequence, expected an integer or a string"},
  };
  // A failed ASSERT leaves the whole test, so later rows do not run; a failed EXPECT lets the loop
  // go on. The trace adds the row's name to either message.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto result = read_bridge_message(c.text, c.limits);
    // get_if yields a null pointer when the variant holds a message, which the next line turns
    // into a readable failure instead of an exception from std::get.
    const auto* error = std::get_if<BridgeMessageError>(&result);
    ASSERT_NE(error, nullptr) << "read without error";
    EXPECT_EQ(error->text, c.error);
    // Compared as JSON values, so the number 7 and the string "7" would differ, and null stands
    // for no usable id.
    EXPECT_EQ(error->id, c.id);
  }
}

// One text that must be read, with the message it must give.
struct Reading {
  std::string_view name;
  std::string text;
  // Filled by position: command, args, id, label, page, own_origin. A row that names just the
  // command, such as {"x"}, compares the other members with the defaults of BridgeMessage, so
  // absent and null fields must both leave those defaults in place.
  BridgeMessage expected;
  BridgeLimits limits = {};
};

TEST(BridgeMessageTest, ReadsEnvelopes) {
  // The row at the depth cap nests 128 levels, the envelope, args and 126 arrays, and is accepted,
  // while one more level is refused in the table above. The row with brackets in a string has
  // 2,000 opening ones, then an escaped quote, then closing ones: a depth count that ignored
  // strings would pass the cap, and one that ended the string at the escaped quote would misread
  // the rest.
  const Reading cases[] = {
      {"a page's call", R"({"cmd":"app:name","args":{"a":1}})", {"app:name", {{"a", 1}}}},
      {"no args", R"({"cmd":"app:name"})", {"app:name"}},
      {"null args and caller fields", R"({"cmd":"x","args":null,"id":null,"label":null,"page":null,"origin":null})",
       {"x"}},
      {"a test host line",
       R"({"id":12,"cmd":"sql:execute","args":{"db":"sqlite:a.db"},"label":"popout-1","origin":"foreign","page":3})",
       {"sql:execute", {{"db", "sqlite:a.db"}}, 12, "popout-1", 3, false}},
      {"own origin, a string id", R"({"id":"r-1","cmd":"x","origin":"own"})",
       {"x", Json::object(), "r-1", {}, {}, true}},
      {"a negative id", R"({"id":-4,"cmd":"x"})", {"x", Json::object(), -4}},
      {"members of other names", R"({"cmd":"x","callback":[1,2],"v":{"w":null}})", {"x"}},
      // Known leniency, as JSON.parse: of two members with one name the last counts.
      {"a repeated member", R"({"cmd":"first","cmd":"second"})", {"second"}},
      {"white space around", " \t\n{\"cmd\":\"x\"}\r\n ", {"x"}},
      {"at the depth cap", nested(kMaxBridgeMessageDepth),
       {"nosuch",
        {{"x", Json::parse(repeat("[", kMaxBridgeMessageDepth - 2) + repeat("]", kMaxBridgeMessageDepth - 2))}}}},
      // Brackets inside strings are text, not nesting.
      {"brackets in a string", R"({"cmd":"x","args":{"s":")" + repeat("[{", 1000) + "\\\"" + repeat("]", 10) + "\"}}",
       {"x", {{"s", repeat("[{", 1000) + "\"" + repeat("]", 10)}}}},
      {"at the size cap", R"({"cmd":"x","args":{}})", {"x"}, {21, kMaxBridgeMessageDepth}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto result = read_bridge_message(c.text, c.limits);
    // FAIL returns from the test, so the std::get below runs only when a message is present.
    if (const auto* error = std::get_if<BridgeMessageError>(&result)) FAIL() << error->text;
    const auto& m = std::get<BridgeMessage>(result);
    EXPECT_EQ(m.command, c.expected.command);
    EXPECT_EQ(m.args, c.expected.args);
    EXPECT_EQ(m.id, c.expected.id);
    EXPECT_EQ(m.label, c.expected.label);
    EXPECT_EQ(m.page, c.expected.page);
    EXPECT_EQ(m.own_origin, c.expected.own_origin);
  }
}

// The builder places every value where nlohmann's own parser would: arrays
// of objects of arrays, members after closed containers, every kind of number.
TEST(BridgeMessageTest, ArgumentsEqualWhatTheLibraryParses) {
  const std::string args = R"({
    "rows": [[1, -2, 18446744073709551615, 2.5e-3], [], [{"a": [true, false, null]}, {"b": {}}], "\u00e9\ud83d\ude00"],
    "after": {"c": [[[]], [[1]]], "d": "x"},
    "empty": {}, "last": -9223372036854775808
  })";
  // The same text is spliced into an envelope here and parsed alone below, so both sides start
  // from identical bytes.
  const auto result = read_bridge_message(R"({"cmd":"x","args":)" + args + "}");
  ASSERT_TRUE(std::holds_alternative<BridgeMessage>(result)) << std::get<BridgeMessageError>(result).text;
  EXPECT_EQ(std::get<BridgeMessage>(result).args, Json::parse(args));
}

TEST(BridgeMessageTest, ErrorTextsKeepWhatFollowsANul) {
  // The length 33 is 16 bytes before the NUL, the NUL itself and 16 after it. Each NUL comes out
  // as two visible characters, a backslash and a zero, so the text after it is not cut off where a
  // C string would end.
  EXPECT_EQ(page_error_text(std::string("TCP connect to a\0evil.test failed", 33)),
            "TCP connect to a\\0evil.test failed");
  // Other control characters pass through unchanged.
  EXPECT_EQ(page_error_text("line one\r\nline two\t"), "line one\r\nline two\t");
  EXPECT_EQ(page_error_text(std::string(2, '\0')), "\\0\\0");
}

// The cap in force by default, on texts whose pages are never touched:
// refused from their size alone, never parsed. The largest real call (a
// 64 MiB message and its attachments, both as base64) fits under it.
TEST(BridgeMessageTest, DefaultSizeCapRefusesBeforeReading) {
  // Base64 turns each started group of 3 bytes into 4 characters. One 64 MiB item becomes
  // 89,478,488 characters and two become 178,956,976, against a cap of 201,326,592. The check
  // below also asks for more than 1 MiB of room for the rest of the call.
  const std::size_t largest_call = 2 * ((std::size_t{64} << 20) + 2) / 3 * 4;
  EXPECT_GT(kMaxBridgeMessageBytes, largest_call + (std::size_t{1} << 20));
  struct Case {
    std::size_t size;
    std::string text;
  } cases[] = {
      {kMaxBridgeMessageBytes + 1, "bridge message too large: 201326593 bytes, at most 201326592"},
      {300'000'000, "bridge message too large: 300000000 bytes, at most 201326592"},
  };
  for (const auto& c : cases) {
    // PROT_NONE makes a read of these pages fault, so the process would crash if the reader looked
    // at a single byte before checking the size. No memory is reserved for them either.
    void* pages = mmap(nullptr, c.size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // Unmaps at the end of each round, also when an ASSERT below returns early. It is declared
    // after the MAP_FAILED check, so it never holds a failed mapping.
    struct Unmap {
      void* at;
      std::size_t size;
      ~Unmap() { munmap(at, size); }
    } unmap{pages, c.size};
    const auto result = read_bridge_message(std::string_view(static_cast<const char*>(pages), c.size));
    ASSERT_TRUE(std::holds_alternative<BridgeMessageError>(result));
    EXPECT_EQ(std::get<BridgeMessageError>(result).text, c.text);
  }
}

}  // namespace
}  // namespace orvalix::shell
