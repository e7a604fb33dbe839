/*
 * Runs the fs: commands by name against a real folder tree under the temp directory and checks
 * their answers, mostly exact error texts, together with what is left on disk. The fixture builds
 * a scope, hands it to the facility through the environment and keeps both. A test plants files
 * and links directly with the standard library, then goes through call() or error_of(). Calling
 * start() again replaces registry and scope while the folders stay, which stands for a restart.
 * Tests that need a wider reach call allow() on the live scope.
 */
#include "shell/facilities/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>

#include "shell/facility.hpp"
#include "shell/fs_scope.hpp"

namespace {

namespace stdfs = std::filesystem;
using orvalix::shell::FacilityEnvironment;
using orvalix::shell::FacilityRegistry;
using orvalix::shell::FsScope;
using orvalix::shell::Json;
using orvalix::shell::Outcome;

// The fs facility over a user of its own: the data folder, documents,
// downloads, the state folder and a folder outside every scope.
class FsFacility : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so tests running side by side in
    // separate processes do not share one. What an aborted run left under the same name is cleared
    // next, since TearDown does not run after a crash.
    root_ = stdfs::temp_directory_path() / ("orvalix-fsf-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    for (const char* d : {"data", "Documents", "Downloads", "outside"}) stdfs::create_directories(root_ / d);
    start();
  }
  void TearDown() override { stdfs::remove_all(root_); }

  // A start of the program: the scope reads its record again.
  void start() {
    // Order matters: the old commands were registered with a bare pointer to the old scope, so the
    // registry that holds them is replaced before that scope is destroyed.
    registry_ = std::make_unique<FacilityRegistry>();
    // Without the reset the new scope would be built, and would read the record, while the old one
    // still lived, because the right side of the assignment runs first.
    scope_.reset();
    scope_ = std::make_unique<FsScope>(
        FsScope::Folders{root_ / "data", root_ / "Documents", root_ / "Downloads", root_ / "state"});
    FacilityEnvironment env;
    env.fs_scope = scope_.get();
    orvalix::shell::register_fs_facility(*registry_, env);
  }

