#include "imap/client.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include <glib.h>

#include <asio/write.hpp>

#include "imap/blocking.hpp"
#include "imap/mutf7.hpp"
#include "imap/special_use.hpp"
#include "base/log.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
using net::Failure;

constexpr auto kStep = 30s;
constexpr auto kConnection = 60s;
// The folders' STATUS replies together: each has its own 30 s, but a server
// slow on every one of many folders must not hold the command for their sum.
// The bound grows with the folders listed, so an account with many of them
// on a slow link still lists.
constexpr auto kListingBase = 120s;
constexpr auto kListingPerFolder = 5s;

std::string host_port(const ImapConfig& c) { return c.host + ":" + std::to_string(c.port); }

// The bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  gchar* text = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(text);
  g_free(text);
  return out;
}

// Reads whole lines until `complete` says the answer is there, at most 4096
// bytes in all (one buffer serves both STARTTLS reads). A closed connection
// ends the reading with what arrived, possibly nothing.
asio::awaitable<std::string> read_lines(net::Socket& socket, std::array<char, 4096>& buffer,
                                        bool (*complete)(std::string_view)) {
  std::string got;
  while (got.size() < buffer.size() && !complete(got)) {
    std::size_t room = buffer.size() - got.size();
    std::size_t n = 0;
    try {
      n = co_await socket.async_read_some(asio::buffer(buffer.data(), room), asio::use_awaitable);
    } catch (const asio::system_error& error) {
      if (error.code() == asio::error::eof) break;
      throw;
    }
    got.append(buffer.data(), n);
  }
  co_return got;
}

asio::awaitable<std::string> read_reply(net::Socket& socket, std::array<char, 4096>& buffer,
                                        bool (*complete)(std::string_view), std::string_view what,
                                        std::string_view failed) {
  try {
    std::string got = co_await net::within(kStep, what, read_lines(socket, buffer, complete));
    co_return lossy_utf8(got);
  } catch (const asio::system_error& error) {
    throw Failure(std::string(failed) + error.code().message());
  }
}

bool has_line(std::string_view got) { return got.find('\n') != std::string_view::npos; }

// The tagged line of the STARTTLS reply has arrived (untagged lines may precede it).
bool has_tagged_line(std::string_view got) {
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = got.find('\n', pos);
    if (end == std::string_view::npos) return false;
    if (got.substr(pos, 5) == "a001 ") return true;
    pos = end + 1;
  }
}

// STARTTLS answers are judged by whole lines: the tagged line must carry a
// real OK status, not merely contain the letters.
bool tagged_ok(std::string_view reply, std::string_view tag) {
  std::size_t pos = 0;
  while (pos < reply.size()) {
    std::size_t end = reply.find('\n', pos);
    std::string_view line = reply.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= tag.size() + 3 && line.substr(0, tag.size()) == tag && line[tag.size()] == ' ') {
      std::string_view status = line.substr(tag.size() + 1, 2);
      bool ok = (status[0] == 'O' || status[0] == 'o') && (status[1] == 'K' || status[1] == 'k');
      ok = ok && (line.size() == tag.size() + 3 || line[tag.size() + 3] == ' ');
      // Bytes after the tagged line would be read as if they came over TLS
      // (response injection), so that line must end the reply.
      return ok && end != std::string_view::npos && end + 1 == reply.size();
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return false;
}

bool greeting_ok(std::string_view greeting) {
  std::string_view line = greeting.substr(0, greeting.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.size() >= 4 && line.substr(0, 2) == "* " && (line[2] == 'O' || line[2] == 'o') &&
         (line[3] == 'K' || line[3] == 'k') && (line.size() == 4 || line[4] == ' ');
}

bool strict_base64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      ++pad;
    } else if (!alpha || pad > 0) {
      return false;
    }
  }
  return pad <= 2;
}

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

asio::awaitable<void> read_greeting(Session& session) {
  try {
    co_await session.read();
  } catch (const Error& error) {
    throw Failure(std::string("Failed to read server greeting: ") + error.what());
  }
}

asio::awaitable<Session> connect_inner(const ImapConfig& config) {
  // (No co_await inside ?: — GCC 12 miscompiles it.)
  std::optional<net::Stream> stream;
  if (config.security == "starttls") {
    stream.emplace(co_await connect_starttls(config));
  } else {
    stream.emplace(co_await connect_stream(config));
  }
  Session session(std::move(*stream));
  // STARTTLS read its greeting before the upgrade; the others read it here,
  // so a server that never greets is told as such, not as a sign-in that
  // took too long.
  if (config.security != "starttls") co_await net::within(kStep, "Reading server greeting", read_greeting(session));
  co_await net::within(kStep, "IMAP authentication", authenticate(session, config));
  co_return session;
}

