/*
 * Checks which paths a scope admits, first through the free functions and then through FsScope on
 * real folders. A path is made absolute and normal by normalize() and compared with an entry and
 * its reach by matches(), while parse_granted() and format_granted() carry picked folders from and
 * to the record text. The disk tests lay out folders, links and records first, because a scope
 * reads its record when it is constructed. Building another scope over the same folders stands for
 * the next start. A pick made with allow() widens the live scope, and a folder pick other than the
 * whole disk also goes into the record.
 */
#include "shell/fs_scope.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

namespace stdfs = std::filesystem;
using orvalix::shell::FsScope;
using orvalix::shell::ForbiddenPath;
using namespace orvalix::shell::fs_scope;

struct NormalizeCase {
  std::string input;
  std::string expected;
};

class Normalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, GivesAnAbsoluteNormalPath) {
  const auto& c = GetParam();
  // The second argument is the folder that relative paths start from. It does not confine them:
  // "a/../../data2/x" goes into a, back to /home/u/data, up to /home/u and ends at
  // /home/u/data2/x. Whether such a path is admitted is decided later, by the entries.
  const auto got = normalize(c.input, "/home/u/data");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->string(), c.expected);
}

// Climbing stops at the root: five steps up from a folder three levels deep give "/" and not an
// error. An empty input means the base folder itself.
INSTANTIATE_TEST_SUITE_P(Cases, Normalize,
                         testing::Values(NormalizeCase{"", "/home/u/data"},
                                         NormalizeCase{"tamsel.key", "/home/u/data/tamsel.key"},
                                         NormalizeCase{"./a//b/", "/home/u/data/a/b"},
                                         NormalizeCase{"a/../../data2/x", "/home/u/data2/x"},
                                         NormalizeCase{"../../../../..", "/"},
                                         NormalizeCase{"/x/./y/../z", "/x/z"},
                                         NormalizeCase{"/", "/"}));

TEST(NormalizeNul, RefusesAPathWithANul) {
  // The length is given because a string built from the literal alone would stop at the NUL and
  // hold just "a", which is a valid path.
  EXPECT_FALSE(normalize(std::string("a\0b", 3), "/d").has_value());
}

struct MatchCase {
  Reach reach;
  std::string path;
  bool admitted;
};

class Matches : public testing::TestWithParam<MatchCase> {};

TEST_P(Matches, FollowsTheReachOfTheEntry) {
  const auto& c = GetParam();
  EXPECT_EQ(matches(Entry{"/r/root", c.reach}, c.path), c.admitted) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Matches,
    testing::Values(MatchCase{Reach::self, "/r/root", true}, MatchCase{Reach::self, "/r/root/a", false},
                    MatchCase{Reach::children, "/r/root", true}, MatchCase{Reach::children, "/r/root/a", true},
                    MatchCase{Reach::children, "/r/root/a/b", false}, MatchCase{Reach::children, "/r", false},
                    MatchCase{Reach::tree, "/r/root/a/b/c", true}, MatchCase{Reach::tree, "/r/rootx/a", false},
                    MatchCase{Reach::tree, "/r/roo", false}, MatchCase{Reach::tree, "/r", false},
                    MatchCase{Reach::archives, "/r/root/a.dovrell", true},
                    MatchCase{Reach::archives, "/r/root/B.ZIP", true},
                    MatchCase{Reach::archives, "/r/root/a.dovrell.txt", false},
                    MatchCase{Reach::archives, "/r/root/sub/a.dovrell", false},
                    MatchCase{Reach::archives, "/r/root", false},
                    MatchCase{Reach::archives, "/r/root/.dovrell", false}));

TEST(Granted, ReadsBackWhatItWrote) {
  const std::vector<Entry> folders{{"/a/b", Reach::children}, {"/c", Reach::tree}};
  EXPECT_EQ(parse_granted(format_granted(folders)), folders);
}

