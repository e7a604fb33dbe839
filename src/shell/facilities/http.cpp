/*
 * Registers the "http" commands, with which a page starts a request and collects its result in
 * steps. "fetch" checks the page's config, starts a worker and answers at once with a resource id;
 * "fetch_send" delivers the status and headers, and "fetch_read_body" the body. HttpFacility keeps
 * the table from id to Fetch and shows an entry only to the page that started it. The worker
 * stores its result in the Fetch and then runs the calls that were waiting for it. The table's
 * mutex and a Fetch's mutex are never held at the same time.
 */
#include "shell/facilities/http.hpp"

#include <map>
#include <memory>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "shell/facilities/base64.hpp"
#include "shell/facilities/facility_args.hpp"
#include "shell/facilities/url_scope.hpp"
#include "shell/facilities/worker_threads.hpp"
#include "shell/fs_scope.hpp"
#include "base/json_read.hpp"

namespace orvalix::shell {

namespace {

namespace jr = json_read;

// Upper bound for a page's `maxRedirections`: asking for 50 gives 20.
constexpr long kMaxRedirectionsCap = 20;

// The whole of a public-only exchange, connection included.
constexpr std::chrono::seconds kPublicOnlyLimit{15};

// ORVALIX_TEST_TIME_SCALE divides long limits in tests, as it does for the
// protocol connector (which this layer cannot include).
std::chrono::milliseconds scaled(std::chrono::seconds nominal) {
  const char* env = std::getenv("ORVALIX_TEST_TIME_SCALE");
  const std::chrono::milliseconds full = nominal;
  if (env == nullptr) return full;
  char* end = nullptr;
  const long divisor = std::strtol(env, &end, 10);
  // No digits, trailing characters, zero or a negative number leave the full limit. With "10", 15
  // s become 1500 ms.
  if (end == env || *end != '\0' || divisor <= 0) return full;
  return full / divisor;
}

// One loopback origin that public-only requests may reach, for the test
// host and the program under test; read from the environment only, so no
// page, setting or mail can widen it.
std::string public_only_test_origin() {
  const char* text = std::getenv("ORVALIX_TEST_PUBLIC_ONLY_ORIGIN");
  if (text == nullptr || *text == '\0') return {};
  return loopback_test_origin(text);
}

// The state of one request, shared by the table, the worker and the calls waiting for it, so it
// can outlive its table entry. The worker writes `response` and `error` once, under the mutex,
// together with `finished`; after that they no longer change, and the waiting calls read them
// without the lock.
struct Fetch {
  explicit Fetch(std::uint64_t page) : page_id(page) {}
  const std::uint64_t page_id;
  // Atomic because handlers set it without taking the mutex while perform_http is using it on the
  // worker.
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  bool finished = false;
  // Still empty once `finished` is set means that the request failed, and `error` says why.
  std::optional<HttpResponse> response;
  std::string error;
  std::vector<std::function<void()>> waiters;  // run once, when finished
};

// A list of pairs instead of an object, so a header that occurs several times, such as Set-Cookie,
// keeps each value and its place.
Json header_array(const HeaderList& headers) {
  Json out = Json::array();
  for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
  return out;
}

// Owns the fetches and the threads that run them. An entry leaves the table when its body is read,
// when "fetch_send" reports a failure, when "fetch_cancel_body" drops it or when its page closes;
// until then a finished response stays in memory.
class HttpFacility {
 public:
  ~HttpFacility() {
    // The shell is going: nobody is left to answer, so waiting calls are
    // dropped rather than answered into a host that is being torn down.
    closing_ = true;
    // `closing_` is already set at this point, so a worker that ends because of the cancellation
    // sees it and leaves its waiting calls unanswered.
    std::lock_guard lock(mutex_);
    for (auto& [rid, fetch] : fetches_) fetch->cancelled = true;
  }

