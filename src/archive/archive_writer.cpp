/*
 * Turns messages, attachments and other entries into one ZIP file, enciphered when a passphrase is
 * given. Each added entry takes two paths: its bytes go through the ZIP writer into the file sink,
 * and a line with its digest and name goes to a spill. Index records wait in a spill of their own
 * until finish streams them out as one JSON array. Finish then adds the folder list, the manifest
 * and last the digest list, closes the ZIP, sets the cipher's tag and renames the temporary file.
 * One flag marks the writer as used up, whether it finished, failed or was aborted, and adding or
 * finishing after that throws.
 */
#include "archive/archive_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "archive/codec.hpp"

namespace orvalix::archive {

namespace {

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Loops because pwrite may take only part of the bytes. The explicit position leaves the
// descriptor's own offset alone, so the tag can later be written near the start without disturbing
// anything.
void write_all_at(int fd, std::string_view bytes, std::uint64_t at, const std::string& shown) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("failed to write " + shown);
    }
    done += std::size_t(n);
  }
}

// Goes through text because the two JSON types store objects differently. The dump throws on a
// string that is not valid UTF-8.
OrderedJson ordered(const nlohmann::json& j) {
  // Nested values keep the caller's keys (sorted by the JSON reader).
  return OrderedJson::parse(j.dump());
}

// Listed keys come first, absent ones are skipped, and unknown keys follow rather than being
// dropped. With the list name, address, a record holding address, extra and name comes out as
// name, address, extra.
OrderedJson order_keys(const nlohmann::json& record, std::initializer_list<std::string_view> keys) {
  OrderedJson out = OrderedJson::object();
  if (!record.is_object()) throw std::runtime_error("a record must be an object");
  for (auto k : keys) {
    const auto it = record.find(std::string(k));
    if (it != record.end()) out[std::string(k)] = ordered(*it);
  }
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (!out.contains(it.key())) out[it.key()] = ordered(it.value());
  }
  return out;
}