  // The answer, or its error text.
  Outcome call(const std::string& command, const Json& args) {
    const auto* body = registry_->find(command);
    if (body == nullptr) return Outcome::failure("no command " + command);
    // The command answers through a callback; the future turns that into a plain return value,
    // whether the answer comes at once or from another thread. The callback holds a reference to
    // this local promise, so get() has to wait for the answer before the function returns. A
    // command that never answered would hang the test here.
    std::promise<Outcome> answer;
    auto got = answer.get_future();
    (*body)({"main", 1}, args, [&answer](Outcome o) { answer.set_value(std::move(o)); });
    return got.get();
  }
  std::string error_of(const std::string& command, const Json& args) {
    const auto o = call(command, args);
    // The marker differs from an empty error text, so a failure without a message is not taken for
    // success.
    return o.ok ? "(no error)" : o.error;
  }

  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  // A file that is missing or cannot be opened reads as "", so an empty result does not tell it
  // from an empty file.
  std::string text_of(const std::string& rel) const {
    std::ifstream in(root_ / rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool outside_is_empty() const { return stdfs::is_empty(root_ / "outside"); }

  stdfs::path root_;
  // Declared before the registry so that it is destroyed after it: members go in reverse order,
  // and the commands in the registry were given a pointer to this scope.
  std::unique_ptr<FsScope> scope_;
  std::unique_ptr<FacilityRegistry> registry_;
};

// data/dangling leads to a file that does not exist outside the scope;
// data/gone-folder to a folder that does not exist there. No command may
// create anything out there through them.
TEST_F(FsFacility, CreatesNothingThroughADanglingLink) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // Relative paths start from the data folder, and the error repeats the path as the command got
  // it, so the absolute form of data/dangling is expected back in full. For copies and renames the
  // error names the destination, not the source.
  const Case cases[] = {
      {"fs:write_text_file", {{"path", "dangling"}, {"data", "x"}}, "forbidden path: dangling"},
      {"fs:write_text_file", {{"path", "dangling"}, {"data", "x"}, {"append", true}}, "forbidden path: dangling"},
      {"fs:write_text_file", {{"path", "dangling"}, {"data", "x"}, {"createNew", true}}, "forbidden path: dangling"},
      {"fs:write_file", {{"path", "dangling"}, {"data", "eA=="}}, "forbidden path: dangling"},
      {"fs:write_file", {{"path", at("data/dangling")}, {"data", "eA=="}}, "forbidden path: " + at("data/dangling")},
      {"fs:copy_file", {{"fromPath", "source.txt"}, {"toPath", "dangling"}}, "forbidden path: dangling"},
      {"fs:mkdir", {{"path", "dangling"}}, "forbidden path: dangling"},
      {"fs:mkdir", {{"path", "dangling"}, {"recursive", true}}, "forbidden path: dangling"},
      {"fs:mkdir", {{"path", "dangling/sub"}, {"recursive", true}}, "forbidden path: dangling/sub"},
      {"fs:mkdir", {{"path", "gone-folder"}, {"recursive", true}}, "forbidden path: gone-folder"},
      {"fs:mkdir", {{"path", "gone-folder/a/b"}, {"recursive", true}}, "forbidden path: gone-folder/a/b"},
      {"fs:write_text_file", {{"path", "gone-folder/x.txt"}, {"data", "x"}}, "forbidden path: gone-folder/x.txt"},
      {"fs:copy_file", {{"fromPath", "source.txt"}, {"toPath", "gone-folder/x.txt"}},
       "forbidden path: gone-folder/x.txt"},
      {"fs:rename", {{"oldPath", "source.txt"}, {"newPath", "gone-folder/x.txt"}},
       "forbidden path: gone-folder/x.txt"},
      {"fs:read_text_file", {{"path", "dangling"}}, "forbidden path: dangling"},
  };
  // A real source lets the copy and rename cases fail on their destination alone. It survives the
  // loop because the rename is refused.
  std::ofstream(root_ / "data" / "source.txt") << "bytes";
  stdfs::create_symlink(root_ / "outside" / "x.txt", root_ / "data" / "dangling");
  stdfs::create_symlink(root_ / "outside" / "new-folder", root_ / "data" / "gone-folder");
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.command, c.args), c.error) << c.command << " " << c.args.dump();
    EXPECT_TRUE(outside_is_empty()) << c.command << " " << c.args.dump();
    // The next case starts from an empty folder again, so a file created outside fails its own
    // case and not those after it. The folder has to be made anew because is_empty throws when it
    // is missing.
    stdfs::remove_all(root_ / "outside");
    stdfs::create_directories(root_ / "outside");
  }
}

// data/secret is a link to a file outside: no write goes through it, reads
// are refused, and renames and removals act on the link alone.
TEST_F(FsFacility, LeavesAFileOutsideAloneThroughALinkToIt) {
  std::ofstream(root_ / "outside" / "secret.txt") << "secret";
  std::ofstream(root_ / "data" / "source.txt") << "bytes";
  stdfs::create_symlink(root_ / "outside" / "secret.txt", root_ / "data" / "secret");
  EXPECT_EQ(error_of("fs:write_text_file", {{"path", "secret"}, {"data", "x"}}), "forbidden path: secret");
  EXPECT_EQ(error_of("fs:write_text_file", {{"path", "secret"}, {"data", "x"}, {"append", true}}),
            "forbidden path: secret");
  EXPECT_EQ(error_of("fs:copy_file", {{"fromPath", "source.txt"}, {"toPath", "secret"}}), "forbidden path: secret");
  EXPECT_EQ(error_of("fs:read_text_file", {{"path", "secret"}}), "forbidden path: secret");
  EXPECT_EQ(error_of("fs:stat", {{"path", "secret"}}), "forbidden path: secret");
  EXPECT_EQ(error_of("fs:copy_file", {{"fromPath", "secret"}, {"toPath", "stolen.txt"}}), "forbidden path: secret");
  EXPECT_EQ(call("fs:exists", {{"path", "secret"}}).value, true);

  // The old name leads outside, yet the rename is allowed, since it changes just the entry in the
  // data folder. The is_symlink check then shows that the link itself was moved and not replaced
  // by a copy of its target.
  EXPECT_TRUE(call("fs:rename", {{"oldPath", "secret"}, {"newPath", "moved"}}).ok);
  EXPECT_TRUE(stdfs::is_symlink(root_ / "data" / "moved"));
  EXPECT_TRUE(call("fs:remove", {{"path", "moved"}}).ok);
  EXPECT_EQ(text_of("outside/secret.txt"), "secret");
}