void check_status(const StatusResponse& done, std::string_view what) {
  try {
    require_ok(done);
  } catch (const Error& error) {
    throw Failure(std::string(what) + " failed: " + error.what());
  }
}

// Runs one command of a step; a library failure becomes "{what} failed: {cause}".
asio::awaitable<StatusResponse> step(Session& session, std::string_view what, std::string_view verb,
                                     const std::vector<Arg>& args, const Session::Handlers& handlers) {
  try {
    co_return co_await session.run(verb, args, handlers);
  } catch (const Error& error) {
    throw Failure(std::string(what) + " failed: " + error.what());
  }
}

// LIST is sent under one limit and read under another; both run on one
// command, so the send limit covers writing it and the read limit the answer.
struct ListReading {
  std::vector<ListEntry> entries;
  std::uint32_t unreadable = 0;
};

asio::awaitable<ListReading> run_list(Session& session) {
  ListReading reading;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* entry = std::get_if<ListEntry>(&r)) reading.entries.push_back(std::move(*entry));
  };
  handlers.unreadable = [&](const std::string&) { ++reading.unreadable; };
  // (GCC 12 cannot take a braced list inside a co_await expression.)
  std::vector<Arg> args{Arg::string(""), Arg::atom("*")};
  StatusResponse done = co_await step(session, "LIST", "LIST", args, handlers);
  check_status(done, "LIST");
  co_return reading;
}

// One folder's counts inside the listing: nullopt when the server refused
// (\Noselect, gone) or the name cannot be sent, which leaves the session in
// step; a broken exchange is "{what} failed: {cause}".
asio::awaitable<std::optional<StatusData>> listed_status(Session& session, const std::string& folder,
                                                         const std::string& what) {
  std::optional<StatusData> found;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* data = std::get_if<StatusData>(&r)) {
      if (data->mailbox == folder) found = std::move(*data);
    }
  };
  std::vector<Arg> args{Arg::string(folder), Arg::atom("(MESSAGES UNSEEN)")};
  StatusResponse done;
  try {
    done = co_await session.run("STATUS", args, handlers);
  } catch (const Error& error) {
    if (!session.in_step()) throw Failure(what + " failed: " + error.what());
    co_return std::nullopt;
  }
  if (done.status != Status::Ok) co_return std::nullopt;
  co_return found;
}

asio::awaitable<std::optional<StatusData>> status_of(Session& session, const std::string& folder,
                                                     const std::vector<Arg>& args) {
  std::optional<StatusData> found;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* data = std::get_if<StatusData>(&r)) {
      if (data->mailbox == folder) found = std::move(*data);
    }
  };
  StatusResponse done = co_await step(session, "STATUS", "STATUS", args, handlers);
  check_status(done, "STATUS");
  co_return found;
}

std::uint32_t u32_item(const StatusData& data, std::string_view name) {
  auto value = data.item(name);
  if (!value || *value > UINT32_MAX) return 0;
  return static_cast<std::uint32_t>(*value);
}

// The session is the caller's, so that LOGOUT can follow outside the limit.
asio::awaitable<std::vector<ImapFolder>> connect_and_list(const ImapConfig& config, std::optional<Session>& session) {
  session.emplace(co_await connect(config));
  co_return co_await list_folders(*session);
}

// Connecting, the LIST and every STATUS have limits of their own.
asio::awaitable<std::vector<ImapFolder>> list_folders_command(ImapConfig config, std::string) {
  std::optional<Session> session;
  auto folders = co_await connect_and_list(config, session);
  co_await logout(*session);
  co_return folders;
}

asio::awaitable<std::string> test_connection_command(ImapConfig config, std::string) {
  Session session = co_await connect(config);
  std::uint32_t count = co_await net::within(kStep, "LIST", test_connection(session));
  co_await logout(session);
  co_return "Connected successfully. Found " + std::to_string(count) + " folder(s).";
}

asio::awaitable<ImapFolderStatus> folder_status_command(ImapConfig config, std::string folder) {
  Session session = co_await connect(config);
  ImapFolderStatus status = co_await net::within(kStep, "STATUS", folder_status(session, folder));
  co_await logout(session);
  co_return status;
}

}  // namespace

std::string xoauth2_payload(std::string_view user, std::string_view token) {
  // NUL and ^A delimit the SASL fields: either inside a value would move what
  // the server reads as the user or the token.
  for (std::string_view value : {user, token}) {
    if (value.find('\0') != std::string_view::npos) throw ValidationError("invalid character in input: '\\0'");
    if (value.find('\x01') != std::string_view::npos) throw ValidationError("invalid character in input: '\\x01'");
  }
  std::string out = "user=";
  out += user;
  out += '\x01';
  out += "auth=Bearer ";
  out += token;
  out += "\x01\x01";
  return out;
}

