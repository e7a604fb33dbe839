/*
 * Checks which addresses the opener lets out and what it answers when it refuses. The scope rule
 * is tested directly with a table of URLs. The fixture tests send commands through the registry
 * with an environment variable naming a log file, so that allowed URLs are written there and can
 * be compared. That variable has to be set before a command runs, and each test sets it for its
 * own duration.
 */
#include "shell/facilities/opener.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop_fixture.hpp"

namespace orvalix::shell {
namespace {

using testing::call;
using testing::ScopedEnv;

TEST(OpenerScopeTest, AdmitsTheFourSchemesOnly) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:ada@example.com?subject=Hi", true},
      {"tel:+15551234", true},
      {"MailTo:ada@example.com", true},
      {"http://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.com/", false},
      {"orvalix://localhost/index.html", false},
      {"https:/example.com", false},
      {"https:example.com", false},
      {"httpsx://example.com", false},
      {" https://example.com", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {"https://example.com/\x7f", false},
      {"/home/ada", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
}

class OpenerFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests apart when they run in parallel.
    folder_ = std::filesystem::temp_directory_path() /
              ("orvalix-opener-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    log_ = folder_ / "opened.log";
    register_opener_facility(registry_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A log that does not exist reads as empty text.
  std::string logged() const {
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  FacilityRegistry registry_;
  std::filesystem::path folder_, log_;
};

TEST_F(OpenerFacilityTest, TestModeRecordsEachAllowedUrlAsOneLine) {
  // ScopedEnv keeps this pointer instead of copying the name, so it must stay valid and
  // null-terminated until env ends.
  ScopedEnv env(kOpenerTestLogVariable.data(), log_.string());
  ASSERT_TRUE(call(registry_, "opener:open_url", {{"url", "https://example.com/x"}}).ok);
  ASSERT_TRUE(call(registry_, "opener:open_url", {{"url", "mailto:ada@example.com"}}).ok);
  EXPECT_EQ(logged(), "https://example.com/x\nmailto:ada@example.com\n");
  EXPECT_EQ(std::filesystem::status(log_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(OpenerFacilityTest, RefusesOutsideTheScopeWithTheScopeText) {
  // The log is set although nothing should reach it; otherwise its absence at the end would prove
  // nothing.
  ScopedEnv env(kOpenerTestLogVariable.data(), log_.string());
  const Outcome url = call(registry_, "opener:open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(url.ok);
  EXPECT_EQ(url.error, "Not allowed to open url file:///etc/passwd");

  const Outcome path = call(registry_, "opener:reveal_item_in_dir", {{"path", "/home/ada/Documents"}});
  EXPECT_FALSE(path.ok);
  EXPECT_EQ(path.error, "Not allowed to open path /home/ada/Documents");
  const Outcome paths = call(registry_, "opener:reveal_item_in_dir", {{"paths", {"/tmp/a", "/tmp/b"}}});
  // Both paths are refused, and the message names the first.
  EXPECT_EQ(paths.error, "Not allowed to open path /tmp/a");

  // Nothing refused was handed on.
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(OpenerFacilityTest, ReportsATestLogThatCannotBeWritten) {
  // The parent folder does not exist, so the log cannot be created, and the command must report
  // that instead of succeeding silently.
  ScopedEnv env(kOpenerTestLogVariable.data(), (folder_ / "missing" / "opened.log").string());
  const Outcome o = call(registry_, "opener:open_url", {{"url", "https://example.com/"}});
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.error.find("cannot record the opened address"), std::string::npos) << o.error;
}

}  // namespace
}  // namespace orvalix::shell
