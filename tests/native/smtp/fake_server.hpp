#pragma once
// The scripted peer with the one step only SMTP needs: reading the message
// data through its end-of-data line.
#include "support/scripted_server.hpp"

namespace orvalix::test {

inline Step data_end() { return read_until("\r\n.\r\n"); }

}  // namespace orvalix::test
