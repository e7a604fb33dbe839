/*
 * Runs one HTTP request to its end over libcurl, blocking the calling thread, and returns the
 * response or throws HttpError. perform_http builds an easy handle and hands its callbacks one
 * Transfer, where they collect the status, headers and body and note why they stopped the
 * transfer. After curl_easy_perform those notes are read before libcurl's own code, since a
 * callback's stop reaches the caller only as a generic error. A 2xx body may go to a temporary
 * file instead of memory and gets its final name last. For a public-only request,
 * restrict_to_public has to run once the URL and headers are set and before perform_http.
 */
#include "shell/facilities/http_transfer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "shell/facilities/public_address.hpp"

namespace orvalix::shell {

namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
  void operator()(char* s) const { curl_free(s); }
};

// The temporary file a response file is written to; removed unless it was
// renamed into place.
class PartialFile {
 public:
  // Keeps a reference to `target`, which must outlive this object. The counter keeps names apart
  // within the process and the pid between processes: "a.zip" in process 812 gives
  // ".a.zip.download-812-0" first. With O_EXCL an existing entry makes the open fail, and as a
  // throwing constructor runs no destructor, that entry is not unlinked.
  explicit PartialFile(const ResponseFile& target) : target_(target) {
    static std::atomic<unsigned> counter{0};
    name_ = "." + target.name + ".download-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd_ = UniqueFd(::openat(target.folder.get(), name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                            0600));
    if (!fd_) fail();
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    if (!placed_) ::unlinkat(target_.folder.get(), name_.c_str(), 0);
  }

  // write may take fewer bytes than asked, so the loop moves on by what was taken: of 10 bytes
  // with 4 written, the next call starts at byte 4 with 6 left.
  void write(const char* data, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd_.get(), data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) fail();
      data += w;
      n -= std::size_t(w);
    }
  }

  // Synced, then renamed over nothing: an entry that appeared meanwhile is kept.
  void place() {
    // Syncing first means the final name never appears for data the disk has not accepted. If any
    // step here fails, placed_ stays false and the destructor removes the temporary file.
    if (::fsync(fd_.get()) != 0) fail();
    fd_.reset();
    if (::renameat2(target_.folder.get(), name_.c_str(), target_.folder.get(), target_.name.c_str(),
                    RENAME_NOREPLACE) != 0)
      fail();
    placed_ = true;
  }

 private:
  // Reads errno, so it has to be called straight after the failing system call.
  [[noreturn]] void fail() const {
    throw HttpError("failed to save " + target_.shown + ": " + std::strerror(errno));
  }

  const ResponseFile& target_;
  std::string name_;
  UniqueFd fd_;
  bool placed_ = false;
};

// State shared by the callbacks of one transfer. It lives on perform_http's stack, so an exception
// there also destroys `partial` and removes the unfinished file.
struct Transfer {
  const HttpRequest* request = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  HttpResponse response;
  bool too_large = false;
  bool refused = false;  // a socket to an address that is not public was asked for
  long status = 0;       // of the response whose headers came last
  // Offset of the next byte to read from the body file; it stays at or below the file's stated
  // size, which the subtraction in on_read_body_file relies on.
  std::uint64_t sent = 0;
  bool body_file_short = false;
  std::unique_ptr<PartialFile> partial;
  std::string save_error;  // a failure to write the response file
};

// An HTTP token: not empty, printable ASCII, without spaces or separators. "Content-Type" passes;
// "X Y" and "X:Y" do not, so a name or method cannot bring in a second header or change the
// request line.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

// The length 3 is given because a string_view made from the bare literal would end before the NUL.
bool has_line_break_or_nul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Header names compare without regard to case, so "cookie" matches "Cookie". The casts matter:
// tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool caller_set(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return true;
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Called by libcurl once per header line, with no terminating NUL. Any return other than the full
// length would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or a 100 Continue) starts over.
    t.response.headers.clear();
    auto sp1 = line.find(' ');
    // "HTTP/1.1 404 Not Found" has its first space at 8, so the three characters from 9 give 404
    // and the text after the second space is "Not Found". Without a second space the status text
    // is empty.
    t.status = sp1 == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp1 + 1, 3)).c_str(), nullptr, 10);
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    t.response.status_text = sp2 == std::string_view::npos ? std::string() : std::string(trim(line.substr(sp2 + 1)));
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos)
    t.response.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // t.status was set by on_header, which runs before any body bytes of that response. A body
  // outside 2xx stays in memory under the size limit, so an error page can still be read and never
  // becomes the saved file.
  if (t.request->response_file && t.status >= 200 && t.status < 300) {
    try {
      if (!t.partial) t.partial = std::make_unique<PartialFile>(*t.request->response_file);
      t.partial->write(data, n);
    } catch (const HttpError& e) {
      t.save_error = e.what();
      return 0;
    }
    t.response.saved_bytes += n;
    return n;
  }
  // A body of exactly max_body_bytes is accepted; the first chunk that would pass it is dropped
  // whole.
  if (t.response.body.size() + n > t.request->max_body_bytes) {
    t.too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  t.response.body.insert(t.response.body.end(), data, data + n);
  return n;
}

