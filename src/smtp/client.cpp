#include "smtp/client.hpp"

#include <optional>
#include <stdexcept>

#include "net/blocking.hpp"
#include "net/connector.hpp"
#include "net/time_limit.hpp"
#include "base/log.hpp"
#include "smtp/address.hpp"
#include "smtp/base64url.hpp"
#include "smtp/message_data.hpp"

namespace orvalix::smtp {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSendTimedOut =
    "SMTP send timed out after 25 seconds. Please check your network or server settings.";
constexpr std::string_view kNulInData = "SMTP send error: the message holds a NUL byte, which SMTP cannot carry";
constexpr std::string_view kDeliveryUnconfirmed =
    "The server did not confirm delivery; check Sent before sending again";

// The whole message, final dot included, reached the server, but its answer
// never came. The server may well have delivered it: a resend could deliver
// it twice, so this is never worded as a failure that passes if tried again.
struct DeliveryUnconfirmed : std::runtime_error {
  DeliveryUnconfirmed() : std::runtime_error(std::string(kDeliveryUnconfirmed)) {}
};

std::string host_port(const Transport& t) { return t.host + ":" + std::to_string(t.port); }

asio::awaitable<net::Socket> connect_socket(const Transport& t, std::chrono::seconds wait_limit) {
  const net::Step step{"TCP connect to " + host_port(t), t.connect_limit};
  try {
    if (wait_limit < t.connect_limit) {
      // The wait limit ends the attempt first: it is reported as such.
      co_return co_await waited(wait_limit, net::tcp_connect(t.host, t.port, step));
    }
    co_return co_await net::tcp_connect(t.host, t.port, step);
  } catch (const net::Failure& failure) {
    throw Error(ErrorKind::Connection, failure.what());
  }
}

asio::awaitable<net::Stream> handshake(net::Socket socket, const Transport& t, std::chrono::seconds wait_limit) {
  // The step's own limit is only a backstop behind the session's wait limit.
  const net::Step step{"TLS handshake with " + t.host, wait_limit * 2};
  try {
    co_return co_await waited(wait_limit, net::tls_handshake(std::move(socket), *t.tls, t.host, step));
  } catch (const net::Failure& failure) {
    throw Error(ErrorKind::Tls, failure.what());
  }
}

asio::awaitable<Reply> expect(Session& session, std::string_view line, int low, int high) {
  Reply reply = co_await session.command(line);
  if (reply.code < low || reply.code > high) throw reply_error(reply);
  co_return reply;
}

asio::awaitable<Capabilities> ehlo(Session& session, const Transport& t) {
  const std::string line = "EHLO " + t.client_name + "\r\n";
  Reply reply = co_await expect(session, line, 250, 259);
  co_return parse_ehlo(reply);
}

asio::awaitable<void> authenticate(Session& session, const Capabilities& caps, const Transport& t) {
  std::optional<Mechanism> mechanism = choose_mechanism(t.mechanisms, caps);
  if (!mechanism) throw Error(ErrorKind::Client, "No compatible authentication mechanism was found");
  // Every payload is built (and a value it cannot carry refused) before the
  // exchange begins.
  std::string line = "AUTH ";
  line += mechanism_name(*mechanism);
  if (*mechanism == Mechanism::Plain) line += " " + encode_base64(plain_payload(t.username, t.password));
  if (*mechanism == Mechanism::Xoauth2) line += " " + encode_base64(xoauth2_payload(t.username, t.password));
  line += "\r\n";
  std::string login_user, login_password;
  if (*mechanism == Mechanism::Login) {
    login_user = encode_base64(login_answer(t.username));
    login_password = encode_base64(login_answer(t.password));
  }
  Reply reply = co_await session.command(line);
  int challenges = 0;
  while (reply.code == 334) {
    if (++challenges > 10) throw Error(ErrorKind::Client, "Unexpected number of challenges");
    // LOGIN asks for the name, then the password; any further challenge (an
    // XOAUTH2 error report among them) gets an empty answer so the server
    // completes with its verdict.
    std::string answer;  // (named: see submit)
    if (*mechanism == Mechanism::Login && challenges == 1) answer = login_user;
    if (*mechanism == Mechanism::Login && challenges == 2) answer = login_password;
    answer += "\r\n";
    reply = co_await session.command(answer);
  }
  if (reply.code < 200 || reply.code > 299) throw reply_error(reply);
}

asio::awaitable<OpenSession> open_inner(const Transport& t, std::chrono::seconds wait_limit) {
  net::Socket socket = co_await connect_socket(t, wait_limit);
  net::configure_tcp_socket(socket, kLogTarget);
  std::optional<Session> session;
  if (t.mode == TlsMode::Implicit) {
    net::Stream stream = co_await handshake(std::move(socket), t, wait_limit);
    session.emplace(std::move(stream), wait_limit);
  } else {
    session.emplace(net::Stream(std::move(socket)), wait_limit);
  }
  Reply greeting = co_await session->read_reply();
  if (greeting.code < 200 || greeting.code > 299) throw reply_error(greeting);
  Capabilities caps = co_await ehlo(*session, t);
  if (t.mode == TlsMode::StartTlsRequired) {
    if (!caps.has("STARTTLS")) throw Error(ErrorKind::Client, "STARTTLS is not supported on this server");
    co_await expect(*session, "STARTTLS\r\n", 220, 220);
    net::Stream plain = session->take_stream();
    net::Socket raw = std::move(plain.lowest_layer());
    net::Stream secured = co_await handshake(std::move(raw), t, wait_limit);
    session.emplace(std::move(secured), wait_limit);
    caps = co_await ehlo(*session, t);
  }
  co_await authenticate(*session, caps, t);
  co_return OpenSession{std::move(*session), std::move(caps)};
}

// Everything up to the server's acceptance of the data; the open session is
// handed back for QUIT.
// `data_out` is set once every byte of the data, the final dot included, was
// written.
asio::awaitable<Session> submit(const Transport& transport, const Envelope& envelope, std::string_view data,
                                bool& data_out) {
  OpenSession open = co_await open_session(transport, kSendWait);
  Session& session = open.session;
  bool smtputf8 = !is_ascii(envelope.sender);
  for (const std::string& r : envelope.recipients) smtputf8 = smtputf8 || !is_ascii(r);
  if (smtputf8 && !open.capabilities.has("SMTPUTF8")) {
    throw Error(ErrorKind::Client, "Envelope contains non-ascii chars but server does not support SMTPUTF8");
  }
  bool eight_bit = !is_ascii(data);
  if (eight_bit && !open.capabilities.has("8BITMIME")) {
    throw Error(ErrorKind::Client, "Message contains non-ascii chars but server does not support 8BITMIME");
  }
  // (Named lines: GCC 12 mishandles temporaries inside co_await expressions.)
  const std::string mail_from = mail_from_line(envelope.sender, smtputf8, eight_bit);
  co_await expect(session, mail_from, 200, 299);
  for (const std::string& recipient : envelope.recipients) {
    const std::string rcpt_to = rcpt_to_line(recipient);
    co_await expect(session, rcpt_to, 200, 299);
  }
  co_await expect(session, "DATA\r\n", 354, 354);
  const std::string stuffed = dot_stuff(data);
  co_await session.write(stuffed);
  data_out = true;
  Reply accepted = co_await session.read_reply();
  if (accepted.code < 200 || accepted.code > 299) throw reply_error(accepted);
  co_return std::move(open.session);
}

asio::awaitable<Reply> quit(Session& session) { co_return co_await session.command("QUIT\r\n"); }

asio::awaitable<SmtpSendResult> send_command(Transport transport, Envelope envelope, std::string data) {
  co_await send_raw_email(transport, envelope, data);
  co_return SmtpSendResult{true, "Email sent successfully"};
}

asio::awaitable<SmtpSendResult> test_command(Transport transport) {
  bool connected = co_await test_connection(transport);
  if (connected) co_return SmtpSendResult{true, "Connection successful"};
  co_return SmtpSendResult{false, "Connection failed"};
}

}  // namespace

