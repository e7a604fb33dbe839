#pragma once
// The end of a helper program's log, for the failure that says why the
// program did not start.
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvalix::test {

// The last `count` non-blank lines of the file at `path`, each indented by
// two spaces; empty when the file is missing or holds nothing.
inline std::string log_tail(const std::string& path, std::size_t count = 25) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
  }
  std::string out;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    out += (out.empty() ? "  " : "\n  ") + lines[i];
  }
  return out;
}

}  // namespace orvalix::test