size_t on_read_body_file(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const BodyFile& file = *t.request->body_file;
  // With a size of 100000 and 65536 already sent, 34464 are left and no more is read, even if the
  // file has grown. Returning 0 tells libcurl the body is complete.
  const std::uint64_t left = file.size - t.sent;
  if (left == 0) return 0;
  const size_t want = size_t(std::min<std::uint64_t>(left, size * count));
  ssize_t n;
  do {
    // pread takes its offset from t.sent, so the descriptor's own position does not matter and a
    // seek only has to change that number.
    n = ::pread(file.fd.get(), buffer, want, off_t(t.sent));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    t.body_file_short = true;
    return CURL_READFUNC_ABORT;
  }
  t.sent += std::uint64_t(n);
  return size_t(n);
}

// A redirect or an authentication round sends the body again from the start.
int on_seek_body_file(void* user, curl_off_t offset, int origin) {
  auto& t = *static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0 || std::uint64_t(offset) > t.request->body_file->size) return CURL_SEEKFUNC_FAIL;
  t.sent = std::uint64_t(offset);
  return CURL_SEEKFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // Nonzero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. libcurl calls this regularly while
  // waiting too, so a cancel is noticed without any data arriving.
  return t.cancelled->load() ? 1 : 0;
}

// Every connection libcurl makes, after each resolution, comes through here:
// the address about to be connected to is the one checked.
curl_socket_t open_public_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN ||
      !is_public_socket_address(&address->addr, static_cast<std::size_t>(address->addrlen))) {
    // libcurl may go on to the host's next address after a bad socket, so this flag alone does not
    // mean the request failed.
    t.refused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

// For error texts: the host alone, or the whole URL when it cannot be parsed.
std::string host_of(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  char* host = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
    return url;
  std::unique_ptr<char, CurlText> owned(host);
  return std::string(host);
}

// 67108864 gives "64 MiB"; 1000 gives "1000 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// curl_easy_setopt is variadic and converts nothing, so T must be exactly the type the option
// expects; that is why callers write 1L and cast to long or curl_off_t.
template <class T>
void set(CURL* h, CURLoption option, T value) {
  if (curl_easy_setopt(h, option, value) != CURLE_OK) throw HttpError("the HTTP library refused an option");
}

}  // namespace

std::string not_public_text(std::string_view host) {
  return "request refused: " + std::string(host) + " is not a public address";
}

// Checks the URL and headers as they are now; later changes to either are not checked again.
// `test_origin` is compared as text in the form loopback_test_origin returns, and an empty one
// matches nothing.
void restrict_to_public(HttpRequest& request, std::string_view test_origin) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK)
    throw HttpError("invalid url: " + request.url);
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::unique_ptr<char, CurlText> owned(text);
    return std::string(text);
  };
  const std::string scheme = part(CURLUPART_SCHEME).value_or("");
  const std::string host = part(CURLUPART_HOST).value_or("");
  // Credentials in the URL would be sent to wherever the mail pointed.
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD))
    throw HttpError("request refused: the url of " + host + " carries credentials");
  for (const auto& [name, value] : request.headers)
    if (same_name(name, "Cookie") || same_name(name, "Authorization") || same_name(name, "Proxy-Authorization"))
      throw HttpError("request refused: header " + name + " is not sent to an address a mail chose");
  request.public_only = true;
  // A redirect would lead to an address not checked here, so a 3xx answer is returned as it is.
  request.max_redirections = 0;
  const std::string port = part(CURLUPART_PORT).value_or("");
  const std::string origin = scheme + "://" + host + (port.empty() ? "" : ":" + port);
  request.test_origin = !test_origin.empty() && origin == test_origin;
  if (!request.test_origin && scheme != "https") throw HttpError("request refused: " + host + " is not an https address");
}

