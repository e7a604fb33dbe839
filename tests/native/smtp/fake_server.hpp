#pragma once
// The scripted peer with the steps only SMTP needs: reading the message data
// through its end-of-data line, and a reply trickled byte by byte.
#include <string>
#include <vector>

#include "support/scripted_server.hpp"

namespace orvalix::test {

inline Step data_end() { return read_until("\r\n.\r\n"); }

// `text` one byte at a time, each after `gap_ms`: a peer that keeps a reply
// coming without ever finishing it in time.
inline std::vector<Step> trickle(const std::string& text, int gap_ms) {
  std::vector<Step> steps;
  for (char c : text) {
    steps.push_back(wait_ms(gap_ms));
    steps.push_back(send(std::string(1, c)));
  }
  return steps;
}

}  // namespace orvalix::test
