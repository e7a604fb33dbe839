/*
 * Registers the "fs" commands and carries them out within the shared scope. A handler reads its
 * arguments first and then hands a body to FsFacility, whose queue runs it and sends the reply.
 * The bodies share a pattern: FsScope::open walks the path for a stated use and yields an open
 * folder plus the names left over, and the system calls then work on that folder's descriptor and
 * a single name. System errors become a text with the action and the path, except in "exists",
 * where they mean false.
 */
#include "shell/facilities/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "shell/facilities/facility_args.hpp"
#include "shell/facilities/serial_queue.hpp"
#include "shell/fs_scope.hpp"
#include "shell/private_files.hpp"
#include "shell/unique_fd.hpp"

namespace orvalix::shell {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns every three bytes into four characters and pads the remainder: "A" gives n = 0x410000 and
// "QQ==", "AB" gives "QUI=". Empty input gives empty text.
std::string encode_base64(std::string_view bytes) {
  std::string out;
  // Rounded up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Going through std::uint8_t keeps a byte above 127 from being sign-extended over its
    // neighbours where char is signed.
    const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                   std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (const auto rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The strict reverse of encode_base64: the length must be a multiple of four, white space is
// refused, and padding may stand only at the very end. Empty text is valid and gives no bytes.
// `command` serves the error text alone.
std::string decode_base64(std::string_view text, std::string_view command) {
  // Indexed by the raw byte, so it needs all 256 slots; -1 marks a byte outside the alphabet.
  std::array<int, 256> value{};
  value.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) value[std::uint8_t(kAlphabet[i])] = int(i);
  const auto bad = [&] {
    return std::runtime_error("invalid args `data` for command `" + std::string(command) +
                              "`: the data is not standard base64");
  };
  if (text.size() % 4 != 0) throw bad();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // "=" is accepted only in the third or fourth place of the last group. Once one was seen,
      // `pad > 0` refuses any other character after it, so "QQ==" passes and "QQ=A" fails.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = value[std::uint8_t(c)]) < 0) {
        throw bad();
      }
    }
    const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                            std::uint32_t(v[3]);
    // Each padding character takes one byte off the group's three: "QUI=" has pad 1 and yields
    // 0x41 and 0x42 only.
    out += char((n >> 16) & 0xff);
    if (pad < 2) out += char((n >> 8) & 0xff);
    if (pad < 1) out += char(n & 0xff);
  }
  return out;
}

// "failed to read file data/x: No such file or directory"
std::runtime_error failure(std::string_view what, std::string_view path, const std::error_code& code) {
  return std::runtime_error("failed to " + std::string(what) + " " + std::string(path) + ": " + code.message());
}

// Runs `body`, turning a system error into the command's failure text; a
// refusal by the scope and other errors keep their own text.
template <class Body>
auto attempt(std::string_view what, std::string_view shown, Body body) {
  try {
    return body();
  } catch (const std::system_error& e) {
    throw failure(what, shown, e.code());
  }
}

// Has to follow the failed call directly, because errno is read here and another call in between
// could change it.
[[noreturn]] void throw_errno(std::string_view what, std::string_view shown) {
  throw failure(what, shown, std::error_code(errno, std::generic_category()));
}

using Use = FsScope::Use;

// Runs the body on the facility's worker, answering with its value or its
// error text.
class FsFacility {
 public:
  // The scope is kept by reference, so it must outlive this object and the bodies still queued.
  explicit FsFacility(FsScope& scope) : scope_(scope) {}

  template <class Body>
  void run(Reply reply, Body body) {
    // Shared between the queued closure and this method: when the queue refuses the work, the
    // caller still has to be answered from here.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    const bool taken = queue_.post([this, shared_reply, body = std::move(body)]() mutable {
      try {
        (*shared_reply)(Outcome::success(body(scope_)));
      } catch (const std::exception& e) {
        (*shared_reply)(Outcome::failure(e.what()));
      }
    });
    if (!taken) (*shared_reply)(Outcome::failure("the file facility has stopped"));
  }

 private:
  FsScope& scope_;
  SerialQueue queue_;
};

// With neither flag set the file is replaced. Both together are refused, since one asks for a file
// that is not there yet and the other adds to one.
WriteMode write_mode(const Json& args, std::string_view command) {
  const bool append = optional_arg<bool>(args, command, "append").value_or(false);
  const bool create_new = optional_arg<bool>(args, command, "createNew").value_or(false);
  if (append && create_new) {
    throw std::runtime_error("invalid args for command `" + std::string(command) +
                             "`: `append` and `createNew` exclude each other");
  }
  return create_new ? WriteMode::create_new : append ? WriteMode::append : WriteMode::replace;
}

Json write_file(FsScope& scope, const std::string& path, std::string_view data, WriteMode mode) {
  try {
    const auto target = scope.open(path, Use::write);
    write_private_file_at(target.folder.get(), target.name(path), data, mode);
  } catch (const std::system_error& e) {
    // A taken name under create_new gets a text of its own, so it can be told apart from other
    // write failures.
    if (mode == WriteMode::create_new && e.code() == std::errc::file_exists) {
      throw std::runtime_error("file already exists: " + path);
    }
    throw failure("write file", path, e.code());
  }
  return nullptr;
}

