/*
 * Runs the guard with real processes: the test process acquires a folder first, then a forked
 * child acquires the same folder and hands over its arguments while the test polls for them. The
 * child reports its role through its exit code, which the parent collects. Each test gets a fresh
 * folder, so a socket left by one can't affect the next.
 */
#include "shell/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

using orvalix::shell::SingleInstance;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvalix-guard-XXXXXX";
    // mkdtemp writes the generated name over the X's, so the template must be a writable array,
    // not a pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A second process of the program: it forwards its arguments and reports
  // its role through the exit code (0 forwarded, 1 first, 2 failure).
  pid_t second_launch(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      try {
        auto guard = SingleInstance::acquire(folder_, args);
        // _exit ends the child at once; a normal return would let it go on running the parent's
        // tests and remove the shared folder in TearDown.
        _exit(guard.role() == SingleInstance::Role::Forwarded ? 0 : 1);
      } catch (...) {
        _exit(2);
      }
    }
    return pid;
  }

  static int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path folder_;
};

TEST_F(SingleInstanceTest, SecondProcessHandsOverItsWholeArgumentListInOrder) {
  auto first = SingleInstance::acquire(folder_, {"/usr/bin/orvalix"});
  ASSERT_EQ(first.role(), SingleInstance::Role::First);

  const std::vector<std::string> args = {"/opt/orvalix/orvalix", "--hidden", "mailto:a@b.test?subject=hi there",
                                         "", "ünïcode \"quoted\""};
  const pid_t pid = second_launch(args);
  std::optional<std::vector<std::string>> received;
  // Up to 100 tries 20 ms apart give the child about two seconds to connect.
  for (int i = 0; i < 100 && !received; ++i) {
    received = first.accept_one();
    if (!received) usleep(20000);
  }
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, args);
  EXPECT_EQ(wait_exit(pid), 0);
}

TEST_F(SingleInstanceTest, ReleasedGuardLetsTheNextProcessBeFirst) {
  auto first = SingleInstance::acquire(folder_, {"a"});
  first.release();
  EXPECT_EQ(wait_exit(second_launch({"b"})), 1);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedProcessIsReplaced) {
  // A killed process leaves its socket file behind, with nobody listening.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder_ / "instance.sock").string();
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing the descriptor doesn't unlink the bound path, so the socket file stays with no
  // listener.
  close(fd);

  auto next = SingleInstance::acquire(folder_, {"b"});
  EXPECT_EQ(next.role(), SingleInstance::Role::First);
}

}  // namespace