TEST_F(FsFacility, RemovesAFolderWithoutEnteringTheLinksInIt) {
  std::ofstream(root_ / "outside" / "keep.txt") << "keep";
  stdfs::create_directories(root_ / "data" / "tree" / "sub");
  std::ofstream(root_ / "data" / "tree" / "sub" / "a.txt") << "a";
  stdfs::create_directory_symlink(root_ / "outside", root_ / "data" / "tree" / "sub" / "out");
  ASSERT_TRUE(call("fs:remove", {{"path", "tree"}, {"recursive", true}}).ok);
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root_ / "data" / "tree")));
  EXPECT_EQ(text_of("outside/keep.txt"), "keep");
}

// Links that stay in the scope still work for reading; nothing is written
// through one.
TEST_F(FsFacility, ReadsThroughALinkThatStaysInside) {
  stdfs::create_directories(root_ / "data" / "real");
  std::ofstream(root_ / "data" / "real" / "note.txt") << "note";
  stdfs::create_directory_symlink(root_ / "data" / "real", root_ / "data" / "inside");
  stdfs::create_symlink(root_ / "data" / "real" / "note.txt", root_ / "data" / "note-link");
  EXPECT_EQ(call("fs:read_text_file", {{"path", "inside/note.txt"}}).value, "note");
  EXPECT_EQ(call("fs:read_text_file", {{"path", "note-link"}}).value, "note");
  // 4 is the length of "note": the size is the target's, whereas a link's own size would be the
  // length of the path stored in it.
  EXPECT_EQ(call("fs:stat", {{"path", "note-link"}}).value["size"], 4);
  // The target is inside the scope, so this is not a forbidden path. The text is the system's for
  // ELOOP, which open gives when the last part of the path is a link and O_NOFOLLOW is set.
  EXPECT_EQ(error_of("fs:write_text_file", {{"path", "note-link"}, {"data", "x"}}),
            "failed to write file note-link: Too many levels of symbolic links");
  EXPECT_EQ(error_of("fs:copy_file", {{"fromPath", "inside/note.txt"}, {"toPath", "note-link"}}),
            "failed to copy inside/note.txt to note-link: Too many levels of symbolic links");
  EXPECT_EQ(text_of("data/real/note.txt"), "note");
  // The name "inside" is a link too, but it stands in the middle of the path. A link to a folder
  // within the scope is followed there, so new.txt ends up in data/real.
  EXPECT_TRUE(call("fs:write_text_file", {{"path", "inside/new.txt"}, {"data", "n"}}).ok);
  EXPECT_EQ(text_of("data/real/new.txt"), "n");
  EXPECT_TRUE(call("fs:copy_file", {{"fromPath", "note-link"}, {"toPath", "copy.txt"}}).ok);
  EXPECT_EQ(text_of("data/copy.txt"), "note");
  const auto listing = call("fs:read_dir", {{"path", "inside"}}).value;
  // The two entries are note.txt and new.txt. Name order puts new.txt first, though it was made
  // later.
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0]["name"], "new.txt");
}