// Null stands for an entry whose information could not be read; all three flags are then false.
Json entry_kind(const struct stat* st) {
  return Json{{"isDirectory", st != nullptr && S_ISDIR(st->st_mode)},
              {"isFile", st != nullptr && S_ISREG(st->st_mode)},
              {"isSymlink", st != nullptr && S_ISLNK(st->st_mode)}};
}

// Like `mkdir -p`, from the deepest folder that exists: each folder is made
// 0700 relative to the one before it, and only where the scope admits it or
// on the way to one of the program's own folders.
void create_folders(const FsScope& scope, const std::string& path, Walked target) {
  // `real` already ends with the names in `rest`, so taking off one component for each leads back
  // to the open folder: /d/a/b with the rest a, b starts from /d.
  UniqueFd folder = std::move(target.folder);
  auto real = target.real;
  for (std::size_t i = 0; i < target.rest.size(); ++i) real = real.parent_path();
  for (const auto& name : target.rest) {
    real /= name;
    // Asked for each level before it is made, so a refused folder is never created; levels made
    // earlier in the loop stay.
    if (!scope.admits_real(real, Use::write) && !scope.on_the_way_to_own_folder(real)) throw ForbiddenPath(path);
    // EEXIST is no failure here, as the folder may be there already or have just been made by
    // another process. The open that follows decides whether the name really is a folder.
    if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) throw_errno("create folder", path);
    // An existing link here is not walked: it fails as ENOTDIR.
    UniqueFd next(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) throw_errno("create folder", path);
    // The folder just opened is the base of the next step, so names already passed are not looked
    // up again.
    folder = std::move(next);
  }
}

}  // namespace

