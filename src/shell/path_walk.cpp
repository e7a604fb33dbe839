/*
 * Resolves a path by hand, holding an open descriptor for the folder reached so far. A queue holds
 * the components still to walk; a link's target is put at its front, so links nest without
 * recursion. The list of real components changes in step with the descriptor, and the final real
 * path is built from it.
 */
#include "shell/path_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <system_error>

namespace orvalix::shell {

namespace {

namespace stdfs = std::filesystem;

// As many as the kernel follows in one lookup (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

[[noreturn]] void fail(const stdfs::path& p, int code) {
  throw stdfs::filesystem_error("cannot walk path", p, std::error_code(code, std::generic_category()));
}

UniqueFd open_root(const stdfs::path& shown) {
  // O_PATH gives a descriptor that serves as a base for the *at calls and needs no read permission
  // on the folder.
  UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) fail(shown, errno);
  return fd;
}

// The components of a path as a link holds it: "" and "." dropped, ".." kept.
std::vector<std::string> split(std::string_view p) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= p.size()) {
    auto end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    const auto part = p.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string read_link(int folder, const std::string& name, const stdfs::path& shown) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (n < 0) fail(shown, errno);
    // readlinkat cuts a long target silently, so a result that fills the buffer may be incomplete.
    // Only a shorter one is accepted; otherwise the buffer doubles and the link is read again.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::string Walked::name(const stdfs::path& shown) const {
  if (rest.empty()) return ".";
  if (rest.size() > 1) {
    throw stdfs::filesystem_error("missing folder", shown, std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return rest.front();
}

Walked walk_path(const stdfs::path& normal, FinalLink final_link) {
  UniqueFd folder = open_root(normal);
  std::vector<std::string> real;  // components of the folder's real path
  std::deque<std::string> pending;
  for (const auto& part : split(normal.native())) pending.push_back(part);
  int links = 0;

  // Moves `folder` out, so the walk has to end with this call.
  const auto result = [&](std::vector<std::string> rest) {
    stdfs::path p = "/";
    for (const auto& c : real) p /= c;
    for (const auto& c : rest) p /= c;
    return Walked{std::move(folder), std::move(rest), std::move(p)};
  };
  // Queues the link's target in its place. In /a/l/x with l -> ../c, the walk stands in /a and the
  // queue [x] becomes [.., c, x], which ends at /c/x. An absolute target starts again from the
  // root. The link count covers the whole walk, so a loop ends in ELOOP.
  const auto follow = [&](const std::string& link) {
    if (++links > kMaxLinks) fail(normal, ELOOP);
    const std::string target = read_link(folder.get(), link, normal);
    if (target.empty()) fail(normal, ENOENT);
    const auto parts = split(target);
    pending.insert(pending.begin(), parts.begin(), parts.end());
    if (target.front() == '/') {
      folder = open_root(normal);
      real.clear();
    }
  };

  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (part == "..") {
      // Only a link's target holds "..": the walk is in a real folder, whose
      // parent is the real one.
      if (real.empty()) continue;
      UniqueFd up(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up) fail(normal, errno);
      folder = std::move(up);
      real.pop_back();
      continue;
    }
    if (last) {
      // Returned without looking at the disk, so the name may be a link, a file, a folder or
      // missing.
      if (final_link == FinalLink::keep) return result({part});
      struct stat st {};
      if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return result({part});
        fail(normal, errno);
      }
      if (!S_ISLNK(st.st_mode)) return result({part});
      follow(part);
      continue;
    }
    // O_NOFOLLOW with O_DIRECTORY makes a link fail with ENOTDIR, the same code as a plain file;
    // the fstatat further down tells the two apart.
    UniqueFd next(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next) {
      folder = std::move(next);
      real.push_back(part);
      continue;
    }
    const int code = errno;
    if (code == ENOENT) {
      // At least one more name follows the missing folder, so `rest` has two or more entries,
      // which is what makes Walked::name throw.
      std::vector<std::string> rest{part};
      for (auto& p : pending) {
        // The kernel could not climb out of a missing folder either.
        if (p == "..") fail(normal, ENOENT);
        rest.push_back(std::move(p));
      }
      return result(std::move(rest));
    }
    if (code != ENOTDIR) fail(normal, code);
    // Not a folder: a link to walk, or something no path goes through.
    struct stat st {};
    if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(normal, errno);
    if (!S_ISLNK(st.st_mode)) fail(normal, ENOTDIR);
    follow(part);
  }
  // Reached when no name is left over, as for "/" itself or a final link to ".." or "/": the
  // target is the folder in hand.
  return result({});
}

}  // namespace orvalix::shell