  // Enters a new Fetch for the calling page and returns its id without waiting for the transfer.
  // Ids count up from 1 and are not given out again.
  std::uint64_t start(const CallContext& ctx, HttpRequest request) {
    auto fetch = std::make_shared<Fetch>(ctx.page_id);
    std::uint64_t rid;
    {
      std::lock_guard lock(mutex_);
      rid = next_rid_++;
      fetches_.emplace(rid, fetch);
    }
    workers_.start([this, fetch, request = std::move(request)] {
      std::optional<HttpResponse> response;
      std::string error;
      try {
        response = perform_http(request, fetch->cancelled);
      } catch (const std::exception& e) {
        // Kept as the result, because the page already has its id by now and learns of the failure
        // from a later call.
        error = e.what();
      }
      std::vector<std::function<void()>> waiters;
      {
        std::lock_guard lock(fetch->mutex);
        fetch->finished = true;
        fetch->response = std::move(response);
        fetch->error = std::move(error);
        // Taken under the same lock that sets `finished`: a call either got onto the list before
        // and is run below, or sees `finished` and runs itself, so none is lost or run twice.
        // Emptying the list also ends the cycle between the Fetch and the closures that hold it.
        waiters.swap(fetch->waiters);
      }
      if (closing_) return;
      // Run with no lock held, since a waiting call may take the table's mutex through `forget`.
      for (auto& w : waiters) w();
    });
    return rid;
  }

  // The shared pointer returned keeps the Fetch alive even if its entry is erased right
  // afterwards.
  std::shared_ptr<Fetch> find(const CallContext& ctx, std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = fetches_.find(rid);
    // Another page's request is as unknown to this page as one that never was.
    if (it == fetches_.end() || it->second->page_id != ctx.page_id) return nullptr;
    return it->second;
  }

  // Gives up only the table's hold; calls that already have the Fetch can still read it. An id
  // that is no longer there changes nothing.
  void forget(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    fetches_.erase(rid);
  }

  // Runs `then` once the request has its answer: at once when it has. It may
  // run on a worker, so it must not own the facility (which joins workers).
  static void when_finished(const std::shared_ptr<Fetch>& fetch, std::function<void()> then) {
    {
      std::lock_guard lock(fetch->mutex);
      // Tested and queued under one lock, so the worker cannot finish between the two steps and
      // leave `then` waiting for good.
      if (!fetch->finished) {
        fetch->waiters.push_back(std::move(then));
        return;
      }
    }
    then();
  }

