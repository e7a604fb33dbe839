#pragma once
// One answer to one call: a JSON value or one error text. Shared by the shell,
// which hands answers to pages, and the command layers, which produce them.
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvalix::base {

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

// Called exactly once, from any thread.
using Reply = std::function<void(Outcome)>;

}  // namespace orvalix::base
