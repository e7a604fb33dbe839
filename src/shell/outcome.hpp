#pragma once
// One answer to one page call: a JSON value or one error text.
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvalix::shell {

using Json = nlohmann::json;
// Answers keep the key order they were built with: records whose JSON key
// order is part of their form (the IMAP records) travel as ordered JSON.
using OrderedJson = nlohmann::ordered_json;

struct Outcome {
  bool ok = true;
  OrderedJson value;
  std::string error;

  static Outcome success(OrderedJson v) { return {true, std::move(v), {}}; }
  static Outcome failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Called exactly once, from any thread; the shell hands the answer to the
// page on its main thread and drops it when the page is gone.
using Reply = std::function<void(Outcome)>;

// Who is calling: the window's label and the page load (a new load of the same
// window is a new page, with its own database handles and pending answers).
struct CallContext {
  std::string label;
  std::uint64_t page_id = 0;
};

}  // namespace orvalix::shell
