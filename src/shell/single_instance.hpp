#pragma once
// Single-instance guard: the first process holds an exclusive lock for its
// whole life and listens on a per-user Unix socket; a later process fails to
// take the lock, hands its whole argument list over the socket and ends.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::shell {

// "$XDG_RUNTIME_DIR/<identifier>" (created 0700), or a 0700 folder of ours
// under the temporary folder when there is no runtime folder.
std::filesystem::path instance_folder(std::string_view identifier);

class SingleInstance {
 public:
  enum class Role { First, Forwarded };

  // Takes the guard, or forwards `args` to the running process. Throws
  // std::runtime_error when neither is possible.
  static SingleInstance acquire(const std::filesystem::path& folder, const std::vector<std::string>& args);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  Role role() const { return role_; }
  // Listening socket of the first process (for the event loop's watch), -1 otherwise.
  int listen_fd() const { return listen_fd_; }

  // Accepts one pending connection and reads its argument list. Connections
  // from another user, or that send no well-formed list, yield nothing.
  std::optional<std::vector<std::string>> accept_one() const;

  // Gives the guard up (before a restart starts the new process).
  void release();

 private:
  SingleInstance() = default;
  Role role_ = Role::First;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

}  // namespace orvalix::shell
