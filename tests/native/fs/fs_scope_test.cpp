#include "shell/fs_scope.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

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
  const auto got = normalize(c.input, "/home/u/data");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Normalize,
                         testing::Values(NormalizeCase{"", "/home/u/data"},
                                         NormalizeCase{"tamsel.key", "/home/u/data/tamsel.key"},
                                         NormalizeCase{"./a//b/", "/home/u/data/a/b"},
                                         NormalizeCase{"a/../../data2/x", "/home/u/data2/x"},
                                         NormalizeCase{"../../../../..", "/"},
                                         NormalizeCase{"/x/./y/../z", "/x/z"},
                                         NormalizeCase{"/", "/"}));

TEST(NormalizeNul, RefusesAPathWithANul) {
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

TEST(Granted, SkipsWhatItNeverWrites) {
  EXPECT_TRUE(parse_granted("not json").empty());
  EXPECT_TRUE(parse_granted(R"({"folders": 3})").empty());
  const auto got = parse_granted(
      R"({"folders": [{"path": "relative/x"}, {"recursive": true}, {"path": "/ok/../fine", "recursive": true}]})");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Entry{"/fine", Reach::tree}));
}

class ScopeOnDisk : public testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::temp_directory_path() / ("orvalix-scope-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    for (const char* d : {"data", "Documents", "Downloads", "elsewhere"}) stdfs::create_directories(root_ / d);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  FsScope::Folders folders() const { return {root_ / "data", root_ / "Documents", root_ / "Downloads"}; }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  stdfs::path root_;
};

TEST_F(ScopeOnDisk, AdmitsTheDefaultsAndNothingElse) {
  FsScope scope(folders());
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
    scope.check("../elsewhere/x");
    FAIL() << "no refusal";
  } catch (const ForbiddenPath& e) {
    EXPECT_STREQ(e.what(), "forbidden path: ../elsewhere/x");
  }
  EXPECT_EQ(scope.check("a/../b"), root_ / "data" / "b");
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
  ASSERT_EQ(::stat(at("data/fs-scope.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  FsScope again(folders());
  EXPECT_TRUE(again.admits(at("Documents/notes.txt")));
  EXPECT_FALSE(again.admits(at("elsewhere/picked.txt")));
}

TEST_F(ScopeOnDisk, OpensEverythingBelowARecursivePick) {
  FsScope scope(folders());
  scope.allow(at("elsewhere"), true);
  EXPECT_TRUE(scope.admits(at("elsewhere/a/b/c")));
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
  std::ofstream(at("data/fs-scope.json")) << "{broken";
  FsScope scope(folders());
  EXPECT_TRUE(scope.admits("x"));
  EXPECT_FALSE(scope.admits(at("Documents/notes.txt")));
}

}  // namespace
