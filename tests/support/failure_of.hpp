#pragma once
// The failure text of a protocol call that is expected to fail.
#include <string>

#include "net/time_limit.hpp"

namespace orvalix::test {

template <class F>
std::string failure_of(F&& body) {
  try {
    body();
  } catch (const net::Failure& failure) {
    return failure.what();
  }
  return "(no failure)";
}

}  // namespace orvalix::test