std::string loopback_test_origin(std::string_view text) {
  const std::string given(text);
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, given.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_PORT, &port, 0) != CURLUE_OK)
    throw std::runtime_error("ORVALIX_TEST_PUBLIC_ONLY_ORIGIN is not an origin with a port");
  std::unique_ptr<char, CurlText> s(scheme), h(host), p(port);
  const std::string hs(host);
  // A loopback fake only: the allowance never reaches another machine.
  if (hs != "127.0.0.1" && hs != "[::1]")
    throw std::runtime_error("ORVALIX_TEST_PUBLIC_ONLY_ORIGIN is not a loopback origin");
  return std::string(scheme) + "://" + hs + ":" + port;
}

void init_http_transfers() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns the URL as libcurl writes it, for instance with "/" for an empty path. Schemes other
// than http and https pass here; perform_http limits the protocols.
std::string normalize_http_url(const std::string& url) {
  // libcurl reads the URL as a C string: a NUL would cut it, and the request
  // would go to the prefix while the page asked for something else.
  if (url.find('\0') != std::string::npos) throw HttpError("invalid url: the url holds a NUL character");
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) throw HttpError("out of memory");
  // Only URLs with a scheme: "example.com" is not guessed into "http://example.com".
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw HttpError("invalid url: " + url);
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr)
    throw HttpError("invalid url: " + url);
  std::unique_ptr<char, CurlText> owned(out);
  return std::string(out);
}

void check_http_request(const HttpRequest& request) {
  if (!is_token(request.method)) throw HttpError("invalid HTTP method: " + request.method);
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) throw HttpError("invalid header name: " + name);
    // The value is not repeated: it may hold a credential.
    if (has_line_break_or_nul(value)) throw HttpError("invalid value for header " + name);
  }
}

