/*
 * Writes timestamped log lines to one size-limited file and, if configured, to standard output. A
 * message is first checked against the level for its target, then formatted, then written under a
 * mutex that also guards the file descriptor and the tracked size. When a line would pass the
 * limit, the old file is deleted and a new one begun, so no earlier log is kept. Free functions
 * forward to a process-wide logger and do nothing until one is installed.
 */
#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace orvalix::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

// The time is UTC, whatever the local zone: "[2024-03-05][13:45:31][net][INFO] ready" and a
// newline.
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  const auto name = level_name(level);
  std::string line;
  line.reserve(std::strlen(stamp) + target.size() + name.size() + message.size() + 8);
  line += stamp;
  line += '[';
  line += target;
  line += "][";
  line += name;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

// With a limit of 100 and 90 bytes in the file, a line of 10 still fits and one of 11 rotates. An
// empty file is exempt, so a line longer than the limit is written whole instead of asking for
// rotation again.
bool must_rotate(std::uint64_t current_size, std::uint64_t line_length, std::uint64_t limit) {
  return current_size > 0 && current_size + line_length > limit;
}

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Creates every missing folder of the path with mode 0700; folders that exist
// already keep their mode.
void create_folders(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, and there is nothing to create.
  if (folder.empty()) return;
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat st {};
    // mkdir comes first and the check after it, so a folder another process creates meanwhile is
    // accepted. If the name is taken by something other than a folder, the error reads as ENOTDIR,
    // which tells more than "exists".
    if (err == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    throw std::runtime_error("failed to create log folder " + partial.string() + ": " +
                             errno_text(err == EEXIST ? ENOTDIR : err));
  }
}

int open_append(const std::filesystem::path& file, bool truncate) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  if (truncate) flags |= O_TRUNC;
  return ::open(file.c_str(), flags, 0600);
}

// write may take part of the bytes or be interrupted by a signal; the loop goes on with the rest.
// After a failure some bytes may already be in the file.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

struct Logger::State {
  Config config;
  std::mutex mutex;  // serialises standard output and the file, so lines never interleave
  int fd = -1;
  std::uint64_t size = 0;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Deletes the file and begins a new, empty one. On failure the logger goes
  // on without a file (fd -1) and tries again with the next line.
  void begin_new_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    size = 0;
    ::unlink(config.file.c_str());
    // Truncation covers an unlink that failed: the file then still exists and is emptied instead.
    fd = open_append(config.file, true);
  }
};

// Failures here throw, so a bad path shows at startup, while later ones just cost lines. A file
// already at the limit is replaced at once. State closes the descriptor if a later step throws.
std::shared_ptr<Logger> Logger::open(Config config) {
  auto state = std::make_unique<State>();
  state->config = std::move(config);
  const auto& file = state->config.file;
  create_folders(file.parent_path());
  state->fd = open_append(file, false);
  if (state->fd < 0) {
    throw std::runtime_error("failed to open log file " + file.string() + ": " + errno_text(errno));
  }
  struct stat st {};
  if (::fstat(state->fd, &st) != 0) {
    throw std::runtime_error("failed to open log file " + file.string() + ": " + errno_text(errno));
  }
  state->size = static_cast<std::uint64_t>(st.st_size);
  if (state->size >= state->config.max_file_bytes) {
    state->begin_new_file();
    if (state->fd < 0) {
      throw std::runtime_error("failed to open log file " + file.string() + ": " + errno_text(errno));
    }
  }
  return std::shared_ptr<Logger>(new Logger(std::move(state)));
}

Logger::Logger(std::unique_ptr<State> state) : state_(std::move(state)) {}
Logger::~Logger() = default;

// The first entry whose name equals the target exactly replaces the general level. The
// configuration does not change after open, so it is read without the mutex.
bool Logger::enabled(std::string_view target, Level level) const {
  Level threshold = state_->config.level;
  for (const auto& [name, target_level] : state_->config.target_levels) {
    if (name == target) {
      threshold = target_level;
      break;
    }
  }
  return static_cast<int>(level) <= static_cast<int>(threshold);
}

void Logger::write(std::string_view target, Level level, std::string_view message) {
  if (!enabled(target, level)) return;
  // Formatted before taking the lock to keep the lock short; lines from different threads can
  // therefore land slightly out of time order.
  const std::string line = format_line(std::chrono::system_clock::now(), target, level, message);
  std::lock_guard lock(state_->mutex);
  if (state_->config.to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (state_->fd < 0 || must_rotate(state_->size, line.size(), state_->config.max_file_bytes)) {
    state_->begin_new_file();
  }
  if (state_->fd < 0) return;  // the line is lost; the program goes on
  if (write_all(state_->fd, line)) {
    state_->size += line.size();
  } else {
    // Part of the line may have reached the file; the true size is unknown.
    struct stat st {};
    if (::fstat(state_->fd, &st) == 0) state_->size = static_cast<std::uint64_t>(st.st_size);
  }
}

namespace {

// The process's logger. Readers take a reference-counted copy, so a logger
// replaced by install() lives until its last writer is done with it.
std::atomic<std::shared_ptr<Logger>>& installed() {
  // Built on first use, so logging from another file's static initialisation finds it ready.
  static std::atomic<std::shared_ptr<Logger>> logger;
  return logger;
}

}  // namespace

// Installing a null pointer turns logging off.
void install(std::shared_ptr<Logger> logger) { installed().store(std::move(logger)); }

bool enabled(std::string_view target, Level level) {
  const auto logger = installed().load();
  return logger && logger->enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
  if (const auto logger = installed().load()) logger->write(target, level, message);
}

}  // namespace orvalix::log
