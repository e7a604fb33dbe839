/*
 * Starts the program with the user's session by writing or removing a desktop entry in the
 * autostart folder. The entry's file is the only state: enabling writes it, disabling deletes it,
 * and the query reads it again each time, so changes made by other programs are seen. The free
 * functions turn names and arguments into entry text and judge such text without touching the
 * disk. The registered commands share one constant AutostartEntry.
 */
#include "shell/facilities/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace orvalix::shell {

namespace fs = std::filesystem;

// Covers backslash, newline, tab and carriage return. A raw newline in a name would otherwise end
// the line and start a new key in the entry.
std::string desktop_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Applies two layers, and their order matters: first the quoting of the Exec key, then the string
// escapes over the result. A "$" becomes "\$" and ends up as "\\$".
std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single percent sign starts a field code in Exec, so a literal one is doubled: "50%" is
    // written "50%%".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string escapes are undone before the quoting is read, so a literal
  // backslash ends up as four.
  return desktop_string_value(quoted);
}

std::string autostart_entry_text(std::string_view name, const fs::path& executable,
                                 const std::vector<std::string>& arguments) {
  std::string exec = desktop_exec_argument(executable.string());
  for (const auto& a : arguments) exec += ' ' + desktop_exec_argument(a);
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + desktop_string_value(name) + "\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\n";
  text += "NoDisplay=true\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// An entry is active unless its main group says otherwise, so a text without either key, even an
// empty one, counts as active. The first key that switches it off decides.
bool autostart_entry_active(std::string_view text) {
  bool in_main_group = false;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys in other groups, such as those of desktop actions, must not decide whether the entry
      // starts.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      const auto b = s.find_first_not_of(" \t");
      const auto e = s.find_last_not_of(" \t");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    // In a desktop entry, Hidden=true means the same as if the file were deleted.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

namespace {

fs::path config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored, and the folder below HOME is used instead.
  if (xdg != nullptr && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') throw std::runtime_error("cannot find the configuration folder: HOME is not set");
  return fs::path(home) / ".config";
}

// The error number is handed in, so a caller can save it before cleaning up with calls that may
// change errno.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(err));
}

// Missing folders are made private to the user.
void make_folders(const fs::path& folder) {
  if (folder.empty() || fs::is_directory(folder)) return;
  // Parents come first, since mkdir makes one level only. The recursion ends at the nearest folder
  // that exists, or at an empty path.
  make_folders(folder.parent_path());
  // EEXIST is accepted because another process may have made the folder since the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create the folder", folder, errno);
}

fs::path own_executable() {
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) throw std::runtime_error("cannot find the program's executable: " + ec.message());
  // After an update replaced the file, the link names the old one as deleted;
  // the new file at the same path is what must start.
  constexpr std::string_view kDeleted = " (deleted)";
  // "/usr/bin/app (deleted)" becomes "/usr/bin/app". A name made up of the suffix alone is left as
  // it is.
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return exe;
}

}  // namespace

AutostartEntry::AutostartEntry(std::string identifier, std::string name, fs::path executable,
                               std::vector<std::string> arguments)
    : identifier_(std::move(identifier)),
      name_(std::move(name)),
      executable_(std::move(executable)),
      arguments_(std::move(arguments)) {}

// Worked out on each call, so it follows the environment variables of that moment. It throws when
// neither variable gives a folder.
fs::path AutostartEntry::file() const { return config_home() / "autostart" / (identifier_ + ".desktop"); }

bool AutostartEntry::is_enabled() const {
  const fs::path path = file();
  std::ifstream in(path, std::ios::binary);
  // A missing file means disabled, and so does one that cannot be opened.
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return autostart_entry_active(text.str());
}

void AutostartEntry::enable() const {
  const fs::path path = file();
  make_folders(path.parent_path());
  const std::string text = autostart_entry_text(name_, executable_, arguments_);
  // Written beside the entry and renamed over it, so a session starting at
  // that moment never reads half an entry.
  fs::path temp = path;
  // The temporary file lies in the same folder, because rename replaces a file in one step only
  // within one file system. The process id keeps two running programs from writing to the same
  // temporary file.
  temp += ".tmp-" + std::to_string(::getpid());
  // O_TRUNC empties a leftover from an earlier process with the same id, and O_NOFOLLOW makes the
  // open fail if the name is a symbolic link.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fail("cannot write", temp, errno);
  const ssize_t written = ::write(fd, text.data(), text.size());
  // Saved at once, because close may overwrite errno.
  const int write_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (written != static_cast<ssize_t>(text.size()) || !closed) {
    ::unlink(temp.c_str());
    // A short write or a failed close is reported as EIO, since write itself gave no error then.
    // The old entry is still untouched at this point.
    fail("cannot write", temp, written < 0 ? write_errno : EIO);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail("cannot write", path, err);
  }
}

void AutostartEntry::disable() const {
  const fs::path path = file();
  // A missing entry is already disabled, so disabling twice succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove", path, errno);
}

void register_autostart_facility(FacilityRegistry& registry, AutostartEntry entry) {
  // Each of the three handlers holds a share, so the entry lives as long as any of them does.
  auto shared = std::make_shared<const AutostartEntry>(std::move(entry));
  registry.add("autostart", "is_enabled", [shared](const CallContext&, const Json&, Reply reply) {
    reply(Outcome::success(shared->is_enabled()));
  });
  registry.add("autostart", "enable", [shared](const CallContext&, const Json&, Reply reply) {
    // If this throws, the success reply below is not sent; the exception goes to whoever called
    // the handler.
    shared->enable();
    reply(Outcome::success(nullptr));
  });
  registry.add("autostart", "disable", [shared](const CallContext&, const Json&, Reply reply) {
    shared->disable();
    reply(Outcome::success(nullptr));
  });
}

void register_autostart_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  if (env.config == nullptr) throw std::invalid_argument("the autostart facility needs the configuration");
  // The executable's path is read once, here at registration, and each later enable writes that
  // path. If it cannot be found, registration itself throws.
  register_autostart_facility(registry, AutostartEntry(std::string(env.config->identifier),
                                                       std::string(env.config->product_name), own_executable(),
                                                       {"--hidden"}));
}

}  // namespace orvalix::shell
