/*
 * Checks the path functions as plain text work: paths go in, the returned strings are compared,
 * and no test makes a file or depends on another.
 */
#include "shell/facilities/path.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orvalix::shell::path_ops;
namespace path_ops = orvalix::shell::path_ops;  // ::basename and ::dirname exist too

TEST(PathOps, Normalize) {
  // A trailing slash survives, so a//b/../c/ becomes a/c/. A .. above the root is dropped, while
  // leading ones in a relative path stay.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},          {"a//b/../c/", "a/c/"}, {"/../a", "/a"},   {"../../a", "../../a"},
      {"a/..", "."},      {"./", "./"},           {"/", "/"},        {"/a/./b", "/a/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize(in), out) << in;
}

TEST(PathOps, JoinAndResolve) {
  EXPECT_EQ(join({}), ".");
  EXPECT_EQ(join({"/home/u/Documents", "TamselBackups", "x.dovrell"}), "/home/u/Documents/TamselBackups/x.dovrell");
  // The empty piece is skipped and a later absolute piece doesn't start over: a/../b/c folds to
  // b/c.
  EXPECT_EQ(join({"a", "", "../b", "/c"}), "b/c");
  EXPECT_EQ(resolve({"x", "y/"}, "/data"), "/data/x/y");
  // Here the last absolute piece does start over, so /ignored and the base /data both drop out.
  EXPECT_EQ(resolve({"/ignored", "/abs", "z"}, "/data"), "/abs/z");
  EXPECT_EQ(resolve({}, "/data"), "/data");
}

TEST(PathOps, Parts) {
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      // path, dirname, basename, extname
      {"/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {"/a/b/", "/a", "b", ""},
      {"c.tar.gz", ".", "c.tar.gz", ".gz"},
      {"/", "/", "", ""},
      {".bashrc", ".", ".bashrc", ""},
      {"a.", ".", "a.", "."},
      {"/x", "/", "x", ""},
  };
  for (const auto& [p, dir, base, ext] : cases) {
    EXPECT_EQ(path_ops::dirname(p), dir) << p;
    EXPECT_EQ(path_ops::basename(p), base) << p;
    EXPECT_EQ(extname(p), ext) << p;
  }
  EXPECT_EQ(path_ops::basename("/x/a.dovrell", ".dovrell"), "a");
  // A suffix equal to the whole name is kept, or the result would be empty.
  EXPECT_EQ(path_ops::basename("/x/.dovrell", ".dovrell"), ".dovrell");
  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
}

}  // namespace