asio::awaitable<net::Stream> connect_stream(const ImapConfig& config) {
  bool tls = config.security == "tls";
  if (!tls && config.security != "none") {
    throw Failure("Unknown security mode: " + config.security + ". Use \"tls\", \"starttls\", or \"none\".");
  }
  std::optional<net::TlsConnector> connector;
  if (tls) connector = net::build_tls_connector(config.accept_invalid_certs);
  const net::Step connecting{"TCP connect to " + host_port(config), kStep};
  net::Socket socket = co_await net::tcp_connect(config.host, config.port, connecting);
  net::configure_tcp_socket(socket, kLogTarget);
  if (!tls) co_return net::Stream(std::move(socket));
  const net::Step handshaking{"TLS handshake with " + config.host, kStep};
  co_return co_await net::tls_handshake(std::move(socket), *connector, config.host, handshaking);
}

asio::awaitable<net::Stream> connect_starttls(const ImapConfig& config) {
  const net::Step connecting{"TCP connect to " + host_port(config), kStep};
  net::Socket socket = co_await net::tcp_connect(config.host, config.port, connecting);
  net::configure_tcp_socket(socket, kLogTarget);
  std::array<char, 4096> buffer;
  std::string greeting = co_await read_reply(socket, buffer, &has_line, "Reading server greeting",
                                             "Failed to read server greeting: ");
  if (!greeting_ok(greeting)) throw Failure("Unexpected server greeting: " + greeting);
  static constexpr std::string_view kCommand = "a001 STARTTLS\r\n";
  try {
    co_await asio::async_write(socket, asio::buffer(kCommand.data(), kCommand.size()), asio::use_awaitable);
  } catch (const asio::system_error& error) {
    throw Failure("Failed to send STARTTLS: " + error.code().message());
  }
  std::string reply = co_await read_reply(socket, buffer, &has_tagged_line, "STARTTLS response",
                                          "Failed to read STARTTLS response: ");
  if (!tagged_ok(reply, "a001")) throw Failure("STARTTLS rejected: " + reply);
  net::TlsConnector connector = net::build_tls_connector(config.accept_invalid_certs);
  const net::Step upgrading{"TLS upgrade after STARTTLS", kStep};
  co_return co_await net::tls_handshake(std::move(socket), connector, config.host, upgrading);
}

asio::awaitable<void> authenticate(Session& session, const ImapConfig& config) {
  if (config.auth_method == "oauth2") {
    std::string payload;
    try {
      payload = xoauth2_payload(config.username, config.password);
    } catch (const ValidationError& error) {
      throw Failure(std::string("XOAUTH2 authentication failed: validate: ") + error.what());
    }
    bool answered = false;
    Session::Handlers handlers;
    handlers.continuation = [&](const Continuation& challenge) -> std::string {
      std::string text = challenge.text;
      while (!text.empty() && (text.back() == ' ')) text.pop_back();
      if (!strict_base64(text)) {
        throw Error("parse: unable to parse authentication response: " + challenge.text + " - invalid base64");
      }
      // The challenge is not looked at: the first gets the credentials, every
      // later one (an error report) an empty answer so the server completes.
      if (answered) return std::string();
      answered = true;
      return base64(payload);
    };
    std::vector<Arg> args{Arg::atom("XOAUTH2")};
    StatusResponse done =
        co_await step(session, "XOAUTH2 authentication", "AUTHENTICATE", args, handlers);
    check_status(done, "XOAUTH2 authentication");
    co_return;
  }
  std::vector<Arg> args{Arg::string(config.username), Arg::string(config.password)};
  const Session::Handlers none;
  StatusResponse done = co_await step(session, "Login", "LOGIN", args, none);
  check_status(done, "Login");
}

asio::awaitable<Session> connect(const ImapConfig& config) {
  log::record(kLogTarget, log::Level::Info, [&] {
    return "Connecting to " + host_port(config) + " (" + config.security + ")";
  });
  const std::string what = "IMAP connection to " + host_port(config);
  co_return co_await net::within(kConnection, what, connect_inner(config));
}

std::string leaf_name(std::string_view path, std::string_view delimiter) {
  if (delimiter.empty()) return std::string(path);
  std::size_t at = path.rfind(delimiter);
  if (at == std::string_view::npos) return std::string(path);
  return std::string(path.substr(at + delimiter.size()));
}

asio::awaitable<std::string> send_list(Session& session) {
  std::vector<Arg> args{Arg::string(""), Arg::atom("*")};
  try {
    co_return co_await session.send("LIST", args);
  } catch (const Error& error) {
    throw Failure(std::string("LIST failed: ") + error.what());
  }
}

