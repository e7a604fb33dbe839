#pragma once
// The IMAP commands' blocking entry points run their bodies the way every
// protocol module does.
#include "net/blocking.hpp"

namespace orvalix::imap {

using net::run_on_own_loop;

}  // namespace orvalix::imap
