// The "archive:*" commands: the pages' only way to archive bytes. Writers
// and readers are handles that belong to the page that made them; they go
// when it closes them or when the page goes (keys wiped, an unfinished
// archive's temporary file removed). Paths pass the file scope as the fs
// facility's do. Passphrases and keys are never part of a reply, an error
// text or a log line. Every call, of whatever handle, runs in turn on the
// facility's one worker thread: a backup's calls and a viewer's reads wait
// for each other.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/archive_writer.hpp"
#include "archive/codec.hpp"
#include "archive/reader.hpp"
#include "imap/append.hpp"
#include "imap/fetch.hpp"
#include "imap/message.hpp"
#include "imap/mutf7.hpp"
#include "imap/types.hpp"
#include "lib/command_table.hpp"
#include "shell/facilities/facility_args.hpp"
#include "shell/facilities/serial_queue.hpp"
#include "shell/facility.hpp"
#include "shell/fs_scope.hpp"

namespace orvalix::host {

namespace {

using shell::CallContext;
using shell::FsScope;
using shell::optional_arg;
using shell::Outcome;
using shell::Reply;
using shell::required_arg;
namespace ar = archive;

// One archive being written. Members are destroyed in reverse order, so the writer goes before the
// target whose folder descriptor it was given in "create"; swapping the two would close that
// folder under a live writer.
struct WriterHandle {
  shell::Walked target;  // holds the folder open for the writer's life
  std::unique_ptr<ar::ArchiveWriter> writer;
  std::mutex mutex;
};
// One archive opened for reading, made by `opened_json` for both "open" and "open_bytes". The path
// is the text given by the page; for bytes held in memory it names no opened file.
struct ReaderHandle {
  std::unique_ptr<ar::ArchiveReader> reader;
  std::string path;
  std::mutex mutex;
};

// Reads a required base64 argument and returns the decoded bytes in a string, which may hold zero
// bytes. The error names the argument and the command but does not echo the data.
std::string bytes_arg(const Json& args, std::string_view command, std::string_view key) {
  const auto text = required_arg<std::string>(args, command, key);
  auto bytes = ar::base64_decode(text);
  if (!bytes)
    throw std::runtime_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                             "`: the data is not base64");
  return std::move(*bytes);
}

// The answer of "add_entry". The message commands build their own answers from the same fields and
// leave `written` out.
OrderedJson entry_json(const ar::AddedEntry& e) {
  return {{"path", e.path}, {"sha256", e.sha256}, {"sizeBytes", e.size}, {"written", e.written}};
}

// Holds the open handles and the queue that the handlers run on. Handlers reach the maps from the
// worker thread, while `page_closed` is called straight from the registry's callback and not
// through the queue, so `mutex_` guards the maps and the counter. Work on an archive itself is
// done under the handle's own mutex instead.
class ArchiveFacility {
 public:
  // Only a reference is kept, so the scope must outlive the facility and each registered handler
  // that shares it.
  explicit ArchiveFacility(FsScope& scope) : scope_(scope) {}

  // Queues the body and answers with what it returns. A handler reports failure by throwing: the
  // text of the std::exception becomes the error of the reply, so anything thrown in a handler
  // must have a text fit for the page.
  template <class Body>
  void run(Reply reply, Body body) {
    // The reply is shared because two places may need it: the queued job, and the fallback below
    // when the queue refuses the job. Had it been moved into the job alone, a refused job would
    // take the reply with it.
    auto shared = std::make_shared<Reply>(std::move(reply));
    if (!queue_.post([shared, body = std::move(body)]() mutable {
          try {
            (*shared)(Outcome::success(body()));
          } catch (const std::exception& e) {
            (*shared)(Outcome::failure(e.what()));
          }
        }))
      (*shared)(Outcome::failure("the archive facility has stopped"));
  }