// The registered handlers hold the one FsFacility together, which keeps it alive for as long as
// the registry keeps them.
void register_fs_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  if (env.fs_scope == nullptr) throw std::logic_error("the fs facility needs the shared file-system scope");
  auto fs = std::make_shared<FsFacility>(*env.fs_scope);

  // Registers a body under its name and builds the full command name once for the error texts. A
  // bad argument throws out of the body before it calls run, so nothing has been queued by then.
  const auto add = [&](std::string_view name, auto body) {
    const std::string command = "fs:" + std::string(name);
    registry.add("fs", name, [fs, command, body](const CallContext&, const Json& args, Reply reply) {
      body(*fs, command, args, std::move(reply));
    });
  };

  add("read_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    // The closure owns a copy of the path, since `args` is only a reference and the body runs
    // later.
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      return attempt("read file", path, [&] {
        const auto target = scope.open(path, Use::read);
        return encode_base64(read_whole_file_at(target.folder.get(), target.name(path)));
      });
    });
  });

  add("read_text_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      return attempt("read file", path, [&] {
        const auto target = scope.open(path, Use::read);
        return read_whole_file_at(target.folder.get(), target.name(path));
      });
    });
  });

  add("write_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    // Decoded before the work is queued, so malformed base64 is refused while an existing file is
    // still untouched.
    auto data = decode_base64(required_arg<std::string>(args, cmd, "data"), cmd);
    const auto mode = write_mode(args, cmd);
    fs.run(std::move(reply), [path, data = std::move(data), mode](FsScope& scope) {
      return write_file(scope, path, data, mode);
    });
  });

  add("write_text_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    auto data = required_arg<std::string>(args, cmd, "data");
    const auto mode = write_mode(args, cmd);
    fs.run(std::move(reply), [path, data = std::move(data), mode](FsScope& scope) {
      return write_file(scope, path, data, mode);
    });
  });

  add("mkdir", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    const bool recursive = optional_arg<bool>(args, cmd, "recursive").value_or(false);
    fs.run(std::move(reply), [path, recursive](FsScope& scope) -> Json {
      attempt("create folder", path, [&] {
        auto target = scope.open(path, Use::write);
        // With `recursive` a folder that already exists counts as done; without it mkdirat reports
        // the taken name as an error.
        if (recursive) {
          create_folders(scope, path, std::move(target));
        } else if (::mkdirat(target.folder.get(), target.name(path).c_str(), 0700) != 0) {
          throw_errno("create folder", path);
        }
      });
      return nullptr;
    });
  });

  add("exists", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      try {
        const auto target = scope.open(path, Use::inspect);
        // One name may be left over, the entry itself. More than one means that its parent is
        // missing too, so there is nothing to look up.
        if (target.rest.size() > 1) return false;
        struct stat st {};
        // The entry itself is asked for, not where it leads, so a link whose target is gone still
        // exists.
        return ::fstatat(target.folder.get(), target.name(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      } catch (const std::system_error&) {
        // A path that cannot be walked (through a file, a link loop) names nothing.
        return false;
      }
    });
  });

  add("remove", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    const bool recursive = optional_arg<bool>(args, cmd, "recursive").value_or(false);
    fs.run(std::move(reply), [path, recursive](FsScope& scope) -> Json {
      attempt("remove", path, [&] {
        // Opened for the same use as a rename, which acts on the entry itself: removing a link
        // takes the link away and leaves its target.
        const auto target = scope.open(path, Use::move);
        const auto name = target.name(path);
        const int folder = target.folder.get();
        struct stat st {};
        // The type picks the call, because unlinkat removes folders only with AT_REMOVEDIR. A link
        // to a folder is not S_ISDIR here and is unlinked like a file.
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw_errno("remove", path);
        if (!S_ISDIR(st.st_mode)) {
          if (::unlinkat(folder, name.c_str(), 0) != 0) throw_errno("remove", path);
        } else if (recursive) {
          remove_tree_at(folder, name);
        } else if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
          // Without `recursive` the kernel removes an empty folder only; one with entries fails
          // and stays as it was.
          throw_errno("remove", path);
        }
      });
      return nullptr;
    });
  });

  add("read_dir", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      return attempt("read folder", path, [&] {
        const auto target = scope.open(path, Use::read);
        UniqueFd folder(::openat(target.folder.get(), target.name(path).c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) throw_errno("read folder", path);
        // closedir also closes the descriptor given to fdopendir. The stream therefore gets a
        // duplicate, and `folder` stays open for the fstatat of each entry.
        const int listing = ::dup(folder.get());
        if (listing < 0) throw_errno("read folder", path);
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), &::closedir);
        if (!dir) {
          // Saved first, because close may overwrite errno. After a failed fdopendir the duplicate
          // still belongs to this code and has to be closed here.
          const int saved = errno;
          ::close(listing);
          throw failure("read folder", path, std::error_code(saved, std::generic_category()));
        }
        std::vector<std::pair<std::string, Json>> entries;
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared again after each entry because the fstatat in the loop may have set it.
        errno = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
          const std::string name = entry->d_name;
          if (name == "." || name == "..") continue;
          struct stat st {};
          // An entry can vanish between readdir and this call. It is still listed, with its three
          // kind flags false, instead of failing the whole listing.
          const bool known = ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
          Json item = entry_kind(known ? &st : nullptr);
          item["name"] = name;
          entries.emplace_back(name, std::move(item));
          errno = 0;
        }
        if (errno != 0) throw_errno("read folder", path);
        // The file system gives entries in no useful order; comparing the names byte by byte makes
        // the answer repeatable and puts "B" before "a".
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json out = Json::array();
        for (auto& [name, item] : entries) out.push_back(std::move(item));
        return out;
      });
    });
  });

  add("stat", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      return attempt("read information on", path, [&] {
        const auto target = scope.open(path, Use::read);
        struct stat st {};
        // The walk followed the links; what is left is the entry itself.
        if (::fstatat(target.folder.get(), target.name(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          throw_errno("read information on", path);
        }
        // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12000 + 345 = 12345.
        const auto mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        return Json{{"size", static_cast<std::uint64_t>(st.st_size)},
                    {"isFile", S_ISREG(st.st_mode)},
                    {"isDirectory", S_ISDIR(st.st_mode)},
                    {"isSymlink", false},
                    {"mtime", mtime_ms}};
      });
    });
  });

  add("rename", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto from = required_arg<std::string>(args, cmd, "oldPath");
    auto to = required_arg<std::string>(args, cmd, "newPath");
    fs.run(std::move(reply), [from, to](FsScope& scope) -> Json {
      const std::string shown = from + " to " + to;
      attempt("rename", shown, [&] {
        const auto a = scope.open(from, Use::move);
        // Both paths are walked before anything moves, so a refused destination leaves the source
        // in place. renameat replaces an existing file at the new name and fails between two file
        // systems.
        const auto b = scope.open(to, Use::move);
        if (::renameat(a.folder.get(), a.name(from).c_str(), b.folder.get(), b.name(to).c_str()) != 0) {
          throw_errno("rename", shown);
        }
      });
      return nullptr;
    });
  });

  add("copy_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto from = required_arg<std::string>(args, cmd, "fromPath");
    auto to = required_arg<std::string>(args, cmd, "toPath");
    fs.run(std::move(reply), [from, to](FsScope& scope) -> Json {
      const std::string shown = from + " to " + to;
      attempt("copy", shown, [&] {
        const auto a = scope.open(from, Use::read);
        const auto b = scope.open(to, Use::write);
        const auto a_name = a.name(from);
        const auto b_name = b.name(to);
        // Copying a file onto itself would truncate it before reading it.
        struct stat sa {}, sb {};
        // Device and inode together identify a file, so two hard links to the same data are caught
        // as well as two spellings of one path. With no destination yet the second fstatat fails
        // and the copy goes on.
        if (::fstatat(a.folder.get(), a_name.c_str(), &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
            ::fstatat(b.folder.get(), b_name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev &&
            sa.st_ino == sb.st_ino) {
          // Not a system error, so `attempt` lets it through unchanged; that is why the whole text
          // is put together here.
          throw std::runtime_error("failed to copy " + shown + ": source and destination are the same file");
        }
        copy_private_file_at(a.folder.get(), a_name, b.folder.get(), b_name);
      });
      return nullptr;
    });
  });
}

}  // namespace orvalix::shell