struct RecordCase {
  const char* name;
  std::string text;
  std::vector<Entry> kept;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// RecordCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class ParseGranted : public testing::TestWithParam<RecordCase> {};

// Only what a pick could have written survives; the rest of the file still
// counts.
TEST_P(ParseGranted, KeepsOnlyWhatAPickCouldHaveWritten) {
  EXPECT_EQ(parse_granted(GetParam().text), GetParam().kept);
}

const Entry kSound{"/home/u/Backups", Reach::tree};
// Puts the tested entry before the sound one, so a parser that gave up at the first bad entry
// would lose kSound and fail the case.
std::string with_sound(const std::string& entry) {
  return R"({"folders": [)" + entry + R"(, {"path": "/home/u/Backups", "recursive": true}]})";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseGranted,
    testing::Values(
        RecordCase{"NotJson", "not json", {}},
        RecordCase{"FoldersNotAList", R"({"folders": 3})", {}},
        RecordCase{"NoFolders", R"({"picked": []})", {}},
        RecordCase{"MoreThanFolders", R"({"folders": [{"path": "/home/u/Backups", "recursive": true}], "x": 1})", {}},
        RecordCase{"Sound", with_sound(R"({"path": "/home/u/Mail", "recursive": false})"),
                   {{"/home/u/Mail", Reach::children}, kSound}},
        RecordCase{"Repeated", with_sound(R"({"path": "/home/u/Backups", "recursive": true})"), {kSound}},
        RecordCase{"TheWholeDisk", with_sound(R"({"path": "/", "recursive": true})"), {kSound}},
        RecordCase{"Relative", with_sound(R"({"path": "home/u", "recursive": true})"), {kSound}},
        RecordCase{"Empty", with_sound(R"({"path": "", "recursive": true})"), {kSound}},
        RecordCase{"Climbing", with_sound(R"({"path": "/home/u/Backups/../../..", "recursive": true})"), {kSound}},
        RecordCase{"ClimbingToAFolder", with_sound(R"({"path": "/ok/../fine", "recursive": true})"), {kSound}},
        RecordCase{"Dot", with_sound(R"({"path": "/home/./u", "recursive": true})"), {kSound}},
        RecordCase{"DoubleSlash", with_sound(R"({"path": "/home//u", "recursive": true})"), {kSound}},
        RecordCase{"LeadingDoubleSlash", with_sound(R"({"path": "//home/u", "recursive": true})"), {kSound}},
        RecordCase{"TrailingSlash", with_sound(R"({"path": "/home/u/", "recursive": true})"), {kSound}},
        RecordCase{"Nul", with_sound(R"({"path": "/home/u\u0000/x", "recursive": true})"), {kSound}},
        RecordCase{"PathNotText", with_sound(R"({"path": ["/"], "recursive": true})"), {kSound}},
        RecordCase{"NoRecursive", with_sound(R"({"path": "/home/u"})"), {kSound}},
        RecordCase{"RecursiveNotBoolean", with_sound(R"({"path": "/home/u", "recursive": "true"})"), {kSound}},
        RecordCase{"NoPath", with_sound(R"({"recursive": true})"), {kSound}},
        RecordCase{"MoreThanAPick", with_sound(R"({"path": "/home/u", "recursive": true, "reach": "all"})"), {kSound}},
        RecordCase{"NotAnObject", with_sound(R"("/home/u")"), {kSound}}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

class ScopeOnDisk : public testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::temp_directory_path() / ("orvalix-scope-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    for (const char* d : {"data", "Documents", "Downloads", "elsewhere"}) stdfs::create_directories(root_ / d);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  FsScope::Folders folders() const { return {root_ / "data", root_ / "Documents", root_ / "Downloads", root_ / "state"}; }
  void write(const std::string& rel, const std::string& text) const {
    stdfs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }
  std::string record_for(const std::string& rel, bool recursive) const {
    return format_granted({{root_ / rel, recursive ? Reach::tree : Reach::children}});
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  stdfs::path root_;
};

TEST_F(ScopeOnDisk, AdmitsTheDefaultsAndNothingElse) {
  FsScope scope(folders());
  // A path need not exist to be admitted. Relative ones start from the data folder, so
  // "../Documents/x.dovrell" is judged as an archive in the documents folder. That folder itself
  // is refused, though archives directly in it pass.
  const std::pair<std::string, bool> cases[] = {
      {at("data"), true},
      {at("data/attachment_cache/x"), true},
      {"tamsel.key", true},
      {"../Documents/x.dovrell", true},
      {at("Documents/TamselBackups"), true},
      {at("Documents/TamselBackups/a/b.dovrell"), true},
      {at("Documents/a.dovrell"), true},
      {at("Downloads/a.zip"), true},
      {at("Documents"), false},
      {at("Documents/notes.txt"), false},
      {at("Downloads/sub/a.zip"), false},
      {at("elsewhere/a.dovrell"), false},
      {"../elsewhere/x", false},
      {"/etc/passwd", false},
  };
  for (const auto& [path, admitted] : cases) EXPECT_EQ(scope.admits(path), admitted) << path;
}

TEST_F(ScopeOnDisk, NamesThePathAsGivenWhenItRefuses) {
  FsScope scope(folders());
  try {
    scope.open("../elsewhere/x", FsScope::Use::read);
    FAIL() << "no refusal";
  } catch (const ForbiddenPath& e) {
    EXPECT_STREQ(e.what(), "forbidden path: ../elsewhere/x");
  }
  // The path handed back is the real one. The test applies canonical to the data folder alone
  // because b does not exist, and needs it because the temp directory may itself lie behind a
  // link.
  EXPECT_EQ(scope.open("a/../b", FsScope::Use::write).real, stdfs::canonical(root_ / "data") / "b");
}

TEST_F(ScopeOnDisk, RemembersPickedFoldersButNotPickedFiles) {
  std::ofstream(at("elsewhere/picked.txt")) << "x";
  {
    FsScope scope(folders());
    scope.allow(at("Documents"), false);
    scope.allow(at("elsewhere/picked.txt"), false);
    EXPECT_TRUE(scope.admits(at("Documents/notes.txt")));
    EXPECT_FALSE(scope.admits(at("Documents/sub/notes.txt")));
    EXPECT_TRUE(scope.admits(at("elsewhere/picked.txt")));
    EXPECT_FALSE(scope.admits(at("elsewhere/other.txt")));
  }
  struct stat st {};
  ASSERT_EQ(::stat(at("state/fs-scope.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new scope knows just what the record holds: the folder pick is back, while the file pick
  // ended with the scope it was made in.
  FsScope again(folders());
  EXPECT_TRUE(again.admits(at("Documents/notes.txt")));
  EXPECT_FALSE(again.admits(at("elsewhere/picked.txt")));
}

TEST_F(ScopeOnDisk, OpensEverythingBelowARecursivePick) {
  FsScope scope(folders());
  scope.allow(at("elsewhere"), true);
  EXPECT_TRUE(scope.admits(at("elsewhere/a/b/c")));
  // The first scope is still alive here, so the record must have been written during allow() and
  // not on destruction.
  EXPECT_TRUE(FsScope(folders()).admits(at("elsewhere/a/b/c")));
}

TEST_F(ScopeOnDisk, DoesNotFollowALinkOutOfTheScope) {
  std::ofstream(at("elsewhere/secret")) << "x";
  stdfs::create_directory_symlink(root_ / "elsewhere", root_ / "data" / "link");
  FsScope scope(folders());
  EXPECT_FALSE(scope.admits("link/secret"));
  // A link that stays inside is fine.
  stdfs::create_directories(root_ / "data" / "real");
  stdfs::create_directory_symlink(root_ / "data" / "real", root_ / "data" / "inside");
  EXPECT_TRUE(scope.admits("inside/file"));
}

TEST_F(ScopeOnDisk, StartsFromTheDefaultsWhenItsFileIsDamaged) {
  write("state/fs-scope.json", "{broken");
  FsScope scope(folders());
  EXPECT_TRUE(scope.admits("x"));
  EXPECT_FALSE(scope.admits(at("Documents/notes.txt")));
}

// What the record holds is checked on disk too: a pick was an existing
// folder, and never the whole disk under another name.
TEST_F(ScopeOnDisk, DropsStoredFoldersThatAreGoneOrTheWholeDisk) {
  stdfs::create_directories(root_ / "elsewhere" / "kept");
  stdfs::create_directory_symlink(root_ / "elsewhere" / "kept", root_ / "through-link");
  stdfs::create_directory_symlink("/", root_ / "disk");
  std::ofstream(at("elsewhere/a-file")) << "x";
  nlohmann::json picks = nlohmann::json::array();
  for (const char* rel : {"elsewhere/kept", "through-link", "disk", "missing", "elsewhere/a-file"}) {
    picks.push_back({{"path", at(rel)}, {"recursive", true}});
  }
  picks.push_back({{"path", "/proc/self/root"}, {"recursive", true}});
  write("state/fs-scope.json", nlohmann::json{{"folders", picks}}.dump());

  // The stored folders are checked during construction, so the layout above has to be complete by
  // now. Both disk and /proc/self/root resolve to "/", missing is not there and a-file is not a
  // folder, so those four are dropped; through-link leads to an existing folder and stays.
  FsScope scope(folders());
  stdfs::create_directories(root_ / "missing");  // made after the start: too late
  const std::pair<std::string, bool> cases[] = {
      {at("elsewhere/kept/x"), true},
      // A pick through a link is stored as the dialog named it.
      {at("through-link/x"), true},
      {at("disk/etc/hostname"), false},
      {"/etc/hostname", false},
      {"/proc/self/root/etc/hostname", false},
      {at("missing/x"), false},
  };
  for (const auto& [path, admitted] : cases) EXPECT_EQ(scope.admits(path), admitted) << path;
}

TEST_F(ScopeOnDisk, HoldsAPickOfTheWholeDiskForThisProcessOnly) {
  stdfs::create_directory_symlink("/", root_ / "disk");
  for (const auto& picked : {stdfs::path("/"), root_ / "disk"}) {
    // The leading slash has to go, because appending an absolute path would replace picked
    // altogether. For the link the probe is root_/disk followed by the full path of elsewhere/x, a
    // place that the default folders do not cover.
    const auto probe = (picked / (root_ / "elsewhere" / "x").relative_path()).string();
    {
      FsScope scope(folders());
      scope.allow(picked.string(), true);
      EXPECT_TRUE(scope.admits(probe)) << picked;
    }
    // The pick is honoured while its scope lives but does not last, so a new scope refuses the
    // same path.
    EXPECT_FALSE(FsScope(folders()).admits(probe)) << picked;
  }
}

// With the user's whole home picked, the record is inside the pick: it is
// refused by name, and so are moves of the folders that hold it.
TEST_F(ScopeOnDisk, KeepsTheRecordOutOfEveryPagesReach) {
  stdfs::create_directories(root_ / "elsewhere");
  {
    FsScope first(folders());
    first.allow(root_.string(), true);
  }
  ASSERT_TRUE(stdfs::exists(root_ / "state" / "fs-scope.json"));
  stdfs::create_directory_symlink(root_ / "state", root_ / "data" / "alias");
  FsScope scope(folders());
  using Use = FsScope::Use;
  struct Case {
    std::string path;
    Use use;
    bool admitted;
  };
  // The record is refused for each use, and so is a write to ".fs-scope.json.a1b2c3d4", but
  // fs-scope.json.bak and other files beside it are ordinary. A folder that holds the record,
  // directly or further down, can be read but not moved, since the record would go with it: hence
  // state and root_. The data folder is held in place in the same way for the former record name.
  const Case cases[] = {
      {at("state/fs-scope.json"), Use::read, false},
      {at("state/fs-scope.json"), Use::inspect, false},
      {at("state/fs-scope.json"), Use::write, false},
      {at("state/fs-scope.json"), Use::move, false},
      {at("state/./fs-scope.json"), Use::write, false},
      {at("state/.fs-scope.json.a1b2c3d4"), Use::write, false},
      {at("data/alias/fs-scope.json"), Use::write, false},
      {"alias/fs-scope.json", Use::read, false},
      {at("state"), Use::move, false},
      {at("data/alias"), Use::move, true},  // the link itself, not the folder
      {root_.string(), Use::move, false},
      {at("state"), Use::read, true},
      {at("state/other.json"), Use::write, true},
      {at("state/fs-scope.json.bak"), Use::write, true},
      {root_.string(), Use::read, true},
      // The former place in the data folder, where pages write.
      {"fs-scope.json", Use::write, false},
      {at("data/fs-scope.json"), Use::read, false},
      {at("data/fs-scope.json"), Use::move, false},
      {at("data"), Use::move, false},
      {"other-scope.json", Use::write, true},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.admits(c.path, c.use), c.admitted) << c.path << " " << int(c.use);
}

// A state folder reached through a link (a linked ~/.local) is guarded by
// its real name as well.
TEST_F(ScopeOnDisk, RefusesTheRecordByItsRealNameToo) {
  stdfs::create_directories(root_ / "real-state");
  stdfs::create_directory_symlink(root_ / "real-state", root_ / "linked-state");
  auto f = folders();
  f.state = root_ / "linked-state";
  FsScope scope(f);
  scope.allow(root_.string(), true);
  // The record was written through the link, so it lies in real-state. The pick of root_ covers
  // both names, which means that the refusals below come from the guard on the record and not from
  // the place.
  ASSERT_TRUE(stdfs::exists(root_ / "real-state" / "fs-scope.json"));
  for (const char* rel : {"real-state/fs-scope.json", "linked-state/fs-scope.json"}) {
    EXPECT_FALSE(scope.admits(at(rel), FsScope::Use::write)) << rel;
  }
  EXPECT_FALSE(scope.admits(at("real-state"), FsScope::Use::move));
  EXPECT_TRUE(scope.admits(at("real-state/notes.txt"), FsScope::Use::write));
}

TEST_F(ScopeOnDisk, MovesARecordLeftInTheDataFolder) {
  // The stored folder has to exist when the scope starts, or its entry would be dropped and the
  // admission below would fail whether or not the record was moved.
  stdfs::create_directories(root_ / "elsewhere" / "picked");
  const auto record = record_for("elsewhere/picked", true);
  write("data/fs-scope.json", record);
  FsScope scope(folders());
  EXPECT_TRUE(scope.admits(at("elsewhere/picked/a/b")));
  EXPECT_FALSE(stdfs::exists(root_ / "data" / "fs-scope.json"));
  std::ifstream moved(at("state/fs-scope.json"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), record);
  struct stat st {};
  ASSERT_EQ(::stat(at("state/fs-scope.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ScopeOnDisk, IgnoresTheFormerPlaceOnceTheRecordHasMoved) {
  stdfs::create_directories(root_ / "elsewhere" / "current");
  stdfs::create_directories(root_ / "elsewhere" / "stale");
  write("state/fs-scope.json", record_for("elsewhere/current", false));
  write("data/fs-scope.json", record_for("elsewhere/stale", false));
  FsScope scope(folders());
  // Both folders exist, so stale is refused because its record was not used, not because its entry
  // failed the check on disk. The former file is removed all the same, which leaves a single
  // record.
  EXPECT_TRUE(scope.admits(at("elsewhere/current/x")));
  EXPECT_FALSE(scope.admits(at("elsewhere/stale/x")));
  EXPECT_FALSE(stdfs::exists(root_ / "data" / "fs-scope.json"));
}

TEST_F(ScopeOnDisk, KeepsTheFormerRecordWhenTheNewPlaceCannotBeWritten) {
  stdfs::create_directories(root_ / "elsewhere" / "picked");
  write("data/fs-scope.json", record_for("elsewhere/picked", false));
  // A plain file named state keeps the folder from being made, even when the tests run as root,
  // whom permissions would not stop.
  write("state", "a file where the folder should be");
  FsScope scope(folders());
  // The picks in the former record still count, and the file stays because it is the one copy of
  // them.
  EXPECT_TRUE(scope.admits(at("elsewhere/picked/x")));
  EXPECT_TRUE(stdfs::exists(root_ / "data" / "fs-scope.json"));
}

// A link whose target is missing is checked by where it leads, for reads and
// writes alike; renaming or removing it concerns the link alone.
TEST_F(ScopeOnDisk, ChecksADanglingLinkByWhereItLeads) {
  stdfs::create_symlink(root_ / "elsewhere" / "x.txt", root_ / "data" / "dangling");
  // The target of this link is missing too but would lie in the data folder, so the scope admits a
  // write to it.
  stdfs::create_symlink(root_ / "data" / "x.txt", root_ / "data" / "inside");
  FsScope scope(folders());
  using Use = FsScope::Use;
  EXPECT_FALSE(scope.admits("dangling", Use::read));
  EXPECT_FALSE(scope.admits("dangling", Use::write));
  EXPECT_FALSE(scope.admits("dangling/sub", Use::write));
  EXPECT_TRUE(scope.admits("dangling", Use::move));
  EXPECT_TRUE(scope.admits("dangling", Use::inspect));
  EXPECT_TRUE(scope.admits("inside", Use::write));
}

}  // namespace