  // Stores the writer under the calling page and returns its id. The counter is raised before use,
  // so ids start at 1, and both kinds of handle draw on it: if "create" gets 1, the next "open"
  // gets 2, and "read_entry" with handle 1 fails as unknown instead of reaching the writer.
  std::uint64_t add_writer(const CallContext& ctx, std::shared_ptr<WriterHandle> h) {
    std::lock_guard lock(mutex_);
    writers_[{ctx.label, ctx.page_id, ++next_}] = std::move(h);
    return next_;
  }
  std::uint64_t add_reader(const CallContext& ctx, std::shared_ptr<ReaderHandle> h) {
    std::lock_guard lock(mutex_);
    readers_[{ctx.label, ctx.page_id, ++next_}] = std::move(h);
    return next_;
  }
  // Looks up a writer of the calling page; with `remove` the id stops working at once, while the
  // returned pointer keeps the writer alive for the caller. Throws when the id is unknown.
  std::shared_ptr<WriterHandle> writer(const CallContext& ctx, std::uint64_t id, bool remove = false) {
    return find(writers_, ctx, id, remove);
  }
  std::shared_ptr<ReaderHandle> reader(const CallContext& ctx, std::uint64_t id, bool remove = false) {
    return find(readers_, ctx, id, remove);
  }
  // Drops the handles of one page from both maps. A job that already fetched a handle holds its
  // own shared pointer, so that writer or reader lives on until the job lets go of it.
  void page_closed(const CallContext& ctx) {
    // Declared before the lock so that it is destroyed after the lock is released; swapping the
    // two lines would run the destructors of writers and readers with the maps locked. A
    // shared_ptr<void> still runs the destructor of the type it was made from, so one list serves
    // both kinds.
    std::vector<std::shared_ptr<void>> gone;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    for (auto* m : {&writers_}) drop(*m, ctx, gone);
    drop(readers_, ctx, gone);
  }
  FsScope& scope() { return scope_; }

 private:
  using Key = std::tuple<std::string, std::uint64_t, std::uint64_t>;
  template <class Map>
  typename Map::mapped_type find(Map& map, const CallContext& ctx, std::uint64_t id, bool remove) {
    std::lock_guard lock(mutex_);
    const auto it = map.find(Key{ctx.label, ctx.page_id, id});
    if (it == map.end()) throw std::runtime_error("unknown archive handle " + std::to_string(id));
    // Copied before the erase, which would otherwise destroy the last owner and leave nothing to
    // return.
    auto h = it->second;
    if (remove) map.erase(it);
    return h;
  }
  template <class Map>
  static void drop(Map& map, const CallContext& ctx, std::vector<std::shared_ptr<void>>& gone) {
    // Walks the whole map, since one page may own several handles. `erase` returns the following
    // element, so the iterator is advanced either there or in the else branch, not in both.
    for (auto it = map.begin(); it != map.end();) {
      if (std::get<0>(it->first) == ctx.label && std::get<1>(it->first) == ctx.page_id) {
        gone.push_back(it->second);
        it = map.erase(it);
      } else {
        ++it;
      }
    }
  }

