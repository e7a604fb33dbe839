#pragma once
// The body of an asynchronous command after its arguments are read: its
// result as JSON, null for a body with nothing to return. A failure's text
// (net::Failure and every other exception) reaches the page unchanged through
// the dispatcher.
#include <type_traits>
#include <utility>

#include "lib/command_table.hpp"

namespace orvalix::host {

template <class Body>
OrderedJson run(Body&& body) {
  if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
    body();
    return OrderedJson(nullptr);
  } else {
    return OrderedJson(body());
  }
}

}  // namespace orvalix::host
