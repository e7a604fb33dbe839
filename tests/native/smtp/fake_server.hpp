#pragma once
// A scripted SMTP peer on loopback for what a real server will not do:
// silence, malformed and split replies, early closes. One connection, one
// script; everything the client sent is kept for checking the wire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalix::test {

struct Step {
  enum class Kind { Send, Line, Data, Wait, Hold, Close };
  Kind kind;
  std::string text;
  int ms = 0;
};

inline Step send(std::string text) { return {Step::Kind::Send, std::move(text), 0}; }
// Reads one line from the client (kept in received()).
inline Step line() { return {Step::Kind::Line, {}, 0}; }
// Reads the message data up to its end-of-data line.
inline Step data_end() { return {Step::Kind::Data, {}, 0}; }
inline Step wait_ms(int ms) { return {Step::Kind::Wait, {}, ms}; }
// Says nothing more and reads until the client goes away.
inline Step hold() { return {Step::Kind::Hold, {}, 0}; }
inline Step close_now() { return {Step::Kind::Close, {}, 0}; }

class FakeServer {
 public:
  explicit FakeServer(std::vector<Step> script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const { return port_; }
  bool accepted() const { return accepted_; }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    accepted_ = true;
    std::string pending;
    auto read_more = [&]() -> bool {
      char buffer[4096];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
      pending.append(buffer, static_cast<std::size_t>(n));
      return true;
    };
    for (const Step& step : script_) {
      bool go_on = true;
      switch (step.kind) {
        case Step::Kind::Send:
          ::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL);
          break;
        case Step::Kind::Line:
          while (pending.find('\n') == std::string::npos && (go_on = read_more())) {
          }
          if (auto at = pending.find('\n'); at != std::string::npos) pending.erase(0, at + 1);
          break;
        case Step::Kind::Data:
          while (pending.find("\r\n.\r\n") == std::string::npos && (go_on = read_more())) {
          }
          if (auto at = pending.find("\r\n.\r\n"); at != std::string::npos) pending.erase(0, at + 5);
          break;
        case Step::Kind::Wait:
          std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
          break;
        case Step::Kind::Hold:
          while (read_more()) {
          }
          go_on = false;
          break;
        case Step::Kind::Close:
          go_on = false;
          break;
      }
      if (!go_on) break;
    }
    ::close(fd);
  }

  std::vector<Step> script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> accepted_{false};
  std::mutex mutex_;
  std::string received_;
};

}  // namespace orvalix::test