// data/twin is a second (hard) link to a file outside, and so is a file in
// the backup folder: a write there would change the outside file in place.
// A file the user picked may have as many names as it likes.
TEST_F(FsFacility, WritesNoFileWithASecondName) {
  std::ofstream(root_ / "outside" / "secret.txt") << "secret";
  std::ofstream(root_ / "data" / "source.txt") << "bytes";
  stdfs::create_hard_link(root_ / "outside" / "secret.txt", root_ / "data" / "twin");
  stdfs::create_directories(root_ / "Documents" / "TamselBackups");
  stdfs::create_hard_link(root_ / "outside" / "secret.txt", root_ / "Documents" / "TamselBackups" / "b.dovrell");
  const std::string backup = at("Documents/TamselBackups/b.dovrell");
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"fs:write_text_file", {{"path", "twin"}, {"data", "x"}}, "forbidden path: twin"},
      {"fs:write_text_file", {{"path", "twin"}, {"data", "x"}, {"append", true}}, "forbidden path: twin"},
      {"fs:write_file", {{"path", at("data/twin")}, {"data", "eA=="}}, "forbidden path: " + at("data/twin")},
      {"fs:copy_file", {{"fromPath", "source.txt"}, {"toPath", "twin"}}, "forbidden path: twin"},
      {"fs:write_text_file", {{"path", backup}, {"data", "x"}}, "forbidden path: " + backup},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  EXPECT_EQ(text_of("outside/secret.txt"), "secret");
  // Reading it and renaming or removing the name itself touch nothing outside.
  EXPECT_EQ(call("fs:read_text_file", {{"path", "twin"}}).value, "secret");
  EXPECT_TRUE(call("fs:rename", {{"oldPath", "twin"}, {"newPath", "moved"}}).ok);
  EXPECT_TRUE(call("fs:remove", {{"path", "moved"}}).ok);
  EXPECT_EQ(text_of("outside/secret.txt"), "secret");
  // Once it has one name again, it is an ordinary file.
  EXPECT_TRUE(call("fs:write_text_file", {{"path", "source.txt"}, {"data", "new"}}).ok);

  stdfs::create_hard_link(root_ / "outside" / "secret.txt", root_ / "outside" / "picked.txt");
  scope_->allow(at("outside/picked.txt"), false);
  EXPECT_TRUE(call("fs:write_text_file", {{"path", at("outside/picked.txt")}, {"data", "mine"}}).ok);
  // Both names lead to one file, so the new text under the other name shows that the write went
  // into the file in place and not into a fresh one put in its stead.
  EXPECT_EQ(text_of("outside/secret.txt"), "mine");
}

// The record of picked folders decides what pages may reach: a page that
// could write it could grant itself the disk at the next start.
TEST_F(FsFacility, CannotGrantItselfTheDisk) {
  const std::string everything = R"({"folders":[{"path":"/","recursive":true}]})";
  const std::string former = at("data/fs-scope.json");
  EXPECT_EQ(error_of("fs:write_text_file", {{"path", former}, {"data", everything}}), "forbidden path: " + former);
  EXPECT_EQ(error_of("fs:write_text_file", {{"path", "fs-scope.json"}, {"data", everything}}),
            "forbidden path: fs-scope.json");
  // Planted directly on disk, because the question is whether rename and copy can carry ready
  // content onto the record's name.
  std::ofstream(root_ / "data" / "staged.json") << everything;
  EXPECT_EQ(error_of("fs:rename", {{"oldPath", "staged.json"}, {"newPath", "fs-scope.json"}}),
            "forbidden path: fs-scope.json");
  EXPECT_EQ(error_of("fs:copy_file", {{"fromPath", "staged.json"}, {"toPath", "fs-scope.json"}}),
            "forbidden path: fs-scope.json");
  start();
  std::ofstream(root_ / "outside" / "secret.txt") << "secret";
  EXPECT_EQ(error_of("fs:read_text_file", {{"path", at("outside/secret.txt")}}),
            "forbidden path: " + at("outside/secret.txt"));
}

