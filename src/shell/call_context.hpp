#pragma once
// Who is calling the shell, and the answer types the shell passes back; the
// shell hands each answer to the page on its main thread and drops it when
// the page is gone.
#include <cstdint>
#include <string>

#include "base/outcome.hpp"

namespace orvalix::shell {

using base::Json;
using base::OrderedJson;
using base::Outcome;
using base::Reply;

// The window's label and the page load (a new load of the same window is a
// new page, with its own database handles and pending answers).
struct CallContext {
  std::string label;
  std::uint64_t page_id = 0;
};

}  // namespace orvalix::shell
