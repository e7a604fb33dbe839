#pragma once
// A real test server run by the start.sh and stop.sh of one folder under
// tests/servers, in a temporary folder of its own that holds its state, its
// logs and, for the servers that speak TLS, the CA that signed its
// certificates (ca.pem).
//
// A test that needs the server fails when it is not running, never skips, so
// a green run means the server was there. failure_report() is that failure's
// text: what did not start and why, from the start script's own output.
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/log_tail.hpp"
#include "support/scoped_env.hpp"

namespace orvalix::test {

class ServerProcess {
 public:
  // `kind` names the folder under tests/servers; `label` the temporary folder
  // (/tmp/orvalix-{label}-XXXXXX).
  ServerProcess(std::string kind, std::string label)
      : ServerProcess(std::string(ORVALIX_SOURCE_DIR) + "/tests/servers/" + kind, "tests/servers/" + kind,
                      std::move(label)) {}
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The scripts of any folder, named in reports as `name`.
  static ServerProcess with_scripts(std::string folder, std::string name, std::string label) {
    return ServerProcess(std::move(folder), std::move(name), std::move(label));
  }

  // Runs "start.sh {folder} {arguments}" (a shell command line) with its
  // stdout and stderr kept in {folder}/start.log. True when it exited with 0;
  // otherwise failure_report() tells why.
  bool start(const std::string& arguments) {
    failure_.clear();
    reported_ = false;
    std::string pattern = "/tmp/orvalix-" + label_ + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      failure_ = "could not make a folder " + pattern + " for " + name_ + ": " + std::strerror(errno);
      return running_ = false;
    }
    dir_ = pattern;
    const std::string log = dir_ + "/start.log";
    const int status =
        std::system((quoted(scripts_ + "/start.sh") + " " + quoted(dir_) + " " + arguments + " >" + quoted(log) + " 2>&1")
                        .c_str());
    running_ = status == 0;
    if (!running_) failure_ = name_ + "/start.sh " + how_it_ended(status) + ", so the server is not running";
    return running_;
  }

  // Stops the server, even one whose start failed halfway, and removes its
  // folder. Does nothing when there is nothing to stop.
  void stop() {
    if (dir_.empty()) return;
    std::system((quoted(scripts_ + "/stop.sh") + " " + quoted(dir_)).c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
    running_ = false;
  }

  bool started() const { return !dir_.empty(); }
  bool running() const { return running_; }
  const std::string& dir() const { return dir_; }

  // Why the server is not running. The first report also carries the end of
  // the start script's output (the scripts end it with the server's own log);
  // later ones point back to it, so a suite's failures do not repeat it.
  std::string failure_report() {
    if (running_) return name_ + " is running";
    if (failure_.empty()) return name_ + "/start.sh was never run";
    if (reported_) return failure_ + " (its output is in the first test that failed for it)";
    reported_ = true;
    const std::string output = log_tail(dir_ + "/start.log");
    if (output.empty()) return failure_ + "; it wrote nothing";
    return failure_ + "; its output ends:\n" + output;
  }

  // The CA that signed the server's certificates. Each server has a CA of its
  // own, so a test trusts it only while it runs (see TrustedCa).
  std::string ca_file() const { return dir_ + "/ca.pem"; }

 private:
  ServerProcess(std::string folder, std::string name, std::string label)
      : scripts_(std::move(folder)), name_(std::move(name)), label_(std::move(label)) {}

  static std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  static std::string how_it_ended(int status) {
    if (status == -1) return std::string("could not be run: ") + std::strerror(errno);
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    // The shell between reports a script killed by signal N as 128 + N.
    if (code > 128) return "exited with status " + std::to_string(code) + " (killed by signal " + std::to_string(code - 128) + ")";
    return "exited with status " + std::to_string(code);
  }

  std::string scripts_;
  std::string name_;
  std::string label_;
  std::string dir_;
  std::string failure_;
  bool running_ = false;
  bool reported_ = false;
};

// The server's CA joins the trust store the way a system CA would, for as
// long as this lives.
struct TrustedCa {
  explicit TrustedCa(const ServerProcess& server) : env("SSL_CERT_FILE", server.ca_file()) {}
  ScopedEnv env;
};

}  // namespace orvalix::test