asio::awaitable<OpenSession> open_session(const Transport& transport, std::chrono::seconds wait_limit) {
  log::record(kLogTarget, log::Level::Info, [&] { return "Connecting to " + host_port(transport); });
  co_return co_await open_inner(transport, wait_limit);
}

asio::awaitable<void> send_raw_email(const Transport& transport, const Envelope& envelope, std::string_view data) {
  const auto deadline = std::chrono::steady_clock::now() + net::scaled(kSendWait);
  bool data_out = false;
  std::optional<Session> accepted;
  try {
    accepted = co_await net::within_or_nothing(deadline, submit(transport, envelope, data, data_out));
  } catch (const Error& error) {
    // A reply that refuses the data is an answer; a lost connection, a
    // garbled reply or an expired wait after the data is not.
    if (data_out && (error.kind() == ErrorKind::Network || error.kind() == ErrorKind::Response)) {
      throw DeliveryUnconfirmed();
    }
    throw;
  } catch (const WaitTimedOut&) {
    if (data_out) throw DeliveryUnconfirmed();
    throw;
  }
  if (!accepted) {
    if (data_out) throw DeliveryUnconfirmed();
    throw WaitTimedOut();
  }
  Session& session = *accepted;
  // The message is accepted: whatever QUIT gives, running out of time
  // included, cannot undo that.
  try {
    co_await net::within_or_nothing(deadline, quit(session));
  } catch (const std::exception&) {
  }
}

