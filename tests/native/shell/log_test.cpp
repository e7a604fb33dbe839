/*
 * Checks the logger from its pure rules up to a file on disk. Two plain tests pin the text of a
 * line and the rule for starting a new file; the fixture tests then open a logger on a folder of
 * their own, write through it and read the file back while the logger is still open. They rely on
 * a default limit of 40000 bytes, since the fixture's helper leaves the limit unset. One test goes
 * through the process-wide logger instead, which has to be installed first and taken out again
 * before the test ends.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace orvalix::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The 999 milliseconds are cut off, not rounded up: the expected second stays 58. sys_days counts
// from UTC midnight, so the expected text holds in every time zone only if lines are stamped in
// UTC. The second date checks zero padding, and the empty message shows that the space after the
// level stays.
TEST(LogLineTest, FourBracketedGroupsThenTheMessage) {
  const auto when = sys_days{year{2026} / 12 / 31} + hours{8} + minutes{52} + seconds{58} + milliseconds{999};
  EXPECT_EQ(format_line(when, "app_lib::imap::client", Level::Info, "connected"),
            "[2026-12-31][08:52:58][app_lib::imap::client][INFO] connected\n");
  const auto early = sys_days{year{2027} / 1 / 2} + seconds{3};
  const std::pair<Level, std::string_view> levels[] = {
      {Level::Error, "ERROR"}, {Level::Warn, "WARN"}, {Level::Info, "INFO"},
      {Level::Debug, "DEBUG"}, {Level::Trace, "TRACE"},
  };
  for (const auto& [level, name] : levels) {
    EXPECT_EQ(format_line(early, "t", level, ""), "[2027-01-02][00:00:03][t][" + std::string(name) + "] \n");
  }
}

// The rule is a non-empty file and size + line > limit: 39990 + 20 = 40010 rotates, 39980 + 20 =
// 40000 does not, 39981 + 20 = 40001 does. The size check comes first, because rotating an empty
// file for an oversized line would gain nothing.
TEST(LogRotationRuleTest, RotatesOnlyAFileWithDataThatWouldPassTheLimit) {
  struct Case {
    std::uint64_t size, line;
    bool rotate;
  };
  const Case cases[] = {
      {39990, 20, true},
      {39980, 20, false},  // reaches the limit exactly: not past it
      {39981, 20, true},
      {0, 50000, false},  // a long line into an empty file is written whole
      {10, 50000, true},
      {40000, 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(must_rotate(c.size, c.line, 40000), c.rotate) << c.size << " + " << c.line;
  }
}

class LoggerTest : public ::testing::Test {
 protected:
  // The test's name is part of the folder, so tests don't read each other's files. The folder is
  // cleared but not created, which leaves making the whole path to Logger::open.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("orvalix-log-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file() const { return root_ / "data" / "com.orvalix.orvalix" / "logs" / "Orvalix.log"; }

  std::shared_ptr<Logger> open_logger(Level level = Level::Info,
                                      std::vector<std::pair<std::string, Level>> targets = {}) {
    Config c;
    c.file = file();
    c.level = level;
    c.target_levels = std::move(targets);
    c.to_stdout = false;
    return Logger::open(std::move(c));
  }

  // The temporary stream closes at the end of the statement, so the bytes are on disk before a
  // logger looks at the file size.
  void prefill(std::size_t bytes) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << std::string(bytes, 'x');
  }

  // Opens the file anew while the logger may still hold it, so a line is seen here only if write()
  // has handed it to the system before returning.
  std::string contents() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The time of the call doesn't matter: date and time have a fixed width. For "t", Info and
  // "line" the sum is 12 + 10 + 3 + 6 + 1 + 4 + 1 = 37 bytes.
  static std::size_t line_length(std::string_view target, Level level, std::string_view message) {
    return format_line(system_clock::now(), target, level, message).size();
  }

  fs::path root_;
};

TEST_F(LoggerTest, CreatesPrivateFolderAndFile) {
  auto logger = open_logger();
  logger->write("t", Level::Info, "hello");
  struct stat st {};
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. The parent "data" is checked as
  // well, since folders made on the way must be as private as the last one.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((root_ / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(contents().ends_with("][t][INFO] hello\n"));
}

TEST_F(LoggerTest, AppendsToAFileBelowTheLimit) {
  prefill(39999);
  auto logger = open_logger();
  EXPECT_EQ(contents().size(), 39999u);
}

// Opening uses a stricter bound than writing: a file of exactly 40000 bytes is emptied here,
// though a write may fill it to that size. One byte less, as in the test before, is kept.
TEST_F(LoggerTest, FileAtTheLimitIsEmptiedAtOpen) {
  prefill(40000);
  auto logger = open_logger();
  EXPECT_EQ(contents(), "");
  logger->write("t", Level::Warn, "first");
  EXPECT_TRUE(contents().starts_with("["));
  EXPECT_TRUE(contents().ends_with("[t][WARN] first\n"));
}

TEST_F(LoggerTest, LineThatWouldPassTheLimitStartsANewFile) {
  prefill(39990);
  auto logger = open_logger();
  logger->write("t", Level::Info, "line");
  const auto text = contents();
  EXPECT_EQ(text.size(), line_length("t", Level::Info, "line"));
  EXPECT_TRUE(text.ends_with("[t][INFO] line\n"));
}

// The first line fills the file to 40000 exactly. The second has the same length and would reach
// 40000 + len, so it starts a new file and the size drops back to len.
TEST_F(LoggerTest, LineReachingTheLimitExactlyIsAppended) {
  const auto len = line_length("t", Level::Info, "line");
  prefill(40000 - len);
  auto logger = open_logger();
  logger->write("t", Level::Info, "line");
  EXPECT_EQ(contents().size(), 40000u);
  logger->write("t", Level::Info, "next");
  EXPECT_EQ(contents().size(), len);
}

TEST_F(LoggerTest, LongLineIsWrittenWholeIntoAFreshFile) {
  auto logger = open_logger();
  logger->write("t", Level::Info, "short");
  const std::string big(50000, 'b');
  logger->write("t", Level::Info, big);
  EXPECT_EQ(contents().size(), line_length("t", Level::Info, big));
  // The long line left the file past the limit, so the next write replaces it. The letter b occurs
  // in no other part of the last line, which makes its absence proof that the old content is gone.
  logger->write("t", Level::Info, "after");
  EXPECT_TRUE(contents().ends_with("[t][INFO] after\n"));
  EXPECT_EQ(contents().find('b'), std::string::npos);
}

TEST_F(LoggerTest, LevelsGlobalAndPerTarget) {
  auto logger = open_logger(Level::Info, {{"sql::statements", Level::Warn}});
  logger->write("app", Level::Debug, "app-debug");
  logger->write("app", Level::Trace, "app-trace");
  logger->write("app", Level::Info, "app-info");
  logger->write("sql::statements", Level::Info, "sql-info");
  logger->write("sql::statements", Level::Warn, "sql-warn");
  logger->write("sql::statements::x", Level::Info, "sub-info");  // exact targets only
  const auto text = contents();
  EXPECT_EQ(text.find("app-debug"), std::string::npos);
  EXPECT_EQ(text.find("app-trace"), std::string::npos);
  EXPECT_NE(text.find("[app][INFO] app-info"), std::string::npos);
  EXPECT_EQ(text.find("sql-info"), std::string::npos);
  EXPECT_NE(text.find("[sql::statements][WARN] sql-warn"), std::string::npos);
  EXPECT_NE(text.find("sub-info"), std::string::npos);
  EXPECT_FALSE(logger->enabled("sql::statements", Level::Info));
  EXPECT_TRUE(logger->enabled("other", Level::Error));
}

// Without an installed logger even an Error is dropped. The counter shows that record() calls its
// function only for an enabled level, so building a costly message is skipped for Debug.
// install(nullptr) also keeps the logger from staying installed after the fixture has removed its
// folder.
TEST_F(LoggerTest, ProcessLoggerWritesOnlyWhenInstalled) {
  write("t", Level::Error, "dropped before install");
  EXPECT_FALSE(enabled("t", Level::Error));
  install(open_logger());
  int made = 0;
  record("t", Level::Info, [&] { ++made; return std::string("via record"); });
  record("t", Level::Debug, [&] { ++made; return std::string("not made"); });
  write("t", Level::Error, "via write");
  install(nullptr);
  write("t", Level::Error, "dropped after");
  EXPECT_EQ(made, 1);
  const auto text = contents();
  EXPECT_NE(text.find("[t][INFO] via record\n"), std::string::npos);
  EXPECT_NE(text.find("[t][ERROR] via write\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST_F(LoggerTest, LinesFromManyThreadsNeverInterleave) {
  Config c;
  c.file = file();
  // A line takes 134 bytes here, so 1600 lines make 214400: past the default limit, where rotation
  // would lose lines and break the count.
  c.max_file_bytes = 10'000'000;
  c.to_stdout = false;
  auto logger = Logger::open(c);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the logger is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) logger->write("w" + std::to_string(t), Level::Info, std::string(100, 'a' + t));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(contents());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    const auto at = line.find("[INFO] ");
    ASSERT_NE(at, std::string::npos) << line;
    const auto body = line.substr(at + 7);
    // Each thread writes one letter 100 times, so a body with two letters or another length means
    // that two lines were mixed.
    ASSERT_EQ(body, std::string(100, body.front())) << line;
  }
  EXPECT_EQ(count, 1600);
}

TEST_F(LoggerTest, OpenFailsWhenTheFolderCannotBeMade) {
  fs::create_directories(root_);
  // A plain file takes the name of a folder on the path. A std::filesystem::filesystem_error would
  // pass too, as it derives from std::runtime_error.
  std::ofstream(root_ / "data") << "a file where a folder should be";
  EXPECT_THROW(open_logger(), std::runtime_error);
}

}  // namespace
}  // namespace orvalix::log
