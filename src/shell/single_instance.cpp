/*
 * Settles by a lock on one file which process is the first, and carries a later process's
 * arguments to it as one line of JSON over a Unix socket, answered by "ok". While another process
 * holds the lock, acquire alternates between trying the lock and calling forward; the winner binds
 * the socket, and its accept_one is the other end of that exchange. The socket path is bound and
 * removed only while the lock is held, so one instance does not remove the socket of the next.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace orvalix::shell {

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

// Reads errno, so it has to be called before anything else can change it.
std::runtime_error os_error(std::string_view what) {
  return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor to the caller; the destructor then sees -1 and closes nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The terminating NUL has to fit too: with Linux's 108-byte sun_path, a path of 107 bytes passes
  // and one of 108 is refused rather than cut short.
  if (p.size() >= sizeof(addr.sun_path)) throw std::runtime_error("instance socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

void ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // The error is not looked at here, because the lstat below decides whether a usable folder is
  // there.
  std::filesystem::create_directories(folder, ec);
  struct stat st {};
  // lstat does not follow a link in the last place, so a link standing where the folder should be
  // fails the directory test.
  if (::lstat(folder.c_str(), &st) != 0) throw os_error("instance folder " + folder.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw std::runtime_error("instance folder is not ours: " + folder.string());
  ::chmod(folder.c_str(), 0700);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the first newline, waiting at most `timeout_ms` for each chunk.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  std::string data;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
    const auto nl = data.find('\n');
    // Whatever came after the newline in the same chunk is dropped: one connection carries one
    // line each way.
    if (nl != std::string::npos) return data.substr(0, nl);
    if (data.size() > kMaxMessage) return std::nullopt;
  }
}

bool forward(const std::filesystem::path& socket_path, const std::vector<std::string>& args) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  const sockaddr_un addr = socket_address(socket_path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
  // JSON escapes a newline inside an argument, so the one added here is the only one in the
  // message and marks its end.
  if (!write_all(fd.get(), nlohmann::json(args).dump() + "\n")) return false;
  const auto answer = read_line(fd.get(), 5000);
  return answer && *answer == "ok";
}

}  // namespace

std::filesystem::path instance_folder(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder;
  // An unset, empty or relative value falls through to the temporary folder, where the user id in
  // the name keeps users apart.
  if (runtime != nullptr && *runtime == '/') {
    folder = std::filesystem::path(runtime) / identifier;
  } else {
    folder = std::filesystem::temp_directory_path() /
             (std::string(identifier) + "-" + std::to_string(::getuid()));
  }
  ensure_private_folder(folder);
  return folder;
}

SingleInstance SingleInstance::acquire(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  SingleInstance guard;
  guard.socket_path_ = folder / "instance.sock";
  const auto lock_path = folder / "instance.lock";
  // Without O_CLOEXEC a program started from here would inherit the descriptor and keep the lock
  // held after this process ended.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) throw os_error("instance lock " + lock_path.string());

  // The lock decides who is first; the socket may appear a moment after the
  // lock is taken, so a second process retries its connection for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Tried again on each round, so this process becomes the first if the running one ends
    // meanwhile; the kernel drops the lock when its holder dies, even by a crash.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) throw os_error("instance lock");
    if (forward(guard.socket_path_, args)) {
      guard.role_ = Role::Forwarded;
      return guard;
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the running instance does not answer on " + guard.socket_path_.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  ::unlink(guard.socket_path_.c_str());  // left by a process that ended without cleaning up
  // Non-blocking, so that accept_one returns nothing instead of waiting when no connection is
  // pending.
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) throw os_error("instance socket");
  const sockaddr_un addr = socket_address(guard.socket_path_);
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) throw os_error("instance socket bind");
  ::chmod(guard.socket_path_.c_str(), 0600);
  if (::listen(sock.get(), 16) != 0) throw os_error("instance socket listen");
  // The guard takes both descriptors only once every step has succeeded; a throw before this
  // closes them through Fd, which also gives up the lock.
  guard.lock_fd_ = lock.release();
  guard.listen_fd_ = sock.release();
  guard.role_ = Role::First;
  return guard;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  if (this != &other) {
    // Gives up the guard held so far, since its descriptors would be lost once overwritten.
    release();
    role_ = other.role_;
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    listen_fd_ = std::exchange(other.listen_fd_, -1);
    socket_path_ = std::move(other.socket_path_);
  }
  return *this;
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
  // The socket goes before the lock: in the other order a new first process could bind its own
  // socket in between, and the unlink would remove that one. A second call finds -1 and does
  // nothing.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

std::optional<std::vector<std::string>> SingleInstance::accept_one() const {
  if (listen_fd_ < 0) return std::nullopt;
  Fd conn(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
  if (conn.get() < 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies the peer's user id, so the check does not depend on anything the peer
  // sends.
  if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
    return std::nullopt;
  const auto line = read_line(conn.get(), 2000);
  if (!line) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which is not an array and
  // so fails the next test.
  const auto parsed = nlohmann::json::parse(*line, nullptr, false);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::string> args;
  for (const auto& item : parsed) {
    if (!item.is_string()) return std::nullopt;
    args.push_back(item.get<std::string>());
  }
  // Sent only once the whole list has proved well formed; on the earlier returns the connection
  // closes without "ok", and the sender's forward reports failure.
  write_all(conn.get(), "ok\n");
  return args;
}

}  // namespace orvalix::shell
