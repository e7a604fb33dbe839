#pragma once
// A real test server run by the start.sh and stop.sh of one folder under
// tests/servers, in a temporary folder of its own that holds its state, its
// logs and, for the servers that speak TLS, the CA that signed its
// certificates (ca.pem).
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "support/scoped_env.hpp"

namespace orvalix::test {

class ServerProcess {
 public:
  // `kind` names the folder under tests/servers; `label` the temporary folder
  // (/tmp/orvalix-{label}-XXXXXX).
  ServerProcess(std::string kind, std::string label)
      : scripts_(std::string(ORVALIX_SOURCE_DIR) + "/tests/servers/" + kind + "/"), label_(std::move(label)) {}
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Runs "start.sh {folder} {arguments}" (a shell command line, so it may end
  // in a redirection); running() tells whether it reported success.
  bool start(const std::string& arguments) {
    std::string pattern = "/tmp/orvalix-" + label_ + "-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    if (!made) return running_ = false;
    dir_ = made;
    running_ = std::system((scripts_ + "start.sh " + dir_ + " " + arguments).c_str()) == 0;
    return running_;
  }

  // Stops the server, even one whose start failed halfway, and removes its
  // folder. Does nothing when there is nothing to stop.
  void stop() {
    if (dir_.empty()) return;
    std::system((scripts_ + "stop.sh " + dir_).c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
    running_ = false;
  }

  bool started() const { return !dir_.empty(); }
  bool running() const { return running_; }
  const std::string& dir() const { return dir_; }

  // The CA that signed the server's certificates. Each server has a CA of its
  // own, so a test trusts it only while it runs (see TrustedCa).
  std::string ca_file() const { return dir_ + "/ca.pem"; }

 private:
  std::string scripts_;
  std::string label_;
  std::string dir_;
  bool running_ = false;
};

// The server's CA joins the trust store the way a system CA would, for as
// long as this lives.
struct TrustedCa {
  explicit TrustedCa(const ServerProcess& server) : env("SSL_CERT_FILE", server.ca_file()) {}
  ScopedEnv env;
};

}  // namespace orvalix::test