  // Takes all of the page's fetches out of the table, so their ids stop working at once, and then
  // cancels them. `gone` holds them meanwhile, which keeps their release outside the table's lock.
  void page_closed(const CallContext& ctx) {
    std::vector<std::shared_ptr<Fetch>> gone;
    {
      std::lock_guard lock(mutex_);
      for (auto it = fetches_.begin(); it != fetches_.end();) {
        if (it->second->page_id == ctx.page_id) {
          gone.push_back(it->second);
          // erase gives the next position, so the loop steps forward itself only when it erased
          // nothing.
          it = fetches_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& f : gone) f->cancelled = true;
  }

  const UrlScope& scope() const { return scope_; }

 private:
  UrlScope scope_ = UrlScope::http_default();
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Fetch>> fetches_;
  std::uint64_t next_rid_ = 1;
  std::atomic<bool> closing_{false};
  // Last, so its threads are joined before the table above goes.
  WorkerThreads workers_;
};

// Runs a walk of the scope, giving its system errors the file facility's texts.
template <class Body>
auto on_file(std::string_view what, const std::string& path, Body body) {
  try {
    return body();
  } catch (const std::filesystem::filesystem_error& e) {
    // An HttpError thrown by the body itself passes by this handler with its text unchanged.
    throw HttpError("failed to " + std::string(what) + " " + path + ": " + e.code().message());
  }
}

// Opens the file while the command is being checked, so a missing or refused one fails before a
// request exists. The request carries the open descriptor, and the size comes from that same
// descriptor, so both describe one file even if the path is renamed later.
std::shared_ptr<const BodyFile> open_body_file(const FsScope& scope, const std::string& path) {
  return on_file("read", path, [&] {
    const auto target = scope.open(path, FsScope::Use::read);
    auto file = std::make_shared<BodyFile>();
    // The walk for reading has already followed a link in the last place and checked where it
    // leads; a link met here makes the open fail instead of being followed unchecked.
    file->fd = UniqueFd(::openat(target.folder.get(), target.name(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!file->fd || ::fstat(file->fd.get(), &st) != 0)
      throw HttpError("failed to read " + path + ": " + std::strerror(errno));
    // Needed because a folder can be opened read-only as well.
    if (!S_ISREG(st.st_mode)) throw HttpError("failed to read " + path + ": not a file");
    file->size = std::uint64_t(st.st_size);
    return std::shared_ptr<const BodyFile>(std::move(file));
  });
}

// Checked now, so a name already taken fails before anything is fetched; the
// rename at the end checks again.
std::shared_ptr<const ResponseFile> prepare_response_file(const FsScope& scope, const std::string& path) {
  return on_file("save", path, [&] {
    auto target = scope.open(path, FsScope::Use::write);
    auto file = std::make_shared<ResponseFile>();
    file->name = target.name(path);
    file->shown = path;
    // The name "." means that the path is the opened folder itself, which cannot take a file's
    // content.
    if (file->name == ".") throw HttpError("failed to save " + path + ": " + std::strerror(EISDIR));
    struct stat st {};
    // Success is the refusal here: the name is taken. As links are not followed, one that leads
    // nowhere counts as taken too.
    if (::fstatat(target.folder.get(), file->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      throw HttpError("failed to save " + path + ": " + std::strerror(EEXIST));
    // Moved last, since the fstatat above still needs the descriptor. The open folder goes with
    // the request, so saving does not depend on walking the path again.
    file->folder = std::move(target.folder);
    return std::shared_ptr<const ResponseFile>(std::move(file));
  });
}

// One text for an id that never existed, one that has ended and one of another page, so a page
// cannot tell these cases apart.
std::string invalid_rid_text(std::uint64_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

}  // namespace

// Builds the request from a page's `clientConfig`. Only `url` is required; the method defaults to
// GET, and a value of the wrong type throws. `bodyFile` and `responseFile` are left to the "fetch"
// handler, which has the file scope they need.
HttpRequest read_client_config(const Json& config) {
  HttpRequest request;
  request.method = jr::optional_field<std::string>(config, "method").value_or("GET");
  request.url = jr::field<std::string>(config, "url");
  if (auto headers = jr::optional_field<Json>(config, "headers")) {
    if (!headers->is_array()) throw jr::Error("invalid type for `headers`, expected a sequence of [name, value]");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        throw jr::Error("invalid header, expected [name, value]");
      // Appended as given, so order and repeated names survive.
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (auto data = jr::optional_field<Json>(config, "data")) {
    if (!data->is_array()) throw jr::Error("invalid type for `data`, expected a sequence of bytes");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(data->size());
    for (const auto& b : *data) {
      // A fraction such as 1.5 is refused instead of being cut to a whole number.
      if (!b.is_number_unsigned() && !b.is_number_integer()) throw jr::Error("invalid byte in `data`");
      const auto v = b.get<std::int64_t>();
      // 255 passes and 256 does not. An unsigned number too large for std::int64_t comes out
      // negative and is caught by the first test.
      if (v < 0 || v > 255) throw jr::Error("invalid byte in `data`: " + std::to_string(v));
      bytes.push_back(static_cast<std::uint8_t>(v));
    }
    // Set for an empty list too, so `data: []` still counts as a body and excludes `bodyFile`.
    request.body = std::move(bytes);
  }
  if (auto redirects = jr::optional_field<std::uint32_t>(config, "maxRedirections"))
    request.max_redirections = std::min<long>(*redirects, kMaxRedirectionsCap);
  // Zero is treated like an absent value and keeps the request's default.
  if (auto connect = jr::optional_field<std::uint64_t>(config, "connectTimeout"); connect && *connect > 0)
    request.connect_timeout = std::min(std::chrono::milliseconds(*connect), request.total_timeout);
  request.public_only = jr::optional_field<bool>(config, "publicOnly").value_or(false);
  // Comes last, so that it sees all the fields filled in above.
  check_http_request(request);
  return request;
}

// Replaces a listed origin at the start of the URL by its base and keeps the rest as it is. The
// first match in list order wins; without one the URL comes back unchanged.
std::string apply_test_origins(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& origins) {
  for (const auto& [origin, base] : origins) {
    if (url.size() < origin.size() || url.compare(0, origin.size(), origin) != 0) continue;
    // The origin must end where the URL's host part ends: one ending in "host" takes "host/x" and
    // "host?q" but not "host2/x" or "host:81/x".
    if (url.size() > origin.size() && url[origin.size()] != '/' && url[origin.size()] != '?') continue;
    return base + url.substr(origin.size());
  }
  return url;
}

std::vector<std::pair<std::string, std::string>> test_origins_from_environment() {
  std::vector<std::pair<std::string, std::string>> out;
  const char* text = std::getenv("ORVALIX_TEST_HTTP_ORIGINS");
  if (text == nullptr || *text == '\0') return out;
  // The last argument makes malformed text a discarded value instead of an exception, so the
  // message below can name the variable.
  const Json map = Json::parse(text, nullptr, false);
  if (map.is_discarded() || !map.is_object()) throw std::runtime_error("ORVALIX_TEST_HTTP_ORIGINS is not a JSON object");
  for (const auto& [origin, base] : map.items()) {
    if (!base.is_string()) throw std::runtime_error("ORVALIX_TEST_HTTP_ORIGINS: the base of " + origin + " is not text");
    // The base loses its final slashes because apply_test_origins appends a rest that may begin
    // with "/"; otherwise "base/" and "/x" would give "base//x".
    std::string b = base.get<std::string>();
    while (!b.empty() && b.back() == '/') b.pop_back();
    // Written as normalize_http_url writes a bare origin, less its final "/".
    std::string o = normalize_http_url(origin);
    while (!o.empty() && o.back() == '/') o.pop_back();
    out.emplace_back(std::move(o), std::move(b));
  }
  return out;
}

// Entries are handed on exactly as written; only their being text is checked here. An unset or
// empty variable gives an empty list, while a malformed one throws.
std::vector<std::string> test_connect_to_from_environment() {
  std::vector<std::string> out;
  const char* text = std::getenv("ORVALIX_TEST_HTTP_CONNECT_TO");
  if (text == nullptr || *text == '\0') return out;
  const Json list = Json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) throw std::runtime_error("ORVALIX_TEST_HTTP_CONNECT_TO is not a JSON list");
  for (const auto& entry : list) {
    if (!entry.is_string()) throw std::runtime_error("ORVALIX_TEST_HTTP_CONNECT_TO: an entry is not text");
    out.push_back(entry.get<std::string>());
  }
  return out;
}

// An unset variable and an empty one give the same empty string.
std::string test_ca_file_from_environment() {
  const char* text = std::getenv("ORVALIX_TEST_HTTP_CA_FILE");
  return text == nullptr ? std::string() : std::string(text);
}

// The handlers share one HttpFacility. Transfers are initialised before it exists, and so before
// any of its workers can run one.
void register_http_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  init_http_transfers();
  auto http = std::make_shared<HttpFacility>();

  // The test settings are copied here once, at registration; later changes to `env` or to the
  // environment variable do not reach this handler.
  registry.add("http", "fetch", [http, origins = env.http_test_origins, connect_to = env.http_test_connect_to,
                                 ca_file = env.http_test_ca_file, scope = env.fs_scope,
                                 public_origin = public_only_test_origin()](const CallContext& ctx, const Json& args, Reply reply) {
    HttpRequest request;
    try {
      const Json config = required_arg<Json>(args, "http:fetch", "clientConfig");
      request = read_client_config(config);
      const auto body_file = jr::optional_field<std::string>(config, "bodyFile");
      const auto response_file = jr::optional_field<std::string>(config, "responseFile");
      // Public-only requests get no file bodies, even where a file scope exists.
      if ((body_file || response_file) && (scope == nullptr || request.public_only))
        throw HttpError("file bodies are not available for this request");
      if (body_file && request.body) throw HttpError("a request has one body: `data` or `bodyFile`");
      // Kept for the refusal texts, so that they show the URL the page wrote and not the
      // normalised or redirected one.
      const std::string original = request.url;
      try {
        request.url = normalize_http_url(original);
      } catch (const HttpError&) {
        // Not even a URL: refused by the scope like any other it does not name.
        throw HttpError(url_not_allowed_text(original));
      }
      // Compared only after normalising, because the listed origins are stored in that form too.
      // The replaced URL is normalised again before the scope judges it.
      if (!origins.empty()) request.url = normalize_http_url(apply_test_origins(request.url, origins));
      if (!http->scope().allows(request.url)) throw HttpError(url_not_allowed_text(original));
      if (request.public_only) {
        restrict_to_public(request, public_origin);
        // The total limit shrinks under the test time scale while `nominal_limit` keeps the
        // unscaled 15 s. The connect timeout is cut again to fit: with a scale of 10, 5000 ms
        // become 1500.
        request.total_timeout = scaled(kPublicOnlyLimit);
        request.nominal_limit = kPublicOnlyLimit;
        request.connect_timeout = std::min(request.connect_timeout, request.total_timeout);
      }
      // Files last: the URL's refusal comes first, and nothing is opened for it.
      if (body_file) request.body_file = open_body_file(*scope, *body_file);
      if (response_file) request.response_file = prepare_response_file(*scope, *response_file);
    } catch (const std::exception& e) {
      reply(Outcome::failure(e.what()));
      return;
    }
    // Taken from the host's values and set after the page's config was read, so no key in that
    // config reaches them.
    request.connect_to = connect_to;
    request.ca_file = ca_file;
    // Answers with the id while the transfer is still under way; a failure in it shows up in
    // "fetch_send" or "fetch_read_body".
    reply(Outcome::success(http->start(ctx, std::move(request))));
  });

  // Answers once the whole exchange has ended, body included. After a success the entry stays in
  // the table, as "fetch_read_body" still needs the id; after a failure nothing is left to read
  // and it is dropped.
  registry.add("http", "fetch_send", [http](const CallContext& ctx, const Json& args, Reply reply) {
    const auto rid = required_arg<std::uint64_t>(args, "http:fetch_send", "rid");
    auto fetch = http->find(ctx, rid);
    if (!fetch) return reply(Outcome::failure(invalid_rid_text(rid)));
    // The closure takes a plain pointer, since holding the facility on a worker could make that
    // worker its last owner, which would then have to join itself.
    HttpFacility::when_finished(fetch, [http = http.get(), fetch, rid, reply = std::move(reply)] {
      if (!fetch->response) {
        http->forget(rid);
        return reply(Outcome::failure(fetch->error));
      }
      const auto& r = *fetch->response;
      Json answer = {{"status", r.status},
                     {"statusText", r.status_text},
                     {"headers", header_array(r.headers)},
                     {"url", r.url},
                     {"rid", rid}};
      // Present only when the body went to a `responseFile`.
      if (r.saved) answer["savedBytes"] = r.saved_bytes;
      reply(Outcome::success(std::move(answer)));
    });
  });

  registry.add("http", "fetch_read_body", [http](const CallContext& ctx, const Json& args, Reply reply) {
    const auto rid = required_arg<std::uint64_t>(args, "http:fetch_read_body", "rid");
    auto fetch = http->find(ctx, rid);
    if (!fetch) return reply(Outcome::failure(invalid_rid_text(rid)));
    HttpFacility::when_finished(fetch, [http = http.get(), fetch, rid, reply = std::move(reply)] {
      // Dropped before answering, so a body can be fetched once and a later call with this id
      // finds nothing. The closure's own `fetch` keeps the bytes alive until they are encoded.
      http->forget(rid);
      if (!fetch->response) return reply(Outcome::failure(fetch->error));
      reply(Outcome::success(base64::encode(fetch->response->body)));
    });
  });

  // Cancelling what has already ended, or was never made, has nothing to do.
  registry.add("http", "fetch_cancel", [http](const CallContext& ctx, const Json& args, Reply reply) {
    // Only raises the flag. The entry stays, so a waiting or later "fetch_send" can still report
    // how the request ended.
    if (auto fetch = http->find(ctx, required_arg<std::uint64_t>(args, "http:fetch_cancel", "rid"))) fetch->cancelled = true;
    reply(Outcome::success(nullptr));
  });

  registry.add("http", "fetch_cancel_body", [http](const CallContext& ctx, const Json& args, Reply reply) {
    const auto rid = required_arg<std::uint64_t>(args, "http:fetch_cancel_body", "rid");
    // Unlike "fetch_cancel" this also ends the id, so a response nobody wants any more does not
    // stay in the table. An unknown id is answered with success too.
    if (auto fetch = http->find(ctx, rid)) {
      fetch->cancelled = true;
      http->forget(rid);
    }
    reply(Outcome::success(nullptr));
  });

  // Ends the requests a page leaves behind, which no other page could reach or cancel.
  registry.on_page_closed([http](const CallContext& ctx) { http->page_closed(ctx); });
}

}  // namespace orvalix::shell
