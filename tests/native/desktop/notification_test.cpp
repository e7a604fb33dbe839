/*
 * Tests desktop notifications from the text sent to the server up to the events that come back to
 * a page. Plain functions for body and action list are checked alone, and failures that need no
 * server use a bus address that cannot exist. The remaining tests start a private session bus and,
 * except for the one about a missing service, a recording notification service on it. A test then
 * registers the facility, sends notifications through the registry, reads what the service
 * received, and has it play the user's clicks. Resulting events arrive on the main context, so
 * they are seen only while run_until iterates it.
 */
#include "shell/facilities/notification.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop_fixture.hpp"
#include "support/log_tail.hpp"

namespace orvalix::shell {
namespace {

using testing::call;
using testing::Event;
using testing::run_until;

TEST(NotificationTextTest, BodyIsPlainTextForEveryServer) {
  struct Case {
    std::string_view text;
    bool markup;
    std::string_view sent;
  };
  // With markup, text is escaped exactly as typed, so an existing &amp; becomes &amp;amp; and
  // shows as the user wrote it. Quotes stay, since the body is element text and not an attribute.
  // Without markup nothing changes, or the user would see the entities themselves.
  const Case cases[] = {
      {"Fish & <chips>", true, "Fish &amp; &lt;chips&gt;"},
      {"<b>Sale</b>", true, "&lt;b&gt;Sale&lt;/b&gt;"},
      {"&amp; stays as typed", true, "&amp;amp; stays as typed"},
      {"\"quotes\" and 'apostrophes'", true, "\"quotes\" and 'apostrophes'"},
      {"Fish & <chips>", false, "Fish & <chips>"},
      {"", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(notification_body(c.text, c.markup), c.sent) << c.text;
}

// The list is flat, with each id followed by its label. The pair default and Open comes first even
// when a type has no actions; a type's own "default" is dropped together with its label, so "Show"
// does not appear.
TEST(NotificationTextTest, ActionListStartsWithTheDefaultAction) {
  EXPECT_EQ(notification_action_list({}), (std::vector<std::string>{"default", "Open"}));
  EXPECT_EQ(notification_action_list({{"reply", "Reply"}, {"archive", "Archive"}}),
            (std::vector<std::string>{"default", "Open", "reply", "Reply", "archive", "Archive"}));
  // A type that names "default" itself does not get it twice.
  EXPECT_EQ(notification_action_list({{"default", "Show"}}), (std::vector<std::string>{"default", "Open"}));
}

TEST(NotificationBusTest, NoBusIsAClearError) {
  FacilityRegistry registry;
  // Registering with an unreachable address must not fail by itself; the missing bus is reported
  // by the command that needs it.
  register_notification_facility(registry, {}, {"Orvalix", "com.orvalix.test", "unix:path=/nonexistent/orvalix-bus"});
  const Outcome o = call(registry, "notification:notify", {{"options", {{"title", "t"}, {"body", "b"}}}});
  EXPECT_FALSE(o.ok);
  EXPECT_TRUE(o.error.starts_with("Notifications are unavailable: no session bus")) << o.error;
  // The permission queries never need the bus.
  EXPECT_EQ(call(registry, "notification:is_permission_granted", Json::object()).value, true);
  EXPECT_EQ(call(registry, "notification:request_permission", Json::object()).value, "granted");
}

TEST(NotificationBusTest, OptionsThatAreNoObjectAreRefusedInOurWords) {
  FacilityRegistry registry;
  // The bus is unreachable here too, so getting the argument error instead of the bus error shows
  // that the options are checked first.
  register_notification_facility(registry, {}, {"Orvalix", "com.orvalix.test", "unix:path=/nonexistent/orvalix-bus"});
  for (const Json& options : {Json("t"), Json::array({1}), Json(3)}) {
    const Outcome o = call(registry, "notification:notify", {{"options", options}});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "invalid args `options` for command `notification:notify`: expected an object") << options;
  }
}

// A private bus with the recording notification service on it. Without
// dbus-daemon, python3 or the service's modules these tests fail, saying which.
class NotificationServiceTest : public ::testing::Test {
 protected:
  static constexpr const char* kScript = ORVALIX_SOURCE_DIR "/tests/native/desktop/fake_notification_service.py";
  static constexpr const char* kPython = "/usr/bin/python3";

  void SetUp() override {
    // GTestDBus aborts the whole binary when it cannot spawn the daemon.
    g_autofree gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (daemon == nullptr) {
      GTEST_FAIL() << "dbus-daemon is not installed (not on PATH=" << g_getenv("PATH")
                   << "), so no private session bus can be started";
    }
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    GError* error = nullptr;
    // A connection of the test's own, separate from the one the facility opens from the same
    // address. The message bus flag makes GLib register with the daemon, which is needed before
    // calling names on the bus.
    client_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(client_, nullptr) << (error ? error->message : "");
    env_.emit_to = [this](std::string_view label, std::string_view event, const Json& payload) {
      events_.push_back({std::string(label), std::string(event), payload});
    };
  }

  void TearDown() override {
    // The guard matters: kill with 0 would signal the test's own process group. service_ is 0 when
    // nothing was started or when service_exited has already reaped the child.
    if (service_ > 0) {
      ::kill(service_, SIGKILL);
      ::waitpid(service_, nullptr, 0);
    }
    if (!service_log_.empty()) ::unlink(service_log_.c_str());
    if (client_) g_object_unref(client_);
    // The service and the client connection go first, while the bus they use is still running.
    // SetUp may have stopped early, so each part is checked before it is released.
    if (bus_) {
      g_test_dbus_stop(bus_);
      g_object_unref(bus_);
    }
  }

  // Starts the recording service; its stdout and stderr go to a file of
  // their own, read back when it does not come up (a missing python3-dbus
  // shows there as the service's own ImportError).
  void start_service(bool markup) {
    if (!std::filesystem::exists(kPython)) {
      GTEST_FAIL() << kPython << " is not installed, so the recording notification service cannot run";
    }
    std::vector<std::string> argv_text{kPython, kScript};
    if (markup) argv_text.push_back("--markup");
    // These pointers lead into the strings of argv_text, so they are taken only after its last
    // push_back, which could have moved the strings.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    gchar* log_path = nullptr;
    const int log = g_file_open_tmp("orvalix-notification-service-XXXXXX.log", &log_path, &error);
    ASSERT_GE(log, 0) << "no file for the service's output: " << (error ? error->message : "");
    service_log_ = log_path;
    g_free(log_path);
    // The address goes into a copy of the environment for the child; this process's own variables
    // stay as they are.
    char** envp = g_environ_setenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would not leave the child for waitpid, and its exit
    // status would be lost. Both output streams share the log descriptor, which the parent can
    // close once the child has its copies.
    const bool spawned = g_spawn_async_with_fds(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                                nullptr, &service_, -1, log, log, &error);
    g_strfreev(envp);
    ::close(log);
    ASSERT_TRUE(spawned) << "the recording notification service could not be run: "
                         << (error ? error->message : "");
    // Waiting also ends when the service dies, so a broken setup is reported at once instead of
    // after ten seconds. The name is asked for again because the wait does not tell which of the
    // two happened.
    if (run_until([&] { return service_owns_name() || service_exited(); })) {
      if (service_owns_name()) return;
    }
    std::string how = "did not take org.freedesktop.Notifications on the private bus within 10 s";
    // Still true if the wait above already reaped the child, since service_exited remembers that
    // through the stored status.
    if (service_exited()) {
      how = WIFEXITED(service_status_) ? "exited with status " + std::to_string(WEXITSTATUS(service_status_))
                                       : "was killed by signal " + std::to_string(WTERMSIG(service_status_));
      how += " before it took org.freedesktop.Notifications";
    }
    const std::string output = test::log_tail(service_log_);
    GTEST_FAIL() << "the recording notification service (" << kScript << ") " << how
                 << (output.empty() ? "; it wrote nothing" : "; its output ends:\n" + output);
  }

  // Reaps the service once it has gone, keeping how it ended.
  bool service_exited() {
    // With no child left, the status tells the two cases apart: -1 means none was ever reaped, any
    // other value is how the service ended. An exit with status 1, for example, is stored as 256,
    // so later calls keep answering true.
    if (service_ <= 0) return service_status_ != -1;
    // WNOHANG returns 0 while the child runs, so polling does not block.
    if (::waitpid(service_, &service_status_, WNOHANG) != service_) return false;
    service_ = 0;
    return true;
  }

  bool service_owns_name() {
    // Asks the bus daemon, not the service, so it works before the service is up. A failed call or
    // one slower than a second counts as not owned, and the caller's loop tries again.
    GVariant* r = g_dbus_connection_call_sync(client_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", "org.freedesktop.Notifications"),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
  }

  // Calls the service's test-only interface. Floating params are consumed by the call, and a null
  // reply type accepts any answer. The caller must unref the result and cope with null, which has
  // by then been recorded as a test failure.
  GVariant* recorder(const char* method, GVariant* params, const GVariantType* reply) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(client_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                              "org.orvalix.test.NotificationRecorder", method, params, reply,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(r, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    return r;
  }

  Json recorded_calls() {
    GVariant* r = recorder("Calls", nullptr, G_VARIANT_TYPE("(s)"));
    // An empty array lets the caller's size assertion fail cleanly.
    if (!r) return Json::array();
    const char* text = nullptr;
    // The & form borrows the text from r, so it has to be parsed before r is released.
    g_variant_get(r, "(&s)", &text);
    Json calls = Json::parse(text);
    g_variant_unref(r);
    return calls;
  }

  // The user acts on notification `server_id` in the desktop's notification area.
  void act(std::uint32_t server_id, const char* action) {
    GVariant* r = recorder("Invoke", g_variant_new("(us)", server_id, action), nullptr);
    if (r) g_variant_unref(r);
  }

  void register_facility() {
    // Uses address_, so it must run after SetUp has started the bus.
    register_notification_facility(registry_, env_, {"Orvalix", "com.orvalix.test", address_});
  }

  void register_mail_actions() {
    // Two types: "default" without buttons and "email" with Reply and Archive. A notification
    // chooses one through its actionTypeId.
    const Json types = {{"types",
                         {{{"id", "default"}, {"actions", Json::array()}},
                          {{"id", "email"},
                           {"actions", {{{"id", "reply"}, {"title", "Reply"}}, {{"id", "archive"}, {"title", "Archive"}}}}}}}};
    ASSERT_TRUE(call(registry_, "notification:register_action_types", types).ok);
  }

  GTestDBus* bus_ = nullptr;
  GDBusConnection* client_ = nullptr;
  std::string address_;
  // Holds the running child's process id, or 0 when there is none to kill or wait for.
  GPid service_ = 0;
  // Starts at -1, which stands for a child not yet reaped.
  int service_status_ = -1;
  std::string service_log_;
  FacilityEnvironment env_;
  FacilityRegistry registry_;
  std::vector<Event> events_;
};

TEST_F(NotificationServiceTest, NotifySendsPlainTextWithTheTypesActions) {
  ASSERT_NO_FATAL_FAILURE(start_service(/*markup=*/true));
  register_facility();
  register_mail_actions();
  const Json options = {{"options",
                         {{"id", 7},
                          {"title", "Ada <ada@example.com>"},
                          {"body", "Fish & <chips>"},
                          {"actionTypeId", "email"},
                          {"extra", {{"threadId", "t1"}}}}}};
  const Outcome o = call(registry_, "notification:notify", options);
  ASSERT_TRUE(o.ok) << o.error;

  const Json calls = recorded_calls();
  ASSERT_EQ(calls.size(), 1u) << calls.dump();
  const Json& c = calls[0];
  EXPECT_EQ(c["app_name"], "Orvalix");
  // The title goes out unescaped even to a server with markup; only the body is treated as markup.
  EXPECT_EQ(c["summary"], "Ada <ada@example.com>");
  EXPECT_EQ(c["body"], "Fish &amp; &lt;chips&gt;");
  EXPECT_EQ(c["actions"], Json({"default", "Open", "reply", "Reply", "archive", "Archive"}));
  EXPECT_EQ(c["hints"]["desktop-entry"], "com.orvalix.test");
  // In the notification protocol 0 means a new notification rather than a replacement, and -1
  // below leaves the display time to the server.
  EXPECT_EQ(c["replaces_id"], 0);
  EXPECT_EQ(c["expire_timeout"], -1);
}

TEST_F(NotificationServiceTest, ServerWithoutMarkupGetsTheBodyUnchanged) {
  ASSERT_NO_FATAL_FAILURE(start_service(/*markup=*/false));
  register_facility();
  // No action types registered: only a click on the notification is reported.
  ASSERT_TRUE(call(registry_, "notification:notify", {{"options", {{"title", "T"}, {"body", "Fish & <chips>"}}}}).ok);
  const Json calls = recorded_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["body"], "Fish & <chips>");
  EXPECT_EQ(calls[0]["actions"], Json({"default", "Open"}));
}

TEST_F(NotificationServiceTest, AnActionReachesTheWindowWithThatNotificationsData) {
  ASSERT_NO_FATAL_FAILURE(start_service(/*markup=*/true));
  register_facility();
  register_mail_actions();
  const CallContext main{"main", 3};
  // ASSERT_TRUE inside the lambda leaves only the lambda, so the size check on the recorded calls
  // is what stops the test if a notification was not sent.
  auto notify = [&](int id, const char* thread) {
    const Json options = {{"options",
                           {{"id", id},
                            {"title", "New mail"},
                            {"body", "subject"},
                            {"actionTypeId", "email"},
                            {"extra", {{"threadId", thread}, {"accountId", "a1"}}}}}};
    const Outcome o = call(registry_, "notification:notify", options, main);
    ASSERT_TRUE(o.ok) << o.error;
  };
  notify(101, "thread-1");
  notify(102, "thread-2");
  const Json calls = recorded_calls();
  ASSERT_EQ(calls.size(), 2u);
  // The server assigns this id; it is separate from the page's own 101 and 102, and the facility
  // has to map one to the other.
  const auto first = calls[0]["id"].get<std::uint32_t>();

  // The older notification is the one acted on, not the latest.
  act(first, "reply");
  ASSERT_TRUE(run_until([&] { return !events_.empty(); }));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].label, "main");
  EXPECT_EQ(events_[0].name, kNotificationActionEvent);
  // The event carries the page's id and the extra data given with that notification, so 101 comes
  // with thread-1 although thread-2 was sent later.
  EXPECT_EQ(events_[0].payload,
            Json({{"id", 101}, {"actionId", "reply"}, {"extra", {{"threadId", "thread-1"}, {"accountId", "a1"}}}}));

  // Closed after the action: a late signal for it, or one for a notification
  // of another program, reaches no page.
  act(first, "archive");
  act(9999, "reply");
  const auto second = calls[1]["id"].get<std::uint32_t>();
  // Sent last on purpose. D-Bus keeps the order of one sender's signals, so if either of the two
  // before it were passed on, it would take the place of this event.
  act(second, "default");
  ASSERT_TRUE(run_until([&] { return events_.size() >= 2; }));
  // Leaves 200 ms for a surplus event before the final count.
  run_until([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].payload["id"], 102);
  EXPECT_EQ(events_[1].payload["actionId"], "default");
}

TEST_F(NotificationServiceTest, ActiveNotificationsCanBeListedAndRemoved) {
  ASSERT_NO_FATAL_FAILURE(start_service(/*markup=*/true));
  register_facility();
  ASSERT_TRUE(call(registry_, "notification:notify", {{"options", {{"id", 5}, {"title", "A"}, {"body", "a"}}}}).ok);
  Outcome active = call(registry_, "notification:get_active", Json::object());
  // Has to hold before element 0 is read.
  ASSERT_EQ(active.value.size(), 1u);
  EXPECT_EQ(active.value[0]["id"], 5);
  ASSERT_TRUE(call(registry_, "notification:remove_active", {{"notifications", {{{"id", 5}}}}}).ok);
  // Polled because the entry may leave the list only after remove_active has answered; each query
  // also runs the main context, where bus signals are handled.
  ASSERT_TRUE(run_until([&] { return call(registry_, "notification:get_active", Json::object()).value.empty(); }));
}

TEST_F(NotificationServiceTest, NoNotificationServiceIsReportedToTheCaller) {
  // The bus is up but start_service was not called, so nobody owns the notification name. The
  // error therefore differs from the one for a missing bus.
  register_facility();
  const Outcome o = call(registry_, "notification:notify", {{"options", {{"title", "T"}, {"body", "b"}}}});
  EXPECT_FALSE(o.ok);
  EXPECT_TRUE(o.error.starts_with("Notification could not be shown: ")) << o.error;
}

}  // namespace
}  // namespace orvalix::shell
