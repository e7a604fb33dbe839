#include "shell/path_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace stdfs = std::filesystem;
using orvalix::shell::FinalLink;
using orvalix::shell::walk_path;

// A small tree with every kind of link a walk meets:
//   real/           a folder, with file.txt and sub/
//   up -> real      a relative link to a folder
//   abs -> <root>/real/sub   an absolute one
//   chain -> up     a link to a link
//   back -> real/sub/..      a target that climbs
//   file -> real/file.txt
//   dangling -> gone/x.txt   a link to nothing (its folder is missing too)
//   dangling_file -> real/none.txt  a link to a missing file in a real folder
//   loop_a -> loop_b -> loop_a
//   rootlink -> /
class Walk : public testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::temp_directory_path() / ("orvalix-walk-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    stdfs::create_directories(root_ / "real" / "sub");
    std::ofstream(root_ / "real" / "file.txt") << "x";
    stdfs::create_directory_symlink("real", root_ / "up");
    stdfs::create_directory_symlink(root_ / "real" / "sub", root_ / "abs");
    stdfs::create_directory_symlink("up", root_ / "chain");
    stdfs::create_directory_symlink("real/sub/..", root_ / "back");
    stdfs::create_symlink("real/file.txt", root_ / "file");
    stdfs::create_symlink("gone/x.txt", root_ / "dangling");
    stdfs::create_symlink("real/none.txt", root_ / "dangling_file");
    stdfs::create_symlink("loop_b", root_ / "loop_a");
    stdfs::create_symlink("loop_a", root_ / "loop_b");
    stdfs::create_directory_symlink("/", root_ / "rootlink");
    // The fixture's own path may pass through links (a temporary folder
    // under a linked /tmp): what the walk reports is the real one.
    real_root_ = stdfs::canonical(root_);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  stdfs::path root_, real_root_;
};

TEST_F(Walk, ReportsTheRealPathAndWhatIsMissing) {
  struct Case {
    const char* path;
    FinalLink final_link;
    const char* real;  // below the fixture, or absolute
    std::size_t rest;  // names left below the folder reached
  };
  const Case cases[] = {
      {"real/file.txt", FinalLink::follow, "real/file.txt", 1},
      {"up/file.txt", FinalLink::follow, "real/file.txt", 1},
      {"chain/sub", FinalLink::follow, "real/sub", 1},
      {"abs/new.txt", FinalLink::keep, "real/sub/new.txt", 1},
      {"back/file.txt", FinalLink::follow, "real/file.txt", 1},
      // A link in the last place: walked when following, itself when kept.
      {"file", FinalLink::follow, "real/file.txt", 1},
      {"file", FinalLink::keep, "file", 1},
      {"up", FinalLink::follow, "real", 1},
      {"up", FinalLink::keep, "up", 1},
      // A dangling link leads where its target would be, however far away.
      {"dangling", FinalLink::follow, "gone/x.txt", 2},
      {"dangling", FinalLink::keep, "dangling", 1},
      {"dangling_file", FinalLink::follow, "real/none.txt", 1},
      {"real/a/b/c", FinalLink::keep, "real/a/b/c", 3},
      {"rootlink/etc", FinalLink::keep, "/etc", 1},
  };
  for (const auto& c : cases) {
    const auto walked = walk_path(root_ / c.path, c.final_link);
    const stdfs::path expected = c.real[0] == '/' ? stdfs::path(c.real) : real_root_ / c.real;
    EXPECT_EQ(walked.real, expected) << c.path;
    EXPECT_EQ(walked.rest.size(), c.rest) << c.path;
  }
}

TEST_F(Walk, GivesTheFolderItselfForTheRootOrALinkThatClimbsToAFolder) {
  for (const auto& [path, real] : {std::pair{stdfs::path("/"), stdfs::path("/")},
                                   std::pair{root_ / "rootlink", stdfs::path("/")}}) {
    const auto walked = walk_path(path, FinalLink::follow);
    EXPECT_EQ(walked.real, real) << path;
    EXPECT_TRUE(walked.rest.empty()) << path;
    EXPECT_EQ(walked.name(path), ".");
  }
}

// The descriptor is the folder the real path names, not a fresh lookup.
TEST_F(Walk, HoldsTheFolderItReports) {
  const auto walked = walk_path(root_ / "chain" / "file.txt", FinalLink::follow);
  struct stat held {}, named {};
  ASSERT_EQ(::fstat(walked.folder.get(), &held), 0);
  ASSERT_EQ(::stat((root_ / "real").c_str(), &named), 0);
  EXPECT_EQ(held.st_ino, named.st_ino);
  EXPECT_EQ(walked.name(root_), "file.txt");
}

TEST_F(Walk, FailsWhereNoLookupCouldGoOn) {
  struct Case {
    const char* path;
    FinalLink final_link;
    std::errc code;
  };
  const Case cases[] = {
      {"loop_a", FinalLink::follow, std::errc::too_many_symbolic_link_levels},
      {"loop_a/x", FinalLink::keep, std::errc::too_many_symbolic_link_levels},
      {"real/file.txt/x", FinalLink::keep, std::errc::not_a_directory},
      {"file/x", FinalLink::keep, std::errc::not_a_directory},
  };
  for (const auto& c : cases) {
    try {
      walk_path(root_ / c.path, c.final_link);
      ADD_FAILURE() << c.path << ": no failure";
    } catch (const stdfs::filesystem_error& e) {
      EXPECT_EQ(e.code(), std::make_error_code(c.code)) << c.path;
    }
  }
}

TEST_F(Walk, NamesAMissingFolderOnTheWayAsMissing) {
  const auto walked = walk_path(root_ / "real" / "a" / "b", FinalLink::keep);
  try {
    walked.name("a/b");
    FAIL() << "no failure";
  } catch (const stdfs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path1(), "a/b");
  }
}

}  // namespace