  FsScope& scope_;
  std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::map<Key, std::shared_ptr<WriterHandle>> writers_;
  std::map<Key, std::shared_ptr<ReaderHandle>> readers_;
  // Declared last, so it is destroyed first, while the maps, the mutex and the scope reference
  // still exist.
  shell::SerialQueue queue_;
};

// Opens a file inside the file scope and returns a descriptor that the caller must close or hand
// on. The open is relative to the folder descriptor obtained from the scope, so the path is not
// resolved a second time; O_NOFOLLOW makes it fail when the last component is a symbolic link.
int open_for_reading(FsScope& scope, const std::string& path) {
  const auto target = scope.open(path, FsScope::Use::read);
  const int fd = ::openat(target.folder.get(), target.name(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw std::runtime_error("failed to open " + path + ": " + std::strerror(errno));
  return fd;
}

// Corrupted and missing files are part of a successful answer: the page must look at `isValid`,
// not only at whether the call succeeded.
OrderedJson verification_json(const ar::Verification& v) {
  return {{"isValid", v.valid}, {"totalEntriesChecked", v.checked}, {"corruptedFiles", v.corrupted},
          {"missingFiles", v.missing}};
}

// The shared end of "open" and "open_bytes": builds a reader on the descriptor, registers it and
// answers with the handle and the summary. If the constructor or the summary throws, no handle has
// been registered and the page has nothing to close.
OrderedJson opened_json(ArchiveFacility& fac, const CallContext& ctx, const std::string& path, int fd,
                        const std::optional<std::string>& pass) {
  auto h = std::make_shared<ReaderHandle>();
  h->path = path;
  h->reader = std::make_unique<ar::ArchiveReader>(fd, pass ? std::optional<std::string_view>(*pass) : std::nullopt);
  auto c = h->reader->summary();
  // Read before the handle is moved into the map on the next line, after which `h` is null.
  const bool encrypted = h->reader->encrypted();
  const auto id = fac.add_reader(ctx, std::move(h));
  return OrderedJson{{"handle", id},
                     {"filePath", path},
                     {"isEncrypted", encrypted},
                     {"manifest", std::move(c.manifest)},
                     {"folders", std::move(c.folders)}};
}

// Records in one answer of "archive:read_index" or "archive:read_checksums"
// at most; pages also end once their text passes the reader's byte budget.
constexpr std::uint64_t kMaxIndexPage = 2000;

// `offset` and `limit` of a page.
std::pair<std::uint64_t, std::size_t> page_args(const std::string& cmd, const Json& args) {
  const auto offset = required_arg<std::uint64_t>(args, cmd, "offset");
  const auto limit = required_arg<std::uint64_t>(args, cmd, "limit");
  if (limit < 1 || limit > kMaxIndexPage)
    throw std::runtime_error("invalid args `limit` for command `" + cmd + "`: from 1 to " +
                             std::to_string(kMaxIndexPage) + " records, not " + std::to_string(limit));
  return {offset, std::size_t(limit)};
}

// Wall-clock milliseconds since the Unix epoch. "create" passes the value to the writer, so it
// marks the start of the archive and not its finish.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Registers the handlers. Each registered callback holds a shared pointer to the facility, so it
// lives as long as the registry keeps any of them.
void register_archive_facility(shell::FacilityRegistry& registry, shell::FsScope& scope) {
  auto f = std::make_shared<ArchiveFacility>(scope);
  registry.on_page_closed([f](const CallContext& ctx) { f->page_closed(ctx); });
  // Wraps a body so that it runs on the worker. The full name, such as "archive:create", is built
  // once here and passed in as `cmd`, which the argument errors quote.
  const auto add = [&](std::string_view name, auto body) {
    registry.add("archive", name, [f, body, command = "archive:" + std::string(name)](
                                      const CallContext& ctx, const Json& args, Reply reply) {
      // The context and the arguments are captured by value because the job runs after this
      // callback may have returned; references would dangle.
      f->run(std::move(reply), [f, body, command, ctx, args] { return body(*f, command, ctx, args); });
    });
  };

  add("create", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    const auto path = required_arg<std::string>(args, cmd, "path");
    const auto pass = optional_arg<std::string>(args, cmd, "passphrase").value_or("");
    auto h = std::make_shared<WriterHandle>();
    h->target = fac.scope().open(path, FsScope::Use::write);
    // One to four threads. The hardware count may be 0 when it is unknown, which the outer max
    // turns into 1; a count of 2 stays 2 and 16 becomes 4.
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    h->writer = std::make_unique<ar::ArchiveWriter>(h->target.folder.get(), h->target.name(path), path, pass,
                                                    threads, now_ms());
    // Taken before `h` is moved into the map inside the answer below.
    const bool encrypted = h->writer->encrypted();
    return OrderedJson{{"handle", fac.add_writer(ctx, std::move(h))}, {"isEncrypted", encrypted}};
  });
  add("add_entry", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.writer(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    std::lock_guard lock(h->mutex);
    // C++ leaves the order in which the two arguments are evaluated open, so when both are wrong
    // either may be the one reported. In both cases the entry is refused before the writer is
    // called.
    return entry_json(h->writer->add_entry(required_arg<std::string>(args, cmd, "path"), bytes_arg(args, cmd, "data")));
  });
  add("add_message", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.writer(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    // All attachments are decoded before the writer is touched, so one that is not base64 rejects
    // the whole message and leaves nothing of it in the archive.
    std::vector<ar::AttachmentIn> attachments;
    if (const auto list = optional_arg<std::vector<std::string>>(args, cmd, "attachments")) {
      for (const auto& text : *list) {
        auto bytes = ar::base64_decode(text);
        if (!bytes) throw std::runtime_error("invalid args `attachments` for command `" + cmd + "`: not base64");
        attachments.push_back({std::move(*bytes)});
      }
    }
    std::lock_guard lock(h->mutex);
    const auto m = h->writer->add_message(required_arg<std::string>(args, cmd, "folderPath"),
                                          required_arg<std::string>(args, cmd, "id"), bytes_arg(args, cmd, "raw"),
                                          std::move(attachments));
    OrderedJson out = {{"emlPath", m.eml.path}, {"rawSizeBytes", m.eml.size}, {"sha256", m.eml.sha256}};
    out["attachments"] = OrderedJson::array();
    for (const auto& a : m.attachments)
      out["attachments"].push_back({{"sizeBytes", a.size}, {"contentHashSha256", a.sha256}, {"archivePath", a.path}});
    return out;
  });
  // An IMAP folder's messages straight from the server into the writer:
  // raw mail never crosses to the page and each message is fetched once,
  // its stored attachments decoded from those bytes by their sections.
  // Answers, per message in the order given, what the page needs for the
  // index record, or the failure.
  add("add_imap_messages", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.writer(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    const auto config = imap::ImapConfig::from_json(required_arg<Json>(args, cmd, "config"));
    const auto folder = required_arg<std::string>(args, cmd, "folder");
    const auto batch = optional_arg<std::uint32_t>(args, cmd, "batchSize").value_or(50);
    struct Wanted {
      std::string id;
      std::vector<std::string> parts;
    };
    // The map finds a message's data by UID in the callback, while `uids` keeps the page's order,
    // which the map would lose by sorting.
    std::map<std::uint32_t, Wanted> wanted;
    std::vector<std::uint32_t> uids;
    for (const auto& m : required_arg<std::vector<Json>>(args, cmd, "messages")) {
      const auto uid = required_arg<std::uint32_t>(m, cmd, "uid");
      Wanted w{required_arg<std::string>(m, cmd, "id"), optional_arg<std::vector<std::string>>(m, cmd, "parts").value_or(std::vector<std::string>{})};
      // A repeated UID is dropped and its first record wins: UIDs 7, 9, 7 are fetched as 7, 9 and
      // give two answers, so the page should match answers by id and not by position.
      if (wanted.emplace(uid, std::move(w)).second) uids.push_back(uid);
    }
    OrderedJson out = OrderedJson::array();
    // Counts the messages handed to the callback, whether they succeeded or not. With 120 UIDs and
    // a connection lost after 50 callbacks, the catch below starts at index 50 and gives the other
    // 70 the error.
    std::size_t answered = 0;
    // Called for each message by the fetch. A null `raw` means that the server had no such
    // message, which becomes that message's error while the batch goes on.
    const auto each = [&](std::uint32_t uid, std::string* raw) {
      ++answered;
      const Wanted& w = wanted.at(uid);
      if (raw == nullptr) {
        out.push_back({{"id", w.id}, {"error", "Message UID " + std::to_string(uid) + " not found in " + folder}});
        return;
      }
      std::vector<ar::AttachmentIn> attachments;
      std::vector<std::string> taken;
      for (const auto& part : w.parts) {
        // Must come before `*raw` is moved into the writer below. A section that does not decode
        // is skipped without an error, so the page sees it only as a `partId` absent from the
        // answer.
        auto decoded = imap::decoded_part(*raw, part);
        if (auto* bytes = std::get_if<std::string>(&decoded)) {
          attachments.push_back({std::move(*bytes)});
          taken.push_back(part);
        }
      }
      // A failure to write one message becomes its answer; let out of the callback, it would reach
      // the fetch and could end the batch for the rest.
      try {
        // Saved before the move, which leaves `*raw` without its content.
        const std::size_t size = raw->size();
        // Locked for each message and not around the whole fetch, so the writer is not held while
        // waiting for the network.
        std::lock_guard lock(h->mutex);
        const auto m = h->writer->add_message(folder, w.id, std::move(*raw), std::move(attachments));
        OrderedJson one = {{"id", w.id}, {"emlPath", m.eml.path}, {"rawSizeBytes", m.eml.size}, {"sha256", m.eml.sha256},
                           {"fetchedBytes", size}};
        one["attachments"] = OrderedJson::array();
        for (std::size_t i = 0; i < m.attachments.size(); ++i) {
          const auto& a = m.attachments[i];
          // `taken` grew in step with the attachments passed in, so index i names the section of
          // attachment i. With parts 2, 3 and 4 where 3 failed, index 1 is part 4; indexing
          // `w.parts` would give the wrong one.
          one["attachments"].push_back({{"partId", taken[i]}, {"sizeBytes", a.size}, {"contentHashSha256", a.sha256}, {"archivePath", a.path}});
        }
        out.push_back(std::move(one));
      } catch (const std::exception& error) {
        out.push_back({{"id", w.id}, {"error", error.what()}});
      }
    };
    try {
      imap::run_fetch_raw_batches(config, folder, uids, batch, each);
    } catch (const std::exception& error) {
      // The messages already written keep their answers; the rest fail
      // with the reason, so the page can still index what the archive holds.
      for (std::size_t i = answered; i < uids.size(); ++i)
        out.push_back({{"id", wanted.at(uids[i]).id}, {"error", error.what()}});
    }
    return out;
  });
  // Messages of an open archive copied into a writer as their entries lie
  // there (no inflate-deflate round; each entry still checked against its
  // CRC-32 and, when the page gives it, the digest its index lists). Answers
  // per message in order: what the index record needs, or the failure; an
  // attachment that cannot be copied is left out and named under
  // `failedAttachments`, the message kept.
  add("copy_messages", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto w = fac.writer(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    auto r = fac.reader(ctx, required_arg<std::uint64_t>(args, cmd, "source"));
    OrderedJson out = OrderedJson::array();
    // Takes both mutexes together with the standard deadlock avoidance, so the order in which
    // other code locks a reader and a writer does not matter. Both stay held for the whole list.
    std::scoped_lock lock(r->mutex, w->mutex);
    for (const auto& m : required_arg<std::vector<Json>>(args, cmd, "messages")) {
      // These fields are read outside the try: a record without its id could not be answered by
      // id, so a malformed one fails the command as a whole.
      const auto id = required_arg<std::string>(m, cmd, "id");
      const auto eml_path = required_arg<std::string>(m, cmd, "emlPath");
      const auto folder = required_arg<std::string>(m, cmd, "folderPath");
      const auto expected = optional_arg<std::string>(m, cmd, "sha256");
      const auto listed = optional_arg<std::vector<std::string>>(m, cmd, "attachments").value_or(std::vector<std::string>{});
      try {
        auto eml = r->reader->read_packed(eml_path);
        if (!eml) throw std::runtime_error("Message not found at path " + eml_path + " in archive");
        // Compares the hex digests without regard to case; the form with four iterators also
        // yields false when the lengths differ. The parameters are unsigned char because
        // std::tolower is undefined for negative values. Without an expected digest this
        // comparison is skipped.
        if (expected && !std::equal(expected->begin(), expected->end(), eml->sha256.begin(), eml->sha256.end(),
                                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }))
          throw std::runtime_error("Digest mismatch in " + eml_path);
        std::vector<ar::ArchiveReader::Packed> attachments;
        std::vector<std::string> taken;
        OrderedJson failed = OrderedJson::array();
        for (const auto& path : listed) {
          // The inner try confines a failure to one attachment. With a, b and c listed and b
          // unreadable, `taken` holds a and c, `failed` holds b, and the message is still copied.
          try {
            auto a = r->reader->read_packed(path);
            if (!a) throw std::runtime_error("Attachment not found at path " + path + " in archive");
            attachments.push_back(std::move(*a));
            taken.push_back(path);
          } catch (const std::exception& error) {
            failed.push_back({{"archivePath", path}, {"error", error.what()}});
          }
        }
        const auto added = w->writer->add_copied_message(folder, id, std::move(*eml), std::move(attachments));
        OrderedJson one = {{"id", id}, {"emlPath", added.eml.path}, {"rawSizeBytes", added.eml.size},
                           {"sha256", added.eml.sha256}};
        one["attachments"] = OrderedJson::array();
        for (std::size_t i = 0; i < added.attachments.size(); ++i) {
          const auto& a = added.attachments[i];
          one["attachments"].push_back({{"sourcePath", taken[i]}, {"sizeBytes", a.size},
                                        {"contentHashSha256", a.sha256}, {"archivePath", a.path}});
        }
        one["failedAttachments"] = std::move(failed);
        out.push_back(std::move(one));
      } catch (const std::exception& error) {
        out.push_back({{"id", id}, {"error", error.what()}});
      }
    }
    return out;
  });
  // Messages of an open archive appended to one IMAP folder over one
  // connection, each with its flags and internal date, the ".eml" bytes sent
  // as they lie in the archive. `folder` is the folder's name as shown (an
  // archive's folder path), sent in modified UTF-7. Answers per message in
  // order {id, uid,
  // uidvalidity} (null when the server does not say) or {id, error}.
  add("append_imap", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto r = fac.reader(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    const auto config = imap::ImapConfig::from_json(required_arg<Json>(args, cmd, "config"));
    const auto shown_folder = required_arg<std::string>(args, cmd, "folder");
    // Encoded before any connection is made. In modified UTF-7 plain ASCII letters stay as they
    // are and others become a marked base64 run: "Entwürfe" is sent as "Entw&APw-rfe".
    const auto encoded = imap::encode_mutf7(shown_folder);
    if (!encoded) throw std::runtime_error("invalid args `folder` for command `" + cmd + "`: not a folder name");
    const std::string& folder = *encoded;
    struct Wanted {
      std::string id, eml_path;
      std::optional<std::string> flags;
      std::optional<std::int64_t> date;
    };
    std::vector<Wanted> wanted;
    for (const auto& m : required_arg<std::vector<Json>>(args, cmd, "messages"))
      wanted.push_back({required_arg<std::string>(m, cmd, "id"), required_arg<std::string>(m, cmd, "emlPath"),
                        optional_arg<std::string>(m, cmd, "flags"), optional_arg<std::int64_t>(m, cmd, "date")});
    // Every slot starts as JSON null, which marks a message as not yet answered. The catch below
    // relies on this to fill only the open slots, and placing answers by index keeps them in the
    // page's order.
    std::vector<OrderedJson> answers(wanted.size());
    // Held for the whole batch, since `next` reads from the archive between the sends.
    std::lock_guard lock(r->mutex);
    // Loads a message only when the append asks for it, so the list of wanted messages holds paths
    // and not bodies.
    const auto next = [&](std::size_t i) {
      auto bytes = r->reader->read(wanted[i].eml_path);
      if (!bytes) throw std::runtime_error("Message not found at path " + wanted[i].eml_path + " in archive");
      return imap::AppendItem{wanted[i].flags, wanted[i].date, std::move(*bytes)};
    };
    const auto done = [&](std::size_t i, imap::AppendOutcome o) {
      OrderedJson one = {{"id", wanted[i].id}};
      if (o.error) {
        one["error"] = *o.error;
      } else {
        // A stored message whose UID the server did not report gets null in both fields; it is
        // told from a failure by the absence of `error`.
        one["uid"] = o.stored ? OrderedJson(o.stored->uid) : OrderedJson(nullptr);
        one["uidvalidity"] = o.stored ? OrderedJson(o.stored->uidvalidity) : OrderedJson(nullptr);
      }
      answers[i] = std::move(one);
    };
    try {
      imap::run_append_batch(config, folder, wanted.size(), next, done);
    } catch (const std::exception& error) {
      // The messages already stored keep their answers; the rest fail with
      // the reason, none of them sent twice by this call.
      for (std::size_t i = 0; i < wanted.size(); ++i)
        if (answers[i].is_null()) answers[i] = {{"id", wanted[i].id}, {"error", error.what()}};
    }
    OrderedJson out = OrderedJson::array();
    for (auto& a : answers) out.push_back(std::move(a));
    return out;
  });
  add("add_index", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.writer(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    // The whole list is converted before the first record is added, so an argument that is not a
    // list leaves the index untouched.
    const auto records = required_arg<std::vector<Json>>(args, cmd, "records");
    std::lock_guard lock(h->mutex);
    for (const auto& r : records) h->writer->add_index_record(r);
    return OrderedJson(nullptr);
  });
  add("finish", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    // The handle is taken out of the map before the other arguments are read, so whatever the
    // outcome it cannot be used again, and a failed finish means starting a new archive. `h` is
    // declared before the lock, so the mutex is released before the writer can be destroyed.
    auto h = fac.writer(ctx, required_arg<std::uint64_t>(args, cmd, "handle"), true);
    ar::FinishInput in;
    in.manifest.account_id = required_arg<std::string>(args, cmd, "accountId");
    in.manifest.email = required_arg<std::string>(args, cmd, "accountEmail");
    in.manifest.display_name = optional_arg<std::string>(args, cmd, "accountDisplayName");
    in.manifest.provider = required_arg<std::string>(args, cmd, "provider");
    in.manifest.backup_type = required_arg<std::string>(args, cmd, "backupType");
    in.manifest.gmail_history_id = optional_arg<std::string>(args, cmd, "gmailHistoryId");
    in.manifest.app_version = required_arg<std::string>(args, cmd, "appVersion");
    // The report is optional, and a value that is not an object is ignored. Missing lists become
    // empty and a missing count becomes 0.
    if (args.contains("scopeReport") && args["scopeReport"].is_object()) {
      const Json& s = args["scopeReport"];
      // The arguments are plain Json and the manifest is ordered, so the lists cross over as text.
      // Plain Json keeps its keys sorted, hence objects inside arrive in alphabetical order and
      // not in the order the page wrote.
      in.manifest.scope_report = OrderedJson{{"includedFolders", OrderedJson::parse(s.value("includedFolders", Json::array()).dump())},
                                             {"skippedFolders", OrderedJson::parse(s.value("skippedFolders", Json::array()).dump())},
                                             {"failedMessagesCount", s.value("failedMessagesCount", 0)},
                                             {"unsupportedFeatures", OrderedJson::array()}};
    }
    if (const auto folders = optional_arg<std::vector<Json>>(args, cmd, "folders"))
      for (const auto& x : *folders) in.folders.push_back(OrderedJson::parse(x.dump()));
    in.calendar_ics = optional_arg<std::string>(args, cmd, "calendarIcs").value_or("");
    in.contacts_vcf = optional_arg<std::string>(args, cmd, "contactsVcf").value_or("");
    std::lock_guard lock(h->mutex);
    auto r = h->writer->finish(std::move(in));
    return OrderedJson{{"archiveFilePath", r.file_path}, {"archiveSizeBytes", r.size_bytes},
                       {"archiveSha256", r.sha256}, {"manifest", std::move(r.manifest)}};
  });
  add("abort", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    // Removed first, as in "finish", so a second "abort" of the same handle fails as unknown.
    auto h = fac.writer(ctx, required_arg<std::uint64_t>(args, cmd, "handle"), true);
    std::lock_guard lock(h->mutex);
    h->writer->abort();
    return OrderedJson(nullptr);
  });
  add("open", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    const auto path = required_arg<std::string>(args, cmd, "path");
    // Kept optional, so that the reader can tell an absent passphrase from one that was given.
    const auto pass = optional_arg<std::string>(args, cmd, "passphrase");
    return opened_json(fac, ctx, path, open_for_reading(fac.scope(), path), pass);
  });
  // An archive the page holds as bytes (small ones: a download, a test). The
  // bytes go to an anonymous memory file, so a plain archive's entries reach
  // no disk either.
  add("open_bytes", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    const auto bytes = bytes_arg(args, cmd, "data");
    // Only a label for the answer and the handle. No file of that name is opened, which is why the
    // file scope is not asked.
    const auto shown = optional_arg<std::string>(args, cmd, "filePath").value_or("in-memory.dovrell");
    const auto pass = optional_arg<std::string>(args, cmd, "passphrase");
    // The memory behind this descriptor is released when its last reference is closed, with no
    // file name to remove.
    const int fd = ::memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("failed to hold the archive: ") + std::strerror(errno));
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped: of 10
    // bytes with 4 taken, the next call offers the remaining 6. An interrupted call is repeated
    // with `done` unchanged, and empty input skips the loop.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved first, because the close may overwrite errno before the message is built.
        const int e = errno;
        ::close(fd);
        throw std::runtime_error(std::string("failed to hold the archive: ") + std::strerror(e));
      }
      done += std::size_t(n);
    }
    return opened_json(fac, ctx, shown, fd, pass);
  });
  add("read_entry", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.reader(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    const auto path = required_arg<std::string>(args, cmd, "path");
    // Only the exact word "base64url" selects the URL alphabet; another value, or none, gives
    // standard base64.
    const bool url = optional_arg<std::string>(args, cmd, "encoding").value_or("base64") == "base64url";
    std::lock_guard lock(h->mutex);
    // Messages and their attachments: nothing the page takes whole is larger.
    const auto bytes = h->reader->read(path, ar::kMaxMessageEntrySize);
    // A missing entry is a null answer here, whereas "parse_message" treats it as an error.
    if (!bytes) return OrderedJson(nullptr);
    return OrderedJson(ar::base64_encode(*bytes, url));
  });
  // An entry's message parsed as the reading pane's messages are (GMime,
  // transfer encodings and charsets decoded), so a viewer shows the body
  // and never the header block or the raw MIME structure. Only the bodies
  // cross to the page: {bodyHtml, bodyText}, each null when absent.
  add("parse_message", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.reader(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    const auto path = required_arg<std::string>(args, cmd, "path");
    std::optional<std::string> bytes;
    {
      // The lock covers only the read. Parsing works on the bytes copied out, so it does not need
      // the reader.
      std::lock_guard lock(h->mutex);
      bytes = h->reader->read(path, ar::kMaxMessageEntrySize);
    }
    if (!bytes) throw std::runtime_error("Message not found at path " + path + " in archive");
    imap::FetchedMessage fetched;
    fetched.raw = *bytes;
    auto parsed = imap::parse_message(fetched);
    // The parse result holds either an error text or the message; the text is thrown so that it
    // becomes the reply's error.
    if (auto* failure = std::get_if<std::string>(&parsed)) throw std::runtime_error(*failure);
    const auto& m = std::get<imap::ImapMessage>(parsed);
    const auto text_or_null = [](const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); };
    return OrderedJson{{"bodyHtml", text_or_null(m.body_html)}, {"bodyText", text_or_null(m.body_text)}};
  });
  // The index a page at a time ({records, nextOffset}: null once the page
  // reaches the end), so that neither side holds the whole of it as one
  // answer. Pages asked for in order read the entry once.
  add("read_index", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.reader(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    const auto [offset, limit] = page_args(cmd, args);
    std::lock_guard lock(h->mutex);
    // A page may hold fewer records than the limit, so the caller must continue from `nextOffset`
    // and not from offset plus limit: after offset 0 and limit 2000 the next page may start at
    // 1500.
    auto page = h->reader->index_page(offset, limit);
    return OrderedJson{{"records", std::move(page.records)},
                       {"nextOffset", page.next ? OrderedJson(*page.next) : OrderedJson(nullptr)}};
  });
  // The digest list the same way ({entries: [[path, digest], ...],
  // nextOffset}), in the list's order.
  add("read_checksums", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.reader(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    const auto [offset, limit] = page_args(cmd, args);
    std::lock_guard lock(h->mutex);
    // The page is a local value, so its strings can be moved into the answer below instead of
    // copied.
    auto page = h->reader->digest_page(offset, limit);
    OrderedJson entries = OrderedJson::array();
    for (auto& [path, digest] : page.entries)
      entries.push_back(OrderedJson::array({std::move(path), std::move(digest)}));
    return OrderedJson{{"entries", std::move(entries)},
                       {"nextOffset", page.next ? OrderedJson(*page.next) : OrderedJson(nullptr)}};
  });
  add("verify", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    auto h = fac.reader(ctx, required_arg<std::uint64_t>(args, cmd, "handle"));
    // Held until the whole check is done, so no other use of this reader can come between its
    // reads.
    std::lock_guard lock(h->mutex);
    return verification_json(h->reader->verify());
  });
  add("close", [](ArchiveFacility& fac, const std::string& cmd, const CallContext& ctx, const Json& args) {
    // Returned pointer is not kept, so unless someone else still holds the reader it is destroyed
    // at the end of this statement, before the answer. Only readers are looked up here; a writer's
    // handle ends with "finish" or "abort".
    fac.reader(ctx, required_arg<std::uint64_t>(args, cmd, "handle"), true);
    return OrderedJson(nullptr);
  });
  // Hashes a file on disk without a handle. It is read through one 1 MiB buffer, so memory use
  // does not grow with the file.
  add("sha256_file", [](ArchiveFacility& fac, const std::string& cmd, const CallContext&, const Json& args) {
    const auto path = required_arg<std::string>(args, cmd, "path");
    const int fd = open_for_reading(fac.scope(), path);
    ar::Sha256Stream digest;
    std::string buf(1u << 20, '\0');
    while (true) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        throw std::runtime_error("failed to read " + path + ": " + std::strerror(errno));
      }
      // Zero bytes means the end of the file; an empty file gets here on the first read and yields
      // the digest of no data.
      if (n == 0) break;
      // Only the first n bytes belong to this read. After a short one the rest of the buffer still
      // holds older data, which would spoil the digest.
      digest.update(std::string_view(buf.data(), std::size_t(n)));
    }
    ::close(fd);
    return OrderedJson(digest.hex_final());
  });
}

}  // namespace orvalix::host