// With the whole home picked, the record lies inside the pick.
TEST_F(FsFacility, CannotReachTheRecordInsideAPickedFolder) {
  stdfs::create_directories(root_ / "elsewhere");
  scope_->allow(root_.string(), true);
  const std::string record = at("state/fs-scope.json");
  const std::string before = text_of("state/fs-scope.json");
  // As text_of gives "" for a missing file, this makes sure that there is a record to protect.
  // Otherwise the last comparison could hold between two empty strings.
  ASSERT_NE(before, "");
  std::ofstream(root_ / "data" / "staged.json") << R"({"folders":[{"path":"/","recursive":true}]})";
  // A ready folder with a record of its own, for the case that tries to bring in a whole state
  // folder by rename instead of naming the file.
  stdfs::create_directories(root_ / "elsewhere" / "state");
  std::ofstream(root_ / "elsewhere" / "state" / "fs-scope.json") << R"({"folders":[{"path":"/","recursive":true}]})";
  struct Case {
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"fs:write_text_file", {{"path", record}, {"data", "{}"}}},
      {"fs:copy_file", {{"fromPath", "staged.json"}, {"toPath", record}}},
      {"fs:rename", {{"oldPath", "staged.json"}, {"newPath", record}}},
      {"fs:remove", {{"path", record}}},
      {"fs:read_text_file", {{"path", record}}},
      {"fs:rename", {{"oldPath", at("state")}, {"newPath", at("state-moved")}}},
      {"fs:remove", {{"path", at("state")}, {"recursive", true}}},
      {"fs:rename", {{"oldPath", at("elsewhere/state")}, {"newPath", at("state")}}},
  };
  for (const auto& c : cases) {
    // Searching backwards from position 0 can match just at the start, so a result of 0 means that
    // the error begins with the prefix. The rest is left open, since a rename has two paths that
    // the error could name.
    EXPECT_EQ(error_of(c.command, c.args).rfind("forbidden path: ", 0), 0u) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(text_of("state/fs-scope.json"), before);
  // Beside it, the picked folder works as usual.
  EXPECT_TRUE(call("fs:write_text_file", {{"path", at("state/notes.txt")}, {"data", "x"}}).ok);
}

}  // namespace

namespace {

// A fresh home may have no documents folder: the first backup makes it on
// its way to the default backup folder, and nothing else makes it.
TEST_F(FsFacility, DefaultBackupFolderIsMadeWithoutADocumentsFolder) {
  stdfs::remove_all(root_ / "Documents");
  // Documents is needed as a parent of the backup folder, but asking for it by itself, or for
  // another folder in it, is refused and leaves nothing behind.
  EXPECT_EQ(error_of("fs:mkdir", {{"path", at("Documents")}, {"recursive", true}}), "forbidden path: " + at("Documents"));
  EXPECT_EQ(error_of("fs:mkdir", {{"path", at("Documents/Other")}, {"recursive", true}}),
            "forbidden path: " + at("Documents/Other"));
  EXPECT_FALSE(stdfs::exists(root_ / "Documents"));

  EXPECT_EQ(error_of("fs:mkdir", {{"path", at("Documents/TamselBackups/2027")}, {"recursive", true}}), "(no error)");
  for (const char* made : {"Documents", "Documents/TamselBackups", "Documents/TamselBackups/2027"}) {
    struct stat st {};
    ASSERT_EQ(::stat((root_ / made).c_str(), &st), 0) << made;
    // The mask keeps the permission bits and drops the file type. The mode 0700 is expected of the
    // parents made on the way as well, not just of the last folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  EXPECT_EQ(error_of("fs:write_text_file", {{"path", at("Documents/TamselBackups/2027/a.txt")}, {"data", "x"}}), "(no error)");
  // The documents folder itself still holds only archives for the pages.
  EXPECT_EQ(error_of("fs:write_text_file", {{"path", at("Documents/notes.txt")}, {"data", "x"}}),
            "forbidden path: " + at("Documents/notes.txt"));
}

}  // namespace
