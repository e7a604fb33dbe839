#pragma once
// A scripted protocol peer on loopback for what a real server will not do:
// silence, malformed and split replies, early closes. One connection, one
// script; everything the client sent is kept for checking the wire.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.hpp"

namespace orvalix::test {

struct Step {
  enum class Kind { Send, ReadUntil, Wait, Hold, Close };
  Kind kind;
  std::string text;  // what Send sends; the end marker ReadUntil reads through
  int ms = 0;
};

inline Step send(std::string text) { return {Step::Kind::Send, std::move(text), 0}; }
// Reads from the client (kept in received()) through the next `marker`.
inline Step read_until(std::string marker) { return {Step::Kind::ReadUntil, std::move(marker), 0}; }
// Reads one line from the client.
inline Step line() { return read_until("\n"); }
inline Step wait_ms(int ms) { return {Step::Kind::Wait, {}, ms}; }
// Says nothing more and reads until the client goes away.
inline Step hold() { return {Step::Kind::Hold, {}, 0}; }
inline Step close_now() { return {Step::Kind::Close, {}, 0}; }

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {}
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  bool accepted() const { return listener_.accepted(); }
  // What the client sent. Once a client was served, waits (a few seconds at
  // most) for the script to finish, so bytes the client wrote just before it
  // returned are not missed.
  std::string received() {
    std::unique_lock lock(mutex_);
    if (accepted()) finished_changed_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; });
    return received_;
  }

 private:
  void serve(int fd) {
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
        case Step::Kind::ReadUntil:
          while (pending.find(step.text) == std::string::npos && (go_on = read_more())) {
          }
          if (auto at = pending.find(step.text); at != std::string::npos) pending.erase(0, at + step.text.size());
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
    std::lock_guard lock(mutex_);
    finished_ = true;
    finished_changed_.notify_all();
  }

  std::vector<Step> script_;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
  std::string received_;
  // Last: it stops and joins the handler before the members above go.
  LoopbackListener listener_{[this](int fd) { serve(fd); }};
};

}  // namespace orvalix::test
