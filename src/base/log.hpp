#pragma once
// The logging facility: one line per record, "[date][time][target][LEVEL] message",
// UTC, to standard output and to a size-limited file with one generation.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalix::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);  // "ERROR" … "TRACE"

// "[2026-12-31][08:52:58][app_lib::imap::client][INFO] message\n"
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message);

// The file rule: a file that already holds data and would pass the limit with
// this line is deleted and begun anew, so a line longer than the limit is
// still written whole, into a fresh file.
bool must_rotate(std::uint64_t current_size, std::uint64_t line_length, std::uint64_t limit);

struct Config {
  std::filesystem::path file;  // its folder is created with missing parents
  Level level = Level::Info;
  std::vector<std::pair<std::string, Level>> target_levels;  // exact target → level
  std::uint64_t max_file_bytes = 40000;
  bool to_stdout = true;
};

class Logger {
 public:
  // Creates the folder, opens the file for appending; a file already at or
  // past the limit is replaced by an empty one. Throws std::runtime_error.
  static std::shared_ptr<Logger> open(Config config);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool enabled(std::string_view target, Level level) const;
  // Thread-safe; lines never interleave. A line that cannot be written is lost.
  void write(std::string_view target, Level level, std::string_view message);

  struct State;
 private:
  explicit Logger(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The process's logger, installed by the host's set-up step; modules below the
// host log through these. Without a logger, records are dropped.
void install(std::shared_ptr<Logger> logger);
bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);

// Formats the message only when the record would be written.
template <class MakeMessage>
void record(std::string_view target, Level level, MakeMessage&& make_message) {
  if (enabled(target, level)) write(target, level, make_message());
}

}  // namespace orvalix::log
