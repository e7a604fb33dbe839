#pragma once
// The two SMTP operations: sending one raw message to its envelope and
// testing a connection. Each opens its own connection and closes it before
// it returns.
#include <chrono>
#include <string_view>

#include <asio/awaitable.hpp>

#include "smtp/envelope.hpp"
#include "smtp/session.hpp"
#include "smtp/transport.hpp"
#include "smtp/types.hpp"

namespace orvalix::smtp {

inline constexpr std::string_view kLogTarget = "app_lib::smtp::client";

// The whole of a send, from the connection to the acceptance of the data;
// QUIT gets what is left of it.
inline constexpr std::chrono::seconds kSendWait{25};
// Each reply and each write of a connection test (the test has no overall
// limit of its own; the TCP connection has the transport's).
inline constexpr std::chrono::seconds kTestWait{60};

struct OpenSession {
  Session session;
  Capabilities capabilities;
};

// TCP connection within the transport's limit, TLS, greeting, EHLO, STARTTLS
// where required, authentication; each reply and write of the session within
// `wait_limit`. Throws Error or WaitTimedOut.
asio::awaitable<OpenSession> open_session(const Transport& transport, std::chrono::seconds wait_limit);

// The session, MAIL FROM, RCPT TO per recipient, DATA, all within kSendWait
// counted from the start, then QUIT within what is left (its outcome, an
// expiry included, is ignored once the data was accepted). `data` goes out
// with its line endings made CR LF and dot-stuffed. Throws Error or
// WaitTimedOut; once the whole data went out, a lost connection, a garbled
// reply or the expiry is no longer "not sent" (the server may have taken the
// message) and run_send_email words it "The server did not confirm delivery;
// check Sent before sending again".
asio::awaitable<void> send_raw_email(const Transport& transport, const Envelope& envelope, std::string_view data);

// true when NOOP is answered positively. Throws Error or WaitTimedOut.
asio::awaitable<bool> test_connection(const Transport& transport);

// Blocking entry points of the commands, each on its own event loop. Throw
// net::Failure with the command's text.
SmtpSendResult run_send_email(const SmtpConfig& config, std::string_view raw_email);
SmtpSendResult run_test_connection(const SmtpConfig& config);

}  // namespace orvalix::smtp