// `request` and `cancelled` are used by pointer throughout and must outlive the call. Another
// thread may set `cancelled` to stop it.
HttpResponse perform_http(const HttpRequest& request, const std::atomic<bool>& cancelled) {
  check_http_request(request);
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw HttpError("the HTTP library could not start a request");
  CURL* h = easy.get();
  Transfer t;
  t.request = &request;
  t.cancelled = &cancelled;
  char error[CURL_ERROR_SIZE] = {};

  set(h, CURLOPT_URL, request.url.c_str());
  const bool https_only = request.public_only && !request.test_origin;
  set(h, CURLOPT_PROTOCOLS_STR, https_only ? "https" : "http,https");
  set(h, CURLOPT_REDIR_PROTOCOLS_STR, https_only ? "https" : "http,https");
  set(h, CURLOPT_NOSIGNAL, 1L);
  set(h, CURLOPT_ERRORBUFFER, error);
  set(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set(h, CURLOPT_SSL_VERIFYHOST, 2L);
  set(h, CURLOPT_ACCEPT_ENCODING, "");
  if (!request.ca_file.empty()) set(h, CURLOPT_CAINFO, request.ca_file.c_str());
  std::unique_ptr<curl_slist, SlistDeleter> connect_to;
  for (const auto& entry : request.connect_to) {
    curl_slist* next = curl_slist_append(connect_to.get(), entry.c_str());
    if (next == nullptr) throw HttpError("out of memory");
    (void)connect_to.release();
    // Appending to a list that is not empty returns the same head, so the old pointer is released
    // first; a plain reset would free the list just extended. When the append fails, the old list
    // is still owned and gets freed.
    connect_to.reset(next);
  }
  if (connect_to) set(h, CURLOPT_CONNECT_TO, connect_to.get());
  set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  if (request.public_only) {
    // A proxy would be the address checked, not the one the mail named.
    set(h, CURLOPT_PROXY, "");
    set(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // The test origin is a loopback address, which the socket check would refuse.
    if (!request.test_origin) {
      set(h, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
      set(h, CURLOPT_OPENSOCKETDATA, &t);
    }
  }
  if (request.max_redirections > 0 && !request.public_only) {
    set(h, CURLOPT_FOLLOWLOCATION, 1L);
    set(h, CURLOPT_MAXREDIRS, request.max_redirections);
  }
  set(h, CURLOPT_HEADERFUNCTION, on_header);
  set(h, CURLOPT_HEADERDATA, &t);
  set(h, CURLOPT_WRITEFUNCTION, on_body);
  set(h, CURLOPT_WRITEDATA, &t);
  set(h, CURLOPT_NOPROGRESS, 0L);
  set(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(h, CURLOPT_XFERINFODATA, &t);

  if (request.body && request.body_file) throw HttpError("a request has one body: data or a body file");
  // HEAD needs NOBODY, or libcurl would wait for a body that never comes. A GET with a body needs
  // its method named because setting a body switches libcurl to POST or PUT. A plain GET is the
  // default.
  if (request.method == "HEAD") {
    set(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || request.body || request.body_file) {
    set(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body_file) {
    // Read as it is sent, so an archive's size is bounded by neither memory
    // nor the response limit; the length is known, so nothing is chunked.
    set(h, CURLOPT_UPLOAD, 1L);
    set(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body_file->size));
    set(h, CURLOPT_READFUNCTION, on_read_body_file);
    set(h, CURLOPT_READDATA, &t);
    set(h, CURLOPT_SEEKFUNCTION, on_seek_body_file);
    set(h, CURLOPT_SEEKDATA, &t);
  }
  // An empty vector's data() may be null, and null POSTFIELDS makes libcurl ask the read callback
  // for the body, so an empty body points here with size 0.
  static const std::uint8_t kEmpty = 0;
  if (request.body) {
    const auto& body = *request.body;
    set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(h, CURLOPT_POSTFIELDS, body.empty() ? &kEmpty : body.data());
  }

  // libcurl does not copy this list, nor the body given to POSTFIELDS, so both have to stay alive
  // until the transfer ends.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) throw HttpError("out of memory");
    (void)headers.release();
    headers.reset(next);
  };
  for (const auto& [name, value] : request.headers)
    // "Name:" would remove the header; "Name;" is libcurl's way to send it empty.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  // A page's fetch sends neither of these unless it names them.
  if ((request.body || request.body_file) && !caller_set(request.headers, "Content-Type")) add_header("Content-Type:");
  // Without this libcurl may send "Expect: 100-continue" with a larger body and hold the body back
  // for the server's answer.
  if (!caller_set(request.headers, "Expect")) add_header("Expect:");
  set(h, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(h);
  // A callback that stopped the transfer for its own reason is not a cancel.
  if (!t.save_error.empty()) throw HttpError(t.save_error);
  // Has to come before the cancel test: an aborted read also ends in CURLE_ABORTED_BY_CALLBACK.
  if (t.body_file_short) throw HttpError("error sending request: the body file ended before its " +
                                         std::to_string(request.body_file->size) + " bytes");
  // The flag counts even when the transfer succeeded, so a cancel that arrives at the very end
  // still drops the response, and no file is placed.
  if (code == CURLE_ABORTED_BY_CALLBACK || cancelled.load()) throw HttpError(kRequestCancelledText);
  // A name with a public and a private address may still have connected.
  if (code != CURLE_OK && t.refused) throw HttpError(not_public_text(host_of(request.url)));
  if (t.too_large) throw HttpError("the response body is larger than the limit of " + size_text(request.max_body_bytes));
  if (code != CURLE_OK) {
    // The error buffer holds the more exact text but may be empty; the general text for the code
    // then stands in.
    std::string detail(error[0] != '\0' ? error : curl_easy_strerror(code));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (code == CURLE_OPERATION_TIMEDOUT && request.nominal_limit)
      throw HttpError("request timed out after " + std::to_string(request.nominal_limit->count()) + "s");
    throw HttpError((code == CURLE_OPERATION_TIMEDOUT ? "request timed out: " : "error sending request: ") + detail);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = status;
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  // The URL after redirects. The pointer belongs to the handle, so the text is copied before the
  // handle is freed.
  t.response.url = effective ? effective : request.url;
  if (request.response_file && status >= 200 && status < 300) {
    // An empty body never reached the write callback: its file is made here.
    if (!t.partial) t.partial = std::make_unique<PartialFile>(*request.response_file);
    // Comes after every error check, so the final name appears only for a complete 2xx response.
    // If placing fails, the response is lost with the exception.
    t.partial->place();
    t.response.saved = true;
  }
  // A member of a local is not moved on return by itself; without std::move the whole body would
  // be copied.
  return std::move(t.response);
}

}  // namespace orvalix::shell
