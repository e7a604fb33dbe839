// The commands against a real Dovecot on loopback, started by this binary:
// tls, starttls and none × LOGIN and XOAUTH2, certificate checks, folder
// listing with roles, decoded names, \Noselect and STATUS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "dovecot_server.hpp"
#include "imap/client.hpp"
#include "support/failure_of.hpp"
#include "support/scoped_env.hpp"

using orvalix::test::failure_of;

using namespace orvalix;

namespace {

// The function-local static is built on the first call and then shared by the environment and the
// tests, so it does not depend on the order in which globals are initialised.
test::DovecotServer& server() {
  static test::DovecotServer instance("dovecot");
  return instance;
}

class DovecotEnvironment : public ::testing::Environment {
 public:
  // The result of start() is not looked at here: each test's SetUp asks running() and fails with
  // the process's own report.
  void SetUp() override {
    server().start();
  }
  void TearDown() override { server().process.stop(); }
};
// googletest takes ownership of the environment, so it must not be deleted here. The constant
// exists so that the registration runs during static initialisation, before RUN_ALL_TESTS.
const auto* const kDovecot = ::testing::AddGlobalTestEnvironment(new DovecotEnvironment);

class DovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test talks to a server
    // that is not up.
    if (!server().process.running()) GTEST_FAIL() << server().process.failure_report();
    // An optional, because the object can only be made once the server is known to run. It goes
    // away with the fixture after each test.
    trust_.emplace(server().process);
  }
  // A real server on a busy machine may take more than a hundredth of a
  // limit to answer: the fake-server tests' shortened limits stay out of here.
  test::ScopedEnv real_limits_{"ORVALIX_TEST_TIME_SCALE", std::nullopt};
  std::optional<test::TrustedCa> trust_;
  static imap::ImapConfig config(std::string security, std::string auth = "password") {
    imap::ImapConfig c;
    c.host = "localhost";
    c.security = security;
    c.port = server().port_for(security);
    c.auth_method = auth;
    // The two methods use different accounts: "password" gives alice with "secret", "oauth2" gives
    // bob with the token. An auth_method without a matching login would be refused by the server.
    c.username = auth == "oauth2" ? "bob" : "alice";
    c.password = auth == "oauth2" ? "ya29.test-token" : "secret";
    return c;
  }
};

struct Mode {
  const char* security;
  const char* auth;
};

class ConnectionMatrix : public DovecotTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(ConnectionMatrix, TestConnectionCountsFolders) {
  auto c = config(GetParam().security, GetParam().auth);
  EXPECT_EQ(imap::run_test_connection(c), "Connected successfully. Found 11 folder(s).");
}

