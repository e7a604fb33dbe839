#include "shell/facilities/fs.hpp"

#include <sys/stat.h>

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

namespace orvalix::shell {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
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

std::string decode_base64(std::string_view text, std::string_view command) {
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
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = value[std::uint8_t(c)]) < 0) {
        throw bad();
      }
    }
    const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                            std::uint32_t(v[3]);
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

std::error_code code_of(const std::exception& e) {
  if (const auto* f = dynamic_cast<const stdfs::filesystem_error*>(&e)) return f->code();
  return std::make_error_code(std::errc::io_error);
}

// Runs the body on the facility's worker, answering with its value or its
// error text.
class FsFacility {
 public:
  explicit FsFacility(FsScope& scope) : scope_(scope) {}

  template <class Body>
  void run(Reply reply, Body body) {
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
  const auto file = scope.check(path);
  try {
    write_private_file(file, data, mode);
  } catch (const std::exception& e) {
    const auto code = code_of(e);
    if (mode == WriteMode::create_new && code == std::errc::file_exists) {
      throw std::runtime_error("file already exists: " + path);
    }
    throw failure("write file", path, code);
  }
  return nullptr;
}

Json entry_kind(const stdfs::file_status& st) {
  return Json{{"isDirectory", stdfs::is_directory(st)},
              {"isFile", stdfs::is_regular_file(st)},
              {"isSymlink", stdfs::is_symlink(st)}};
}

}  // namespace

void register_fs_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  if (env.fs_scope == nullptr) throw std::logic_error("the fs facility needs the shared file-system scope");
  auto fs = std::make_shared<FsFacility>(*env.fs_scope);

  const auto add = [&](std::string_view name, auto body) {
    const std::string command = "fs:" + std::string(name);
    registry.add("fs", name, [fs, command, body](const CallContext&, const Json& args, Reply reply) {
      body(*fs, command, args, std::move(reply));
    });
  };

  add("read_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      const auto file = scope.check(path);
      try {
        return encode_base64(read_whole_file(file));
      } catch (const std::exception& e) {
        throw failure("read file", path, code_of(e));
      }
    });
  });

  add("read_text_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      const auto file = scope.check(path);
      try {
        return read_whole_file(file);
      } catch (const std::exception& e) {
        throw failure("read file", path, code_of(e));
      }
    });
  });

  add("write_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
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
      const auto folder = scope.check(path);
      if (recursive) {
        try {
          create_private_directories(folder);
        } catch (const std::exception& e) {
          throw failure("create folder", path, code_of(e));
        }
      } else if (::mkdir(folder.c_str(), 0700) != 0) {
        throw failure("create folder", path, std::error_code(errno, std::generic_category()));
      }
      return nullptr;
    });
  });

  add("exists", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      std::error_code ec;
      const auto st = stdfs::symlink_status(scope.check(path), ec);
      return !ec && stdfs::exists(st);
    });
  });

  add("remove", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    const bool recursive = optional_arg<bool>(args, cmd, "recursive").value_or(false);
    fs.run(std::move(reply), [path, recursive](FsScope& scope) -> Json {
      const auto target = scope.check(path);
      std::error_code ec;
      const auto st = stdfs::symlink_status(target, ec);
      if (ec || !stdfs::exists(st)) {
        throw failure("remove", path, std::make_error_code(std::errc::no_such_file_or_directory));
      }
      if (recursive && stdfs::is_directory(st)) {
        stdfs::remove_all(target, ec);
      } else {
        stdfs::remove(target, ec);
      }
      if (ec) throw failure("remove", path, ec);
      return nullptr;
    });
  });

  add("read_dir", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      const auto folder = scope.check(path);
      std::error_code ec;
      std::vector<std::pair<std::string, Json>> entries;
      for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code st_ec;
        Json entry = entry_kind(it->symlink_status(st_ec));
        entry["name"] = it->path().filename().string();
        entries.emplace_back(it->path().filename().string(), std::move(entry));
      }
      if (ec) throw failure("read folder", path, ec);
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      Json out = Json::array();
      for (auto& [name, entry] : entries) out.push_back(std::move(entry));
      return out;
    });
  });

  add("stat", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto path = required_arg<std::string>(args, cmd, "path");
    fs.run(std::move(reply), [path](FsScope& scope) -> Json {
      const auto target = scope.check(path);
      struct stat st {};
      if (::stat(target.c_str(), &st) != 0) {
        throw failure("read information on", path, std::error_code(errno, std::generic_category()));
      }
      const auto mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
      return Json{{"size", static_cast<std::uint64_t>(st.st_size)},
                  {"isFile", S_ISREG(st.st_mode)},
                  {"isDirectory", S_ISDIR(st.st_mode)},
                  {"isSymlink", false},
                  {"mtime", mtime_ms}};
    });
  });

  add("rename", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto from = required_arg<std::string>(args, cmd, "oldPath");
    auto to = required_arg<std::string>(args, cmd, "newPath");
    fs.run(std::move(reply), [from, to](FsScope& scope) -> Json {
      const auto a = scope.check(from);
      const auto b = scope.check(to);
      std::error_code ec;
      stdfs::rename(a, b, ec);
      if (ec) throw failure("rename", from + " to " + to, ec);
      return nullptr;
    });
  });

  add("copy_file", [](FsFacility& fs, const std::string& cmd, const Json& args, Reply reply) {
    auto from = required_arg<std::string>(args, cmd, "fromPath");
    auto to = required_arg<std::string>(args, cmd, "toPath");
    fs.run(std::move(reply), [from, to](FsScope& scope) -> Json {
      const auto a = scope.check(from);
      const auto b = scope.check(to);
      // Copying a file onto itself would truncate it before reading it.
      std::error_code same_ec;
      if (stdfs::equivalent(a, b, same_ec)) {
        throw std::runtime_error("failed to copy " + from + " to " + to + ": source and destination are the same file");
      }
      try {
        copy_private_file(a, b);
      } catch (const std::exception& e) {
        throw failure("copy", from + " to " + to, code_of(e));
      }
      return nullptr;
    });
  });
}

}  // namespace orvalix::shell
