#pragma once
// Small loopback helpers for the OAuth tests: a plain HTTP client that plays
// the browser, and a token endpoint that records the one request it receives
// and answers as scripted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "support/loopback_listener.hpp"

namespace orvalix::test {

// Connects to 127.0.0.1:port, retrying while the listener is not up yet.
inline int connect_to(std::uint16_t port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Sends `request` and reads the answer until the listener closes.
inline std::string browse(std::uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0) return "(no connection)";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

inline std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost:17248\r\nUser-Agent: test\r\nAccept: text/html\r\n\r\n";
}

// Answers one request with `response` (or stays silent when it is empty)
// and keeps the request's bytes.
class TokenEndpoint {
 public:
  explicit TokenEndpoint(std::string response) : response_(std::move(response)) {}
  TokenEndpoint(const TokenEndpoint&) = delete;
  TokenEndpoint& operator=(const TokenEndpoint&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/token"; }
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }
  // The request's body (after the blank line).
  std::string body() {
    std::string r = request();
    auto at = r.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : r.substr(at + 4);
  }

 private:
  void serve(int fd) {
    std::string got;
    char buffer[4096];
    for (;;) {
      auto end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto cl = got.find("Content-Length: ");
        std::size_t length = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
        if (got.size() >= end + 4 + length) break;
      }
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      request_ = got;
    }
    if (!response_.empty()) {
      ::send(fd, response_.data(), response_.size(), MSG_NOSIGNAL);
    } else {
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    }
  }

  std::string response_;
  std::mutex mutex_;
  std::string request_;
  // Last: it stops and joins the handler before the members above go.
  LoopbackListener listener_{[this](int fd) { serve(fd); }};
};

inline std::string http_reply(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace orvalix::test
