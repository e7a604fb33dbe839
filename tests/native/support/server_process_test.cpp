// What a suite says when its test server does not start: the failure must
// carry the start script's reason, or a red run only says "not running".
// Each case runs a start.sh of its own from a scratch folder.
#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvalix::test {
namespace {

// Owns one scratch directory for the length of a scope. Copying is deleted because the destructor
// removes the directory, and a second owner would lose its scripts when the first one went.
class ScriptFolder {
 public:
  ScriptFolder() {
    std::string pattern = "/tmp/orvalix-scripts-XXXXXX";
    // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to be a
    // writable string and not a literal.
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScriptFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;

  void write(const std::string& name, const std::string& body) const {
    const std::string file = path_ + "/" + name;
    // The stream is a temporary, so the file is flushed and closed when this statement ends. A
    // script still open for writing could be refused by the system when it is run.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ServerProcessTest, AFailedStartIsReportedWithTheScriptsOwnReason) {
  struct Case {
    const char* name;
    const char* start;
    std::vector<std::string> said;     // in the first report
    std::vector<std::string> not_said;
  };
  const Case cases[] = {
      {"a reason on stderr",
       "echo 'dovecot is not installed (no dovecot on PATH=/bin)' >&2; exit 1",
       {"tests/servers/fake/start.sh exited with status 1, so the server is not running; its output ends:\n"
        "  dovecot is not installed (no dovecot on PATH=/bin)"},
       {}},
      {"stdout and stderr both kept", "echo preparing; echo 'bind: Address already in use' >&2; exit 3",
       {"exited with status 3", "  preparing\n  bind: Address already in use"},
       {}},
      {"only the end of a long output",
       "i=1; while [ $i -le 40 ]; do echo \"line $i\"; i=$((i+1)); done; echo 'the server log ends here' >&2; exit 1",
       {"ends:\n  line 17\n", "  line 40\n  the server log ends here"},
       {"line 16\n"}},
      {"nothing written", "exit 2", {"exited with status 2, so the server is not running; it wrote nothing"}, {}},
      {"killed", "kill -9 $$", {"signal 9"}, {}},
  };
  for (const auto& c : cases) {
    ScriptFolder scripts;
    scripts.write("start.sh", c.start);
    scripts.write("stop.sh", "exit 0");
    // The second argument is the name used in reports: the expected texts say
    // tests/servers/fake/start.sh although the script that runs lies in the scratch folder.
    auto server = ServerProcess::with_scripts(scripts.path(), "tests/servers/fake", "support-test");
    EXPECT_FALSE(server.start("")) << c.name;
    EXPECT_FALSE(server.running()) << c.name;
    // Read once and kept, because a second call on the same server returns the shorter text that
    // leaves the output out.
    const std::string first = server.failure_report();
    for (const auto& text : c.said) EXPECT_NE(first.find(text), std::string::npos) << c.name << ":\n" << first;
    for (const auto& text : c.not_said) EXPECT_EQ(first.find(text), std::string::npos) << c.name << ":\n" << first;
  }
}

TEST(ServerProcessTest, LaterReportsPointBackInsteadOfRepeatingTheOutput) {
  ScriptFolder scripts;
  scripts.write("start.sh", "echo 'no aiosmtpd' >&2; exit 1");
  scripts.write("stop.sh", "exit 0");
  auto server = ServerProcess::with_scripts(scripts.path(), "tests/servers/fake", "support-test");
  server.start("");
  EXPECT_NE(server.failure_report().find("no aiosmtpd"), std::string::npos);
  EXPECT_EQ(server.failure_report(),
            "tests/servers/fake/start.sh exited with status 1, so the server is not running "
            "(its output is in the first test that failed for it)");
}

TEST(ServerProcessTest, AServerNeverStartedIsNotRunningAndSaysSo) {
  ScriptFolder scripts;
  auto server = ServerProcess::with_scripts(scripts.path(), "tests/servers/fake", "support-test");
  EXPECT_FALSE(server.running());
  EXPECT_EQ(server.failure_report(), "tests/servers/fake/start.sh was never run");
}

TEST(ServerProcessTest, AStartThatFailedHalfwayIsStillStoppedAndCleared) {
  ScriptFolder scripts;
  const std::string stopped = scripts.path() + "/stopped";
  // The first argument is the server's state directory and the rest come from start(). Leaving
  // files there before exiting with 1 makes this a start that failed halfway.
  scripts.write("start.sh", "touch \"$1/state\"; echo \"$2 $3\" > \"$1/arguments\"; exit 1");
  // The arguments are copied into the script folder because stop() removes the state directory,
  // and with it the file they were read from.
  scripts.write("stop.sh", "cat \"$1/arguments\" > '" + stopped + "'");
  auto server = ServerProcess::with_scripts(scripts.path(), "tests/servers/fake", "support-test");
  // The inner quotes must survive as shell quoting: $2 is 7 and $3 is "two words". Split at each
  // space, $3 would be "two" and the line would read "7 two".
  EXPECT_FALSE(server.start("7 'two words'"));
  const std::string dir = server.dir();
  ASSERT_TRUE(std::filesystem::exists(dir + "/state"));
  server.stop();
  EXPECT_FALSE(std::filesystem::exists(dir));
  std::ifstream in(stopped);
  std::string arguments;
  std::getline(in, arguments);
  EXPECT_EQ(arguments, "7 two words");
}

}  // namespace
}  // namespace orvalix::test