// Each line of `text` indented by two more spaces, as an array element.
std::string as_element(const std::string& text) {
  std::string out = "  ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace

// Orders the record itself, then the objects nested in it. Elements of another type than expected
// stay as they are; only a record that is not an object throws.
OrderedJson order_index_record(const nlohmann::json& record) {
  OrderedJson out = order_keys(record, {"id", "messageIdHeader", "folderPath", "folderId", "threadId", "subject",
                                        "snippet", "from", "to", "cc", "bcc", "date", "isRead", "isStarred", "labels",
                                        "emlPath", "rawSizeBytes", "sha256", "attachments"});
  if (out.contains("attachments") && out["attachments"].is_array()) {
    for (auto& a : out["attachments"]) {
      if (!a.is_object()) continue;
      // order_keys takes the sorted JSON type, hence the round trip through text for a value that
      // is already ordered.
      a = order_keys(nlohmann::json::parse(a.dump()), {"attachmentId", "filename", "contentType", "sizeBytes",
                                                       "contentHashSha256", "archivePath"});
    }
  }
  for (const char* k : {"from"}) {
    if (out.contains(k) && out[k].is_object())
      out[k] = order_keys(nlohmann::json::parse(out[k].dump()), {"name", "address"});
  }
  for (const char* k : {"to", "cc", "bcc"}) {
    if (!out.contains(k) || !out[k].is_array()) continue;
    for (auto& a : out[k]) {
      if (a.is_object()) a = order_keys(nlohmann::json::parse(a.dump()), {"name", "address"});
    }
  }
  return out;
}

OrderedJson order_folder_record(const nlohmann::json& record) {
  return order_keys(record, {"id", "name", "path", "type", "specialUse", "delimiter", "messageCount"});
}

// Writes the file from its start; with a key, through the cipher after the
// container header (whose tag is put in place at the end).
class ArchiveWriter::FileSink final : public Sink {
 public:
  // A null key means plain output, and the header is then not touched. With a key, the header goes
  // out unenciphered as the first bytes, so every enciphered byte lies behind it.
  FileSink(int fd, std::string shown, const SecretKey* key, const ContainerHeader* header)
      : fd_(fd), shown_(std::move(shown)) {
    if (key != nullptr) {
      cipher_ = std::make_unique<GcmEncryptor>(*key, header->iv);
      raw(format_header(*header));
    }
  }
  void write(std::string_view bytes) override {
    if (!cipher_) {
      raw(bytes);
      return;
    }
    cipher_->update(bytes, scratch_);
    raw(scratch_);
  }
  // Only valid when a key was given, since there is no cipher otherwise, and only after the last
  // write, since it closes the cipher.
  std::array<unsigned char, 16> finish_cipher() { return cipher_->finish(); }
  // Counts the container header too, so it is the size of the whole file and not just of the ZIP
  // inside.
  std::uint64_t size() const { return at_; }

 private:
  void raw(std::string_view bytes) {
    write_all_at(fd_, bytes, at_, shown_);
    // Advanced only after the write succeeded in full.
    at_ += bytes.size();
  }
  int fd_;
  std::string shown_;
  std::uint64_t at_ = 0;
  std::unique_ptr<GcmEncryptor> cipher_;
  std::string scratch_;
};

ArchiveWriter::ArchiveWriter(int folder, std::string name, std::string shown_path, std::string_view passphrase,
                             unsigned threads, std::int64_t now_ms)
    : folder_(folder),
      name_(std::move(name)),
      shown_(std::move(shown_path)),
      now_ms_(now_ms),
      zip_spill_(folder),
      list_spill_(folder),
      index_spill_(folder) {
  unsigned char r[6];
  random_bytes(r, sizeof r);
  // Six random bytes give twelve hexadecimal digits, so a target "a.zip" gets a name like
  // ".a.zip.0123456789ab.part". O_EXCL below makes a clash an error instead of reusing a file that
  // exists.
  temp_name_ = "." + name_ + "." + hex_lower(std::string_view(reinterpret_cast<char*>(r), sizeof r)) + ".part";
  fd_ = ::openat(folder_, temp_name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) throw_errno("failed to create " + shown_);
  ::fchmod(fd_, 0600);
  // A constructor that throws never runs its destructor, so the temporary file has to be removed
  // here by hand.
  try {
    if (passphrase_enables(passphrase)) {
      // Salt and IV are drawn anew for each archive. The salt must be filled before the key is
      // derived from it, and the IV before the sink starts its cipher.
      random_bytes(header_.salt.data(), header_.salt.size());
      random_bytes(header_.iv.data(), header_.iv.size());
      key_ = std::make_unique<SecretKey>(derive_key(passphrase, header_.salt));
    }
    sink_ = std::make_unique<FileSink>(fd_, shown_, key_.get(), &header_);
    zip_ = std::make_unique<ZipWriter>(*sink_, zip_spill_, threads, now_ms / 1000);
  } catch (...) {
    remove_temp();
    throw;
  }
}

ArchiveWriter::~ArchiveWriter() {
  // The ZIP writer was built over the sink, which writes to fd_, so it goes before remove_temp
  // closes that descriptor.
  zip_.reset();
  if (!done_) remove_temp();
}

void ArchiveWriter::remove_temp() {
  // An open fd_ stands for "the temporary file is still ours". Once it is -1 a repeated call
  // neither closes nor unlinks anything, so calling this after a successful finish leaves the
  // archive in place.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(folder_, temp_name_.c_str(), 0);
  }
  // Wiped but not reset, so encrypted() keeps its answer.
  if (key_) key_->wipe();
}

// After a successful finish this does not delete the archive, because fd_ is already -1.
void ArchiveWriter::abort() {
  zip_.reset();
  done_ = true;
  remove_temp();
}

void ArchiveWriter::write_whole(std::string_view path, std::string bytes) {
  // The digest must be taken before the next line moves the bytes away.
  list_spill_.append(digest_line(sha256_hex(bytes), path));
  zip_->add(std::string(path), std::move(bytes));
}