asio::awaitable<bool> test_connection(const Transport& transport) {
  OpenSession open = co_await open_session(transport, kTestWait);
  bool connected = false;
  try {
    Reply noop = co_await open.session.command("NOOP\r\n");
    connected = noop.code >= 200 && noop.code <= 299;
  } catch (const Error&) {
    connected = false;
  }
  co_await expect(open.session, "QUIT\r\n", 200, 299);
  co_return connected;
}

SmtpSendResult run_send_email(const SmtpConfig& config, std::string_view raw_email) {
  // The envelope and the Bcc removal read the lines the server will get.
  std::string bytes = to_crlf(decode_base64url(raw_email));
  // SMTP data is text (RFC 5321 4.1.1.4); servers drop a NUL, cut the line
  // at it or take the message as it comes, so what would arrive is not
  // what was written. Refused before anything is sent.
  if (bytes.find('\0') != std::string::npos) throw net::Failure(std::string(kNulInData));
  Envelope envelope = extract_envelope(bytes);
  Transport transport = build_transport(config);
  std::string data = strip_bcc(bytes);
  try {
    return net::run_on_own_loop(send_command(std::move(transport), std::move(envelope), std::move(data)));
  } catch (const DeliveryUnconfirmed&) {
    throw net::Failure(std::string(kDeliveryUnconfirmed));
  } catch (const WaitTimedOut&) {
    throw net::Failure(std::string(kSendTimedOut));
  } catch (const Error& error) {
    throw net::Failure(std::string("SMTP send error: ") + error.what());
  }
}

SmtpSendResult run_test_connection(const SmtpConfig& config) {
  Transport transport = build_transport(config);
  try {
    return net::run_on_own_loop(test_command(std::move(transport)));
  } catch (const WaitTimedOut&) {
    throw net::Failure("SMTP test error: network error: timed out after " + std::to_string(kTestWait.count()) +
                       " seconds waiting for the server");
  } catch (const Error& error) {
    throw net::Failure(std::string("SMTP test error: ") + error.what());
  }
}

}  // namespace orvalix::smtp