TEST_P(ConnectionMatrix, WrongSecretIsRefused) {
  auto c = config(GetParam().security, GetParam().auth);
  c.password = "wrong";
  // Only the client's own part of the text is pinned, and it differs by method. What follows is
  // Dovecot's wording, of which just the response code is checked.
  std::string prefix = std::string(GetParam().auth) == "oauth2" ? "XOAUTH2 authentication failed: no response: "
                                                                  : "Login failed: no response: ";
  // Dovecot answers a refusal only after its failure delay.
  std::string text = failure_of([&] { imap::run_test_connection(c); });
  EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
  EXPECT_NE(text.find("AUTHENTICATIONFAILED"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Dovecot, ConnectionMatrix,
                         ::testing::Values(Mode{"tls", "password"}, Mode{"tls", "oauth2"}, Mode{"starttls", "password"},
                                           Mode{"starttls", "oauth2"}, Mode{"none", "password"},
                                           Mode{"none", "oauth2"}),
                         [](const auto& info) {
                           // The suffix must be unique and hold only letters, digits and
                           // underscores to be a valid test name. Mode{"tls", "oauth2"} gives
                           // "tls_oauth2".
                           return std::string(info.param.security) + "_" + info.param.auth;
                         });

TEST_F(DovecotTest, CertificateChecks) {
  // The server's trusted certificate names localhost only, not the address.
  auto c = config("tls");
  c.host = "127.0.0.1";
  std::string wrong_name = failure_of([&] { imap::run_test_connection(c); });
  // rfind with position 0 can match only at the start, so this is a "starts with" check that
  // leaves the TLS library's wording open.
  EXPECT_EQ(wrong_name.rfind("TLS handshake with 127.0.0.1 failed: ", 0), 0u) << wrong_name;
  // Same host and port as the refused attempt, so the flag alone makes the difference.
  c.accept_invalid_certs = true;
  EXPECT_EQ(imap::run_test_connection(c), "Connected successfully. Found 11 folder(s).");

  // Without the test CA in the trust store the chain is untrusted.
  std::string ca = std::getenv("SSL_CERT_FILE");
  ::setenv("SSL_CERT_FILE", "/nonexistent", 1);
  auto s = config("starttls");
  std::string untrusted = failure_of([&] { imap::run_test_connection(s); });
  EXPECT_EQ(untrusted.rfind("TLS upgrade after STARTTLS failed: ", 0), 0u) << untrusted;
  EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;
  s.accept_invalid_certs = true;
  EXPECT_EQ(imap::run_test_connection(s), "Connected successfully. Found 11 folder(s).");
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
}

TEST_F(DovecotTest, ListFoldersGivesRolesNamesAndCounts) {
  auto folders = imap::run_list_folders(config("tls"));
  // operator[] on this map adds an empty entry for an unknown name, so a missing folder shows up
  // as a wrong value below. Counts and loops therefore use the folders list, not the map.
  std::map<std::string, imap::ImapFolder> by_raw;
  for (const auto& f : folders) by_raw[f.raw_path] = f;
  ASSERT_EQ(folders.size(), 11u);
  EXPECT_EQ(by_raw["INBOX"].special_use, std::optional<std::string>("\\Inbox"));
  EXPECT_EQ(by_raw["INBOX"].exists, 3u);
  EXPECT_EQ(by_raw["INBOX"].unseen, 2u);
  EXPECT_EQ(by_raw["Sent"].special_use, std::optional<std::string>("\\Sent"));
  EXPECT_EQ(by_raw["Junk"].special_use, std::optional<std::string>("\\Junk"));
  EXPECT_EQ(by_raw["Archive"].special_use, std::optional<std::string>("\\Archive"));  // from the name
  EXPECT_EQ(by_raw["Parent"].exists, 0u);  // \Noselect: STATUS refused, 0/0
  EXPECT_EQ(by_raw["Parent/Child"].name, "Child");
  EXPECT_EQ(by_raw["Parent/Child"].path, "Parent/Child");
  // The raw path is modified UTF-7: "&APw-" stands for U+00FC, which is C3 BC in UTF-8. raw_path
  // keeps the encoded form and path holds the decoded one.
  EXPECT_EQ(by_raw["Entw&APw-rfe"].path, "Entw\xC3\xBC" "rfe");
  EXPECT_EQ(by_raw["Entw&APw-rfe"].delimiter, "/");
  ASSERT_EQ(by_raw.count("Quote\"d"), 1u);
  ASSERT_EQ(by_raw.count("Back\\slash"), 1u);
  // Every raw path goes back to the server as it came.
  for (const auto& f : folders) {
    // Parent is \Noselect, so the server refuses STATUS for it and the call would fail.
    if (f.raw_path == "Parent") continue;
    auto status = imap::run_get_folder_status(config("none"), f.raw_path);
    EXPECT_GT(status.uidvalidity, 0u) << f.raw_path;
    EXPECT_GT(status.uidnext, 0u) << f.raw_path;
  }
}

TEST_F(DovecotTest, FolderStatus) {
  auto status = imap::run_get_folder_status(config("starttls"), "INBOX");
  EXPECT_EQ(status.exists, 3u);
  EXPECT_EQ(status.unseen, 2u);
  // The three messages hold UIDs 1 to 3, so the next one would get 4.
  EXPECT_EQ(status.uidnext, 4u);
  EXPECT_EQ(status.highest_modseq, std::nullopt);
  std::string missing = failure_of([&] { imap::run_get_folder_status(config("none"), "Nope"); });
  EXPECT_EQ(missing.rfind("STATUS failed: no response: code: None, info: Some(\"", 0), 0u) << missing;
  EXPECT_NE(missing.find("Nope"), std::string::npos) << missing;
}

}  // namespace