AddedEntry ArchiveWriter::add_entry(std::string_view path, std::string bytes) {
  if (done_) throw std::logic_error("archive already finished");
  // A refused name throws before anything is claimed, listed or written.
  if (const auto reason = unsafe_name_reason(path)) throw std::runtime_error(*reason);
  AddedEntry e;
  // The claimed name can differ from the one asked for. The digest list and the ZIP both use the
  // claimed one, and the caller gets it back in the result.
  e.path = names_.claim(std::string(path));
  e.sha256 = sha256_hex(bytes);
  e.size = bytes.size();
  list_spill_.append(digest_line(e.sha256, e.path));
  zip_->add(e.path, std::move(bytes));
  return e;
}

AddedMessage ArchiveWriter::add_message(std::string_view folder_path, std::string_view id, std::string raw,
                                        std::vector<AttachmentIn> attachments) {
  if (done_) throw std::logic_error("archive already finished");
  AddedMessage m;
  const std::string path =
      "messages/" + safe_segment(sanitize_folder(folder_path)) + "/" + safe_segment(sanitize_id(id) + ".eml");
  m.eml.path = names_.claim(path);
  m.eml.sha256 = sha256_hex(raw);
  m.eml.size = raw.size();
  raw_bytes_ += raw.size();
  list_spill_.append(digest_line(m.eml.sha256, m.eml.path));
  zip_->add(m.eml.path, std::move(raw));
  for (auto& a : attachments) {
    AddedEntry e;
    const Sha256 d = sha256(a.bytes);
    e.sha256 = hex_lower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    // The path comes from the content: a digest starting "ab12" is stored under
    // "attachments/ab/ab12...". Equal contents therefore share one entry.
    e.path = "attachments/" + e.sha256.substr(0, 2) + "/" + e.sha256;
    e.size = a.bytes.size();
    std::array<unsigned char, 32> key{};
    std::memcpy(key.data(), d.data(), 32);
    // The insert fails for a digest seen before, in this message or an earlier one. The same 100
    // bytes attached to two messages are stored once and add 1 to the attachment count and 100 to
    // its bytes, yet both messages report the path.
    e.written = attachment_digests_.insert(key).second;
    if (e.written) {
      // Claimed so that a later add_entry asking for this path gets another name.
      names_.claim(e.path);
      ++attachments_;
      attachment_bytes_ += a.bytes.size();
      list_spill_.append(digest_line(e.sha256, e.path));
      zip_->add(e.path, std::move(a.bytes));
    }
    m.attachments.push_back(std::move(e));
  }
  ++messages_;
  return m;
}

void ArchiveWriter::put_packed(const std::string& path, ArchiveReader::Packed p) {
  // The digest is taken over from the packed entry, not computed again from the data.
  list_spill_.append(digest_line(p.sha256, path));
  if (p.deflated)
    zip_->add_deflated(path, std::move(p.data), p.crc, p.size);
  else
    zip_->add(path, std::move(p.data));  // a stored entry: ours are all deflated
}

AddedMessage ArchiveWriter::add_copied_message(std::string_view folder_path, std::string_view id,
                                               ArchiveReader::Packed eml, std::vector<ArchiveReader::Packed> attachments) {
  if (done_) throw std::logic_error("archive already finished");
  AddedMessage m;
  const std::string path =
      "messages/" + safe_segment(sanitize_folder(folder_path)) + "/" + safe_segment(sanitize_id(id) + ".eml");
  m.eml.path = names_.claim(path);
  m.eml.sha256 = eml.sha256;
  m.eml.size = eml.size;
  raw_bytes_ += eml.size;
  put_packed(m.eml.path, std::move(eml));
  for (auto& a : attachments) {
    AddedEntry e;
    e.sha256 = a.sha256;
    e.path = "attachments/" + e.sha256.substr(0, 2) + "/" + e.sha256;
    e.size = a.size;
    // The set holds raw digests; the reader gives lower-case hexadecimal.
    std::array<unsigned char, 32> key{};
    // '7' gives 7 and 'c' gives 12. Upper-case letters would give wrong values, so the digest has
    // to be lower-case.
    const auto nibble = [](char c) { return static_cast<unsigned char>(c <= '9' ? c - '0' : c - 'a' + 10); };
    // Packs two digits into a byte, "3f" into 0x3f, the same key add_message builds. Contents
    // added either way are thus recognised as duplicates of each other.
    for (std::size_t i = 0; i < 32 && 2 * i + 1 < e.sha256.size(); ++i)
      key[i] = static_cast<unsigned char>((nibble(e.sha256[2 * i]) << 4) | nibble(e.sha256[2 * i + 1]));
    e.written = attachment_digests_.insert(key).second;
    if (e.written) {
      names_.claim(e.path);
      ++attachments_;
      attachment_bytes_ += a.size;
      put_packed(e.path, std::move(a));
    }
    m.attachments.push_back(std::move(e));
  }
  ++messages_;
  return m;
}

