#pragma once
// Helpers shared by the archive tests: a throw-away folder, a folder handle
// for the writer, a reader on a file, a command's output, and the manifest
// the tests' archives are finished with.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "archive/reader.hpp"
#include "archive/archive_writer.hpp"

namespace orvalix::archive::fixture {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/archive-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// What the writer finishes a test archive with: one IMAP account's full
// backup, no folders.
inline FinishInput finish_input() {
  FinishInput in;
  in.manifest.account_id = "acc1";
  in.manifest.email = "ann@example.org";
  in.manifest.provider = "imap";
  in.manifest.backup_type = "full";
  in.manifest.app_version = "0.4.21";
  return in;
}

// The directory descriptor the writer creates its file in.
struct Folder {
  int fd;
  explicit Folder(const fs::path& p) : fd(::open(p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() { ::close(fd); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

inline std::unique_ptr<ArchiveReader> open_reader(const fs::path& p,
                                                  std::optional<std::string_view> pass = std::nullopt) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + p.string());
  return std::make_unique<ArchiveReader>(fd, pass);
}

// Runs a command; its output, and whether it ended with 0.
inline std::pair<std::string, bool> run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return {"", false};
  std::array<char, 4096> buf;
  while (const std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  return {out, ::pclose(p) == 0};
}

}  // namespace orvalix::archive::fixture
