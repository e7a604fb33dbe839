/*
 * Runs the page's update commands: check asks the endpoints for a newer release, download fetches
 * and verifies its package, and install writes that package into the updates folder. A successful
 * check stores an UpdateHandle and returns its id, which the later commands must present from the
 * same page. Network and file work runs on worker threads, while ids are looked up on the calling
 * thread. The handle carries the release, the headers and the verified bytes from one step to the
 * next, so install fails until a download has succeeded. Handles go when the page closes them or
 * goes away itself.
 */
#include "shell/facilities/updater.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/json_depth.hpp"
#include "shell/facilities/facility_args.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/facilities/http_transfer.hpp"
#include "shell/facilities/minisign.hpp"
#include "shell/facilities/update_manifest.hpp"
#include "shell/facilities/url_scope.hpp"
#include "shell/facilities/worker_threads.hpp"
#include "shell/private_files.hpp"

namespace orvalix::shell {

namespace {

// These bound what one response may bring into memory: 4 MiB for a release document and 512 MiB
// for a package, which is held whole until its signature has been checked.
constexpr std::size_t kMaxManifestBytes = 4u << 20;
constexpr std::size_t kMaxPackageBytes = 512u << 20;
constexpr std::chrono::milliseconds kCheckTimeout{30'000};
constexpr std::chrono::milliseconds kDownloadTimeout{30 * 60'000};

// The page, release and headers are set before the handle is shared and only read afterwards, so
// they need no lock. The mutex guards the package alone.
struct UpdateHandle {
  std::uint64_t page_id = 0;
  ReleaseManifest release;
  HeaderList headers;  // the check's, sent again with the download

  std::mutex mutex;
  // Filled only after the signature check has passed; install takes its presence as proof of that.
  std::optional<std::vector<std::uint8_t>> verified_package;
};

// Headers given as [[name, value]…] or as {name: value}.
HeaderList read_headers(const Json& value) {
  // The list form can repeat a header name and keeps the given order; null means no extra headers.
  HeaderList out;
  if (value.is_null()) return out;
  if (value.is_object()) {
    for (const auto& [name, v] : value.items()) {
      if (!v.is_string()) throw std::runtime_error("invalid value for update request header " + name);
      out.emplace_back(name, v.get<std::string>());
    }
    return out;
  }
  if (!value.is_array()) throw std::runtime_error("invalid update request headers");
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      throw std::runtime_error("invalid update request header, expected [name, value]");
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

bool success_status(long status) { return status >= 200 && status < 300; }

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  ~Updater() {
    // Nobody is left to answer once the shell goes.
    closing_ = true;
  }

  const UpdaterSettings& settings() const { return settings_; }

  // Answers from a worker thread, unless the shell is ending.
  void run(std::function<Outcome()> job, Reply reply) {
    workers_.start([this, job = std::move(job), reply = std::move(reply)] {
      Outcome outcome;
      try {
        outcome = job();
      } catch (const std::exception& e) {
        outcome = Outcome::failure(e.what());
      }
      // Tested after the job, so work that ends during shutdown drops its answer instead of
      // calling into a shell that is going away.
      if (!closing_) reply(std::move(outcome));
    });
  }

  // Endpoints are tried in order, and the first valid answer settles the check, even when it says
  // there is no update. Only an exception moves on to the next one, and only the last error is
  // reported.
  Outcome check(const CallContext& ctx, const HeaderList& headers, std::chrono::milliseconds timeout,
                const std::string& target) {
    const auto current = SemVer::parse(settings_.current_version);
    if (!current) throw std::runtime_error("the program's version is not a semantic version");
    std::string last_error;
    for (const auto& endpoint : settings_.endpoints) {
      try {
        const auto release = fetch_release(endpoint, headers, timeout, target);
        if (!release) return Outcome::success(nullptr);  // 204: nothing for this version
        // An equal or older release answers null, as does one that differs only in build metadata:
        // 1.2.3+b2 is no update for 1.2.3.
        if (compare(release->version, *current) != std::strong_ordering::greater) return Outcome::success(nullptr);
        auto handle = std::make_shared<UpdateHandle>();
        handle->page_id = ctx.page_id;
        handle->release = *release;
        handle->headers = headers;
        const auto rid = keep(handle);
        // The local shared pointer keeps this reference valid even if the page closes and its map
        // entry is erased meanwhile.
        const auto& r = handle->release;
        return Outcome::success({{"rid", rid},
                                 {"currentVersion", settings_.current_version},
                                 {"version", r.version.text()},
                                 {"date", r.pub_date ? Json(*r.pub_date) : Json(nullptr)},
                                 {"body", r.notes ? Json(*r.notes) : Json(nullptr)},
                                 {"rawJson", r.raw}});
      } catch (const std::exception& e) {
        last_error = e.what();  // the next endpoint may answer
      }
    }
    throw std::runtime_error("Could not fetch a valid release JSON from the remote: " + last_error);
  }

  // Downloads and verifies once; a second call reuses the verified package.
  void download(const std::shared_ptr<UpdateHandle>& handle) {
    {
      // The lock is not held during the transfer, so an install call made meanwhile fails at once
      // instead of waiting for up to 30 minutes.
      std::lock_guard lock(handle->mutex);
      if (handle->verified_package) return;
    }
    HttpRequest request;
    // The package address comes from the remote document, so it passes the same scope check as the
    // endpoints.
    request.url = checked_url(handle->release.url);
    request.headers = handle->headers;
    request.headers.emplace_back("Accept", "application/octet-stream");
    request.max_body_bytes = kMaxPackageBytes;
    request.total_timeout = kDownloadTimeout;
    auto response = perform_http(request, closing_);
    // Checked before the signature, so that an error page is reported by its status and not as a
    // refused package.
    if (!success_status(response.status))
      throw std::runtime_error("Download request failed with status: " + std::to_string(response.status));
    try {
      // A failure here leaves verified_package empty, so install cannot write the refused bytes.
      minisign::verify_encoded(settings_.pubkey, handle->release.signature, response.body);
    } catch (const minisign::Error& e) {
      throw std::runtime_error(std::string("the update package was refused: ") + e.what());
    }
    std::lock_guard lock(handle->mutex);
    handle->verified_package = std::move(response.body);
  }

  std::string install(const std::shared_ptr<UpdateHandle>& handle) {
    // Held until the file is in place, so two installs of one handle do not work on the same
    // ".part" file at once. The bytes stay in the handle, and install can be repeated.
    std::lock_guard lock(handle->mutex);
    if (!handle->verified_package) throw std::runtime_error("the update has not been downloaded");
    if (settings_.updates_folder.empty()) throw std::runtime_error("the updater has no folder to keep updates in");
    create_private_directories(settings_.updates_folder);
    // The name holds no path separator, so both files land directly in the updates folder.
    const auto name = package_file_name(handle->release.url, handle->release.version);
    const auto target = settings_.updates_folder / name;
    const auto partial = settings_.updates_folder / (name + ".part");
    // Written whole under another name first, so the folder never shows half a package.
    std::filesystem::remove(partial);
    const auto& bytes = *handle->verified_package;
    write_private_file(partial, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       WriteMode::create_new);
    // Both names are in the same folder, so this is a plain rename; it replaces a package already
    // kept under that name.
    std::filesystem::rename(partial, target);
    return target.string();
  }

  // Another page's id gets the same null as an unknown one, so a page cannot tell that it exists.
  // The returned pointer keeps the handle alive after a close.
  std::shared_ptr<UpdateHandle> find(const CallContext& ctx, std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(rid);
    if (it == handles_.end() || it->second->page_id != ctx.page_id) return nullptr;
    return it->second;
  }

  bool close(const CallContext& ctx, std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(rid);
    if (it == handles_.end() || it->second->page_id != ctx.page_id) return false;
    // This drops only the map's reference; a job already running on the handle finishes with its
    // own.
    handles_.erase(it);
    return true;
  }

  void page_closed(const CallContext& ctx) {
    std::lock_guard lock(mutex_);
    std::erase_if(handles_, [&](const auto& entry) { return entry.second->page_id == ctx.page_id; });
  }

 private:
  std::uint64_t keep(std::shared_ptr<UpdateHandle> handle) {
    std::lock_guard lock(mutex_);
    // Ids count up from 1 and are not reused, so a stale id cannot reach a newer handle.
    const auto rid = next_rid_++;
    handles_.emplace(rid, std::move(handle));
    return rid;
  }

  // Returns the normalized form, which is the one the scope was asked about, so callers must
  // request this and not the original text. Both kinds of refusal give the same message, quoting
  // the address as it was given.
  static std::string checked_url(const std::string& url) {
    std::string normal;
    try {
      normal = normalize_http_url(url);
    } catch (const HttpError&) {
      throw HttpError(url_not_allowed_text(url));
    }
    if (!UrlScope::http_default().allows(normal)) throw HttpError(url_not_allowed_text(url));
    return normal;
  }

  // nullopt: the endpoint says there is no update (204 No Content).
  std::optional<ReleaseManifest> fetch_release(const std::string& endpoint, const HeaderList& headers,
                                               std::chrono::milliseconds timeout, const std::string& target) {
    HttpRequest request;
    // The target may be the page's choice, but the architecture filled in is the one os_arch()
    // reports.
    request.url = checked_url(expand_endpoint(endpoint, settings_.current_version, target, os_arch()));
    request.headers = headers;
    request.headers.emplace_back("Accept", "application/json");
    request.max_body_bytes = kMaxManifestBytes;
    request.total_timeout = timeout;
    // Connecting may not take longer than the whole request: a page timeout below the default
    // connect timeout lowers that as well.
    request.connect_timeout = std::min(request.connect_timeout, timeout);
    const auto response = perform_http(request, closing_);
    // Must come before the success test: 204 is also in the 2xx range, but has no body to parse.
    if (response.status == 204) return std::nullopt;
    if (!success_status(response.status))
      throw std::runtime_error("the update endpoint answered with status " + std::to_string(response.status));
    // The release is kept whole for the page: no deeper than the bridge's
    // own messages may nest.
    if (base::json_deeper_than(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size())))
      throw std::runtime_error("the update endpoint's answer is nested more than " +
                               std::to_string(base::kMaxJsonDepth) + " levels deep");
    // The depth was checked on the raw bytes, before this builds any nested values. Malformed text
    // gives a discarded value instead of a parse exception.
    const auto document = Json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (document.is_discarded()) throw std::runtime_error("the update endpoint's answer is not JSON");
    return parse_release_manifest(document, target);
  }

  // Constant after construction, so worker threads read it without the mutex.
  const UpdaterSettings settings_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<UpdateHandle>> handles_;
  std::uint64_t next_rid_ = 1;
  std::atomic<bool> closing_{false};  // also cancels running transfers
  WorkerThreads workers_;             // last: joined before the rest goes
};

std::string invalid_rid_text(std::uint64_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

// A missing setting arrives as null and gives an empty list; one entry that is not a string
// refuses the whole list.
std::vector<std::string> endpoint_list(const Json& value, std::string_view where) {
  if (value.is_null()) return {};
  if (!value.is_array()) throw std::runtime_error(std::string(where) + " is not a list of addresses");
  std::vector<std::string> out;
  for (const auto& e : value) {
    if (!e.is_string()) throw std::runtime_error(std::string(where) + " is not a list of addresses");
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace

// Without a config the version, endpoints and key stay empty, and "check" then answers that there
// are no endpoints.
UpdaterSettings UpdaterSettings::from_config(const FacilityEnvironment& env) {
  UpdaterSettings s;
  if (env.config != nullptr) {
    s.current_version = std::string(env.config->version_text);
    const Json& all = env.config->facility_settings;
    if (all.is_object() && all.contains("updater")) {
      const Json& updater = all["updater"];
      s.endpoints = endpoint_list(updater.value("endpoints", Json()), "the updater's endpoints");
      // value() throws when the updater settings are not an object or the key is not a string, so
      // a malformed config fails here and is not taken as unset.
      s.pubkey = updater.value("pubkey", std::string());
    }
  }
  // With no data folder this stays empty, which install reports as an error.
  if (!env.data_folder.empty()) s.updates_folder = env.data_folder / "updates";
  return s;
}

// Each variable overrides its own setting, and an unset or empty one leaves the setting alone. The
// endpoints text "[]" is not empty, so it clears the list.
UpdaterSettings UpdaterSettings::with_test_overrides() && {
  if (const char* endpoints = std::getenv("ORVALIX_TEST_UPDATER_ENDPOINTS"); endpoints && *endpoints) {
    const Json list = Json::parse(endpoints, nullptr, false);
    if (list.is_discarded()) throw std::runtime_error("ORVALIX_TEST_UPDATER_ENDPOINTS is not JSON");
    this->endpoints = endpoint_list(list, "ORVALIX_TEST_UPDATER_ENDPOINTS");
  }
  if (const char* key = std::getenv("ORVALIX_TEST_UPDATER_PUBKEY"); key && *key) pubkey = key;
  return std::move(*this);
}

void register_updater_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  // Test overrides are not applied on this path; a caller that wants them passes finished settings
  // to the other overload.
  register_updater_facility(registry, UpdaterSettings::from_config(env));
}

void register_updater_facility(FacilityRegistry& registry, UpdaterSettings settings) {
  init_http_transfers();
  // Shared by the registered commands and the page-closed callback, so it lives as long as the
  // last of them.
  auto updater = std::make_shared<Updater>(std::move(settings));

  registry.add("updater", "check", [updater](const CallContext& ctx, const Json& args, Reply reply) {
    // Answered on the calling thread, without starting a worker.
    if (updater->settings().endpoints.empty()) return reply(Outcome::failure(kNoEndpointsText));
    const auto headers = read_headers(optional_arg<Json>(args, "updater:check", "headers").value_or(Json()));
    const auto timeout_ms = optional_arg<std::uint64_t>(args, "updater:check", "timeout");
    // A missing or zero timeout means 30 s. Each endpoint gets the full time, so three silent ones
    // can take about 90 s.
    const auto timeout = timeout_ms && *timeout_ms > 0 ? std::chrono::milliseconds(*timeout_ms) : kCheckTimeout;
    const auto target = optional_arg<std::string>(args, "updater:check", "target")
                            .value_or(default_update_target(os_platform(), os_arch()));
    // Jobs hold the updater by plain pointer: it owns their threads and joins them before it goes.
    updater->run([u = updater.get(), ctx, headers, timeout, target] { return u->check(ctx, headers, timeout, target); },
                 std::move(reply));
  });

  // Wraps a job so that its id is resolved before a worker starts: a wrong id fails at once, and
  // the captured handle outlasts a close that comes while the job waits or runs.
  auto with_handle = [updater](std::string command, std::function<Outcome(const std::shared_ptr<UpdateHandle>&)> job) {
    return [updater, command, job](const CallContext& ctx, const Json& args, Reply reply) {
      const auto rid = required_arg<std::uint64_t>(args, command, "rid");
      auto handle = updater->find(ctx, rid);
      if (!handle) return reply(Outcome::failure(invalid_rid_text(rid)));
      updater->run([handle, job] { return job(handle); }, std::move(reply));
    };
  };
  Updater* u = updater.get();  // the commands below are owned with the updater they use
  registry.add("updater", "download", with_handle("updater:download", [u](const auto& handle) {
                 u->download(handle);
                 return Outcome::success(nullptr);
               }));
  registry.add("updater", "install", with_handle("updater:install", [u](const auto& handle) {
                 return Outcome::success(u->install(handle));
               }));
  // Both steps run in one job, so the page gets a single answer: the installed file's path or the
  // first error. A package verified earlier is not fetched again.
  registry.add("updater", "download_and_install", with_handle("updater:download_and_install", [u](const auto& handle) {
                 u->download(handle);
                 return Outcome::success(u->install(handle));
               }));

  registry.add("resources", "close", [updater](const CallContext& ctx, const Json& args, Reply reply) {
    const auto rid = required_arg<std::uint64_t>(args, "resources:close", "rid");
    // Closing the same id twice fails the second time, since the first call removed it.
    if (!updater->close(ctx, rid)) return reply(Outcome::failure(invalid_rid_text(rid)));
    reply(Outcome::success(nullptr));
  });

  // Pages need not close their handles; this frees what is left, including packages held in
  // memory.
  registry.on_page_closed([updater](const CallContext& ctx) { updater->page_closed(ctx); });
}

}  // namespace orvalix::shell