asio::awaitable<ListReading> read_list(Session& session, const std::string& tag) {
  ListReading reading;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* entry = std::get_if<ListEntry>(&r)) reading.entries.push_back(std::move(*entry));
  };
  handlers.unreadable = [&](const std::string&) { ++reading.unreadable; };
  StatusResponse done;
  try {
    done = co_await session.complete(tag, handlers);
  } catch (const Error& error) {
    throw Failure(std::string("LIST failed: ") + error.what());
  }
  check_status(done, "LIST");
  co_return reading;
}

asio::awaitable<std::vector<ImapFolder>> list_folders(Session& session) {
  // Sending and reading have a limit each, the reading on a fresh timer.
  std::string tag = co_await net::within(kStep, "LIST", send_list(session));
  ListReading reading = co_await net::within(kStep, "LIST stream", read_list(session, tag));
  std::vector<ImapFolder> folders;
  folders.reserve(reading.entries.size());
  const auto limit = kListingBase + kListingPerFolder * static_cast<int>(reading.entries.size());
  const auto deadline = std::chrono::steady_clock::now() + net::scaled(limit);
  for (ListEntry& entry : reading.entries) {
    ImapFolder folder;
    folder.raw_path = entry.mailbox;
    folder.delimiter = entry.delimiter.value_or("/");
    folder.path = decode_mutf7_or_raw(entry.mailbox);
    folder.name = leaf_name(folder.path, folder.delimiter);
    folder.special_use = detect_special_use(entry.attributes, entry.mailbox);
    // A folder that cannot be asked counts 0/0; a STATUS that expires or
    // loses the connection ends the listing, as every later folder would
    // only repeat it (and a late answer would be taken for the next folder's).
    const std::string what = "STATUS " + entry.mailbox;
    std::optional<StatusData> data;
    if (deadline < std::chrono::steady_clock::now() + net::scaled(kStep)) {
      auto answered = co_await net::within_or_nothing(deadline, listed_status(session, entry.mailbox, what));
      if (!answered) {
        throw Failure(net::timed_out_text("IMAP folder listing at " + what + " (" + std::to_string(folders.size()) +
                                              " of " + std::to_string(reading.entries.size()) + " folders answered)",
                                          std::chrono::duration_cast<std::chrono::seconds>(limit)));
      }
      data = std::move(*answered);
    } else {
      data = co_await net::within(kStep, what, listed_status(session, entry.mailbox, what));
    }
    if (data) {
      folder.exists = u32_item(*data, "MESSAGES");
      folder.unseen = u32_item(*data, "UNSEEN");
    }
    folders.push_back(std::move(folder));
  }
  co_return folders;
}

asio::awaitable<std::uint32_t> test_connection(Session& session) {
  ListReading reading = co_await run_list(session);
  co_return static_cast<std::uint32_t>(reading.entries.size()) + reading.unreadable;
}

asio::awaitable<ImapFolderStatus> folder_status(Session& session, std::string_view folder) {
  std::vector<Arg> args{Arg::string(folder), Arg::atom("(UIDVALIDITY UIDNEXT MESSAGES UNSEEN)")};
  const std::string name(folder);
  auto data = co_await status_of(session, name, args);
  ImapFolderStatus status;
  if (data) {
    status.uidvalidity = u32_item(*data, "UIDVALIDITY");
    status.uidnext = u32_item(*data, "UIDNEXT");
    status.exists = u32_item(*data, "MESSAGES");
    status.unseen = u32_item(*data, "UNSEEN");
    status.highest_modseq = data->item("HIGHESTMODSEQ");
  }
  co_return status;
}

asio::awaitable<void> logout(Session& session) {
  const auto deadline = std::chrono::steady_clock::now() + net::scaled(kStep);
  co_await logout(session, deadline);
}

asio::awaitable<void> logout(Session& session, std::chrono::steady_clock::time_point deadline) {
  // After a time-out or a broken exchange the server may be stalled: asking
  // it to log out would only add the LOGOUT wait to the command's answer.
  if (!session.in_step()) co_return;
  deadline = std::min(deadline, std::chrono::steady_clock::now() + net::scaled(kStep));
  try {
    std::vector<Arg> none;
    co_await net::within_or_nothing(deadline, session.run("LOGOUT", none));
  } catch (const std::exception&) {
    // Whatever LOGOUT gives is ignored: the command's work is done.
  }
}

std::vector<ImapFolder> run_list_folders(const ImapConfig& config) {
  return run_on_own_loop(list_folders_command(config, {}));
}

std::string run_test_connection(const ImapConfig& config) {
  return run_on_own_loop(test_connection_command(config, {}));
}

ImapFolderStatus run_get_folder_status(const ImapConfig& config, std::string_view folder) {
  return run_on_own_loop(folder_status_command(config, std::string(folder)));
}

}  // namespace orvalix::imap
