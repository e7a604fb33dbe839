/*
 * Checks how a desktop autostart entry is written, read back and switched on and off. The first
 * tests call the text functions directly: quoting of Exec arguments, the full entry text, and the
 * decision whether an entry is active. The fixture tests then drive the autostart commands through
 * a registry and look at the real file they leave. They depend on XDG_CONFIG_HOME pointing into a
 * scratch folder, so that the developer's own autostart folder is not touched.
 */
#include "shell/facilities/autostart.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop_fixture.hpp"

namespace orvalix::shell {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::ScopedEnv;

TEST(DesktopEntryTest, QuotesExecArguments) {
  struct Case {
    std::string_view argument, written;
  };
  // Two layers of escaping show here. Quoting turns a\b into a\\b, and escaping the string value
  // doubles each backslash again, giving four. A quote, dollar or backtick gains one backslash
  // from the first layer, which the second makes two. The newline ends as a single backslash and
  // n, so it belongs to the second layer. A percent sign is doubled because it starts a field code
  // in Exec.
  const Case cases[] = {
      {"/usr/bin/orvalix", R"("/usr/bin/orvalix")"},
      {"/opt/Orvalix Mail/orvalix", R"("/opt/Orvalix Mail/orvalix")"},
      {R"(/opt/a"b/orvalix)", R"("/opt/a\\"b/orvalix")"},
      {"/opt/$HOME/orvalix", R"("/opt/\\$HOME/orvalix")"},
      {"/opt/`x`/orvalix", R"("/opt/\\`x\\`/orvalix")"},
      {R"(/opt/a\b/orvalix)", R"("/opt/a\\\\b/orvalix")"},
      {"/opt/100%/orvalix", R"("/opt/100%%/orvalix")"},
      {"/opt/a\nb", R"("/opt/a\nb")"},
      {"--hidden", R"("--hidden")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.written) << c.argument;
}

TEST(DesktopEntryTest, EntryStartsTheExecutableHidden) {
  EXPECT_EQ(autostart_entry_text("Orvalix", "/opt/Orvalix Mail/orvalix", {"--hidden"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Orvalix\n"
            "Exec=\"/opt/Orvalix Mail/orvalix\" \"--hidden\"\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(DesktopEntryTest, DesktopSwitchesEntriesOffWithoutDeletingThem) {
  struct Case {
    std::string_view text;
    bool active;
  };
  // Either key can switch an entry off. CRLF line ends and spaces around the equals sign must not
  // hide a key, while one in another group or behind a comment sign must not count.
  const Case cases[] = {
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\r\nExec=x\r\nHidden=true\r\n", false},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=x\n", true},
      {"# Hidden=true\n[Desktop Entry]\nExec=x\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_entry_active(c.text), c.active) << c.text;
}

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("orvalix-autostart-" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id would make is_enabled start out true.
    fs::remove_all(home_);
    fs::create_directories(home_);
    config_.emplace("XDG_CONFIG_HOME", (home_ / "config").string());
    register_autostart_facility(registry_, AutostartEntry("com.orvalix.test", "Orvalix", "/opt/orvalix", {"--hidden"}));
  }
  void TearDown() override {
    // Restores XDG_CONFIG_HOME before the folder it names disappears.
    config_.reset();
    fs::remove_all(home_);
  }

  fs::path entry() const { return home_ / "config" / "autostart" / "com.orvalix.test.desktop"; }

  // Masks out bits beyond the nine rwx ones, such as setgid, so that the comparisons see plain
  // permissions.
  static fs::perms mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

  fs::path home_;
  // Optional because the value needs home_, known only in SetUp, and because TearDown must be able
  // to end it early.
  std::optional<ScopedEnv> config_;
  FacilityRegistry registry_;
};

TEST_F(AutostartTest, EnableWritesAPrivateEntryAndDisableRemovesIt) {
  Outcome o = call(registry_, "autostart:is_enabled", Json::object());
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value, false);

  o = call(registry_, "autostart:enable", Json::object());
  ASSERT_TRUE(o.ok) << o.error;
  ASSERT_TRUE(fs::is_regular_file(entry()));
  EXPECT_EQ(mode(entry()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(entry().parent_path()), fs::perms::owner_all);
  std::ifstream in(entry());
  std::ostringstream text;
  text << in.rdbuf();
  // The newline at the front of the searched text ensures that Exec starts a line of its own.
  EXPECT_NE(text.str().find("\nExec=\"/opt/orvalix\" \"--hidden\"\n"), std::string::npos) << text.str();
  EXPECT_EQ(call(registry_, "autostart:is_enabled", Json::object()).value, true);

  // Enabling twice leaves one entry and no temporary file behind.
  ASSERT_TRUE(call(registry_, "autostart:enable", Json::object()).ok);
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(call(registry_, "autostart:disable", Json::object()).ok);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(call(registry_, "autostart:is_enabled", Json::object()).value, false);
  // Disabling what is off is no error.
  EXPECT_TRUE(call(registry_, "autostart:disable", Json::object()).ok);
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
  fs::create_directories(entry().parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it.
  std::ofstream(entry()) << "[Desktop Entry]\nExec=/opt/orvalix --hidden\nHidden=true\n";
  EXPECT_EQ(call(registry_, "autostart:is_enabled", Json::object()).value, false);
  // Enabling again replaces it with an active entry.
  ASSERT_TRUE(call(registry_, "autostart:enable", Json::object()).ok);
  EXPECT_EQ(call(registry_, "autostart:is_enabled", Json::object()).value, true);
}

TEST_F(AutostartTest, RelativeConfigHomeFallsBackToHome) {
  // XDG base directories must be absolute; a relative value is ignored.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
  // Both variables are restored when the test body ends, before TearDown puts back the value the
  // fixture replaced.
  ScopedEnv home("HOME", home_.string());
  ASSERT_TRUE(call(registry_, "autostart:enable", Json::object()).ok);
  EXPECT_TRUE(fs::exists(home_ / ".config" / "autostart" / "com.orvalix.test.desktop"));
}

TEST_F(AutostartTest, AnUnwritableFolderFailsWithAText) {
  fs::create_directories(home_ / "config");
  // A file in the folder's place makes the failure certain even for root, whom permission bits
  // would not stop.
  std::ofstream(home_ / "config" / "autostart") << "a file where the folder should be";
  const Outcome o = call(registry_, "autostart:enable", Json::object());
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.error.empty());
}

}  // namespace
}  // namespace orvalix::shell