void ArchiveWriter::add_index_record(const nlohmann::json& record) {
  if (done_) throw std::logic_error("archive already finished");
  // Dumped without indentation, and JSON escapes line breaks inside strings, so each record is
  // exactly one line, as finish needs to split them. Invalid UTF-8 throws before the spill or the
  // count changes.
  index_spill_.append(order_index_record(record).dump(-1, ' ', false, OrderedJson::error_handler_t::strict) + "\n");
  ++index_records_;
}

namespace {
// Calls `line` for each "\n"-ended line of a spill, reading it in chunks.
template <class F>
void for_each_line(const Spill& spill, F line) {
  // Holds the start of a line that the chunk's end cut off, until the next chunk completes it. A
  // last line without "\n" would not be passed on, so whoever appends to the spill must end each
  // line.
  std::string carry;
  constexpr std::size_t kChunk = 1u << 20;
  for (std::uint64_t at = 0; at < spill.size(); at += kChunk) {
    // The last read is cut to what remains: 1,500,000 bytes are read as 1,048,576 and then
    // 451,424.
    carry += spill.read(at, std::size_t(std::min<std::uint64_t>(kChunk, spill.size() - at)));
    std::size_t start = 0;
    for (std::size_t nl; (nl = carry.find('\n', start)) != std::string::npos; start = nl + 1)
      line(std::string_view(carry).substr(start, nl + 1 - start));
    // Views handed to the callback point into this buffer and end here, so the callback must not
    // keep them.
    carry.erase(0, start);
  }
}
}  // namespace

