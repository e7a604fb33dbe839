#pragma once
#include <stdexcept>

namespace orvalix::host {

// A command's failure; what() is the text the page's promise is rejected with.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace orvalix::host