WriteResult ArchiveWriter::finish(FinishInput input) {
  if (done_) throw std::logic_error("archive already finished");
  try {
    {  // the index, streamed: it grows with the mailbox
      auto index = zip_->add_streamed("index/messages.json");
      Sha256Stream digest;
      // Written and hashed piece by piece, since the whole text is never held in memory.
      const auto put = [&](std::string_view s) {
        index.write(s);
        digest.update(s);
      };
      if (index_records_ == 0) {
        put("[]");
      } else {
        bool first = true;
        put("[\n");
        for_each_line(index_spill_, [&](std::string_view line) {
          // The line's closing "\n" is whitespace to the parser. Parsing into the ordered type
          // keeps the key order set when the record was added.
          const auto record = OrderedJson::parse(line);
          if (!first) put(",\n");
          first = false;
          put(as_element(pretty(record)));
        });
        put("\n]");
      }
      index.finish();
      list_spill_.append(digest_line(digest.hex_final(), "index/messages.json"));
    }
    OrderedJson folders = OrderedJson::array();
    for (const auto& f : input.folders) folders.push_back(order_folder_record(nlohmann::json::parse(f.dump())));
    // Taken now because the array is moved into the folder list below, while the manifest needs
    // the count later.
    const std::size_t folder_count = folders.size();
    write_whole("folders.json", pretty(OrderedJson{{"version", "1.0.0"}, {"folders", std::move(folders)}}));
    if (!input.calendar_ics.empty()) write_whole("calendar/events.ics", std::move(input.calendar_ics));
    if (!input.contacts_vcf.empty()) write_whole("contacts/contacts.vcf", std::move(input.contacts_vcf));

    const ManifestFields& f = input.manifest;
    // A missing value is written as null, so the key is present either way.
    const auto opt = [](const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); };
    // The totals are final by now. totalMessages is the number of index records given, and
    // totalAttachments counts distinct contents, not uses.
    OrderedJson manifest = {
        {"$schema", std::string(kSchemaUrl)},
        {"formatVersion", std::string(kFormatVersion)},
        {"archiveId", make_archive_id(now_ms_)},
        {"createdAt", iso_utc_ms(now_ms_)},
        {"createdBy", {{"application", "Tamsel"}, {"version", f.app_version}, {"platform", "desktop"}}},
        {"sourceAccount",
         {{"accountId", f.account_id}, {"email", f.email}, {"displayName", opt(f.display_name)}, {"provider", f.provider}}},
        {"backupType", f.backup_type},
        {"snapshot",
         {{"previousSnapshotId", nullptr},
          {"gmailHistoryId", opt(f.gmail_history_id)},
          {"totalFolders", folder_count},
          {"totalMessages", index_records_},
          {"totalAttachments", attachments_},
          {"totalBytesRawMime", raw_bytes_},
          {"totalBytesAttachments", attachment_bytes_}}},
        {"encryption", {{"enabled", encrypted()}, {"algorithm", encrypted() ? "AES-256-GCM" : "none"}}},
        {"scopeReport", f.scope_report},
    };
    write_whole("dovrell.json", pretty(manifest));
    {
      // Comes after every other entry so that their lines are all in the spill. It has no line for
      // itself.
      auto list = zip_->add_streamed("checksums.sha256");
      for_each_line(list_spill_, [&](std::string_view line) { list.write(line); });
      list.finish();
    }
    // Must precede the tag, because the ZIP's end records still pass through the cipher.
    zip_->finish();
    if (encrypted()) {
      header_.tag = sink_->finish_cipher();
      // Written directly, bypassing the sink: the tag must not be enciphered, and it fills its
      // place in the header without adding to the size.
      write_all_at(fd_, std::string_view(reinterpret_cast<const char*>(header_.tag.data()), 16), kTagOffset, shown_);
    }
    // Before the rename, so that after a crash the target's name cannot stand for data that never
    // reached the disk.
    if (::fsync(fd_) != 0) throw_errno("failed to write " + shown_);
    // The digest of what is on disk, tag included: read back once.
    Sha256Stream file_digest;
    {
      std::string buf(1u << 20, '\0');
      for (std::uint64_t at = 0; at < sink_->size();) {
        const ssize_t n = ::pread(fd_, buf.data(), buf.size(), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw_errno("failed to read " + shown_);
        file_digest.update(std::string_view(buf.data(), std::size_t(n)));
        at += std::uint64_t(n);
      }
    }
    // Given up before close, so that the handler below cannot close the same number twice. It also
    // stops remove_temp from unlinking, which is why the two failure branches that follow do it
    // themselves.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
      ::unlinkat(folder_, temp_name_.c_str(), 0);
      throw_errno("failed to write " + shown_);
    }
    if (::renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) != 0) {
      // Kept because unlinkat may overwrite errno, and the error thrown should be the rename's.
      const int e = errno;
      ::unlinkat(folder_, temp_name_.c_str(), 0);
      errno = e;
      throw_errno("failed to write " + shown_);
    }
    // Syncs the folder so that the rename itself lasts through a crash. Failing to open it is
    // ignored, as the archive is already in place.
    const int dir = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    done_ = true;
    WriteResult result;
    result.file_path = shown_;
    result.size_bytes = sink_->size();
    result.sha256 = file_digest.hex_final();
    result.manifest = std::move(manifest);
    if (encrypted()) {
      // Added to the returned manifest only. The one inside the archive cannot hold the tag, which
      // is computed over the enciphered bytes that include it.
      auto& e = result.manifest["encryption"];
      e["kdf"] = "PBKDF2-HMAC-SHA256";
      e["kdfIterations"] = kKdfRounds;
      e["saltHex"] = hex_lower(std::string_view(reinterpret_cast<const char*>(header_.salt.data()), 16));
      e["ivHex"] = hex_lower(std::string_view(reinterpret_cast<const char*>(header_.iv.data()), 12));
      e["authTagHex"] = hex_lower(std::string_view(reinterpret_cast<const char*>(header_.tag.data()), 16));
      key_->wipe();
    }
    return result;
  } catch (...) {
    // A failed finish cannot be tried again, since the spills and the ZIP may be half used. If the
    // rename had already happened, fd_ is -1 and the new archive stays.
    zip_.reset();
    done_ = true;
    remove_temp();
    throw;
  }
}

}  // namespace orvalix::archive
