#include "archive/reader.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>

#include "archive/codec.hpp"
#include "archive/container.hpp"
#include "archive/entry_names.hpp"

namespace orvalix::archive {

namespace {

bool pread_all(int fd, char* out, std::size_t n, std::uint64_t at) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, off_t(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

// The view libzip reads: bytes [base, base + size) of the file, deciphered
// when there is a key.
//
// libzip reads a central directory that does not fit its first buffer one
// record at a time (46 bytes, then the name): small reads are served from a
// read-ahead window, so opening a 70,000-entry archive costs a few hundred
// reads, not 140,000.
struct View {
  int fd = -1;
  std::uint64_t base = 0, size = 0, pos = 0;
  const SecretKey* key = nullptr;
  std::array<unsigned char, 12> iv{};
  zip_error_t error{};
  std::string window;  // bytes [window_at, window_at + window.size()), deciphered
  std::uint64_t window_at = 0;

  static constexpr std::size_t kWindow = 256 * 1024;

  // Copies n bytes at `at` of the view (n within the view).
  bool copy(char* out, std::size_t n, std::uint64_t at) {
    if (at >= window_at && at + n <= window_at + window.size()) {
      std::memcpy(out, window.data() + (at - window_at), n);
      return true;
    }
    if (n >= kWindow / 4) return direct(out, n, at);
    const std::size_t len = std::size_t(std::min<std::uint64_t>(kWindow, size - at));
    window.resize(len);
    if (!direct(window.data(), len, at)) {
      window.clear();
      return false;
    }
    window_at = at;
    std::memcpy(out, window.data(), n);
    return true;
  }
  bool direct(char* out, std::size_t n, std::uint64_t at) const {
    if (!pread_all(fd, out, n, base + at)) return false;
    if (key != nullptr) ctr_transform(*key, iv, at, out, n);
    return true;
  }
};

zip_int64_t view_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* v = static_cast<View*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      v->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t n = std::min<std::uint64_t>(len, v->size - std::min(v->pos, v->size));
      if (n > 0) {
        if (!v->copy(static_cast<char*>(data), std::size_t(n), v->pos)) {
          zip_error_set(&v->error, ZIP_ER_READ, errno == 0 ? EIO : errno);
          return -1;
        }
      }
      v->pos += n;
      return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = v->size;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&v->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(v->pos, v->size, data, len, &v->error);
      if (to < 0) return -1;
      v->pos = std::uint64_t(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return zip_int64_t(v->pos);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&v->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string view_bytes(int fd, const View& v, std::uint64_t at, std::size_t n) {
  if (at > v.size || n > v.size - at) return {};
  std::string out(n, '\0');
  if (!pread_all(fd, out.data(), n, v.base + at)) return {};
  if (v.key != nullptr) ctr_transform(*v.key, v.iv, at, out.data(), n);
  return out;
}

std::uint32_t u32(std::string_view s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) | (std::uint32_t(std::uint8_t(s[at + 1])) << 8) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 16) | (std::uint32_t(std::uint8_t(s[at + 3])) << 24);
}
std::uint16_t u16(std::string_view s, std::size_t at) {
  return std::uint16_t(std::uint8_t(s[at]) | (std::uint8_t(s[at + 1]) << 8));
}

// libzip refuses a name given twice without saying which: find it in the
// (classic) central directory, to name it in the refusal.
std::optional<std::string> first_repeated_name(int fd, const View& v) {
  const std::size_t tail_len = std::size_t(std::min<std::uint64_t>(v.size, 65557));
  const std::string tail = view_bytes(fd, v, v.size - tail_len, tail_len);
  const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return std::nullopt;
  const std::uint32_t cd_size = u32(tail, eocd + 12), cd_at = u32(tail, eocd + 16);
  const std::string cd = view_bytes(fd, v, cd_at, cd_size);
  std::set<std::string> seen;
  for (std::size_t p = 0; p + 46 <= cd.size() && u32(cd, p) == 0x02014b50;) {
    const std::size_t name_len = u16(cd, p + 28), extra = u16(cd, p + 30), comment = u16(cd, p + 32);
    if (p + 46 + name_len > cd.size()) break;
    std::string name = cd.substr(p + 46, name_len);
    if (!seen.insert(name).second) return name;
    p += 46 + name_len + extra + comment;
  }
  return std::nullopt;
}

}  // namespace

struct ArchiveReader::Impl {
  int fd = -1;
  std::unique_ptr<SecretKey> key;
  View view;
  zip_t* zip = nullptr;
  std::unordered_map<std::string, zip_uint64_t> names;
  ~Impl() {
    if (zip != nullptr) zip_discard(zip);
    if (key) key->wipe();
    if (fd >= 0) ::close(fd);
  }
};

ArchiveReader::ArchiveReader(int fd, std::optional<std::string_view> passphrase) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.fd = fd;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail_format("Not a valid .dovrell or ZIP file");
  const std::uint64_t file_size = std::uint64_t(st.st_size);
  char head[kHeaderSize] = {};
  const std::size_t head_len = std::size_t(std::min<std::uint64_t>(file_size, kHeaderSize));
  if (!pread_all(fd, head, head_len, 0)) fail_format("Not a valid .dovrell or ZIP file");
  const std::string_view start(head, head_len);
  m.view.fd = fd;
  if (starts_with_magic(start)) {
    if (!passphrase || passphrase->empty()) throw ArchiveError(ErrorKind::passphrase, std::string(kPassphraseNeeded));
    ContainerHeader h;
    if (!parse_header(start, h)) fail_format("Missing MAIL encryption header");
    m.key = std::make_unique<SecretKey>(derive_key(*passphrase, h.salt));
    GcmChecker check(*m.key, h.iv);
    std::string buf(1u << 20, '\0');
    for (std::uint64_t at = kHeaderSize; at < file_size;) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(buf.size(), file_size - at));
      if (!pread_all(fd, buf.data(), n, at)) throw ArchiveError(ErrorKind::passphrase, std::string(kWrongPassphrase));
      check.update(std::string_view(buf.data(), n));
      at += n;
    }
    if (!check.finish(h.tag)) throw ArchiveError(ErrorKind::passphrase, std::string(kWrongPassphrase));
    m.view.base = kHeaderSize;
    m.view.size = file_size - kHeaderSize;
    m.view.key = m.key.get();
    m.view.iv = h.iv;
    char first[4] = {};
    if (m.view.size < 4 || !pread_all(fd, first, 4, kHeaderSize)) fail_format("Not a valid .dovrell or ZIP file");
    ctr_transform(*m.key, h.iv, 0, first, 4);
    if (first[0] != 'P' || first[1] != 'K') fail_format("Not a valid .dovrell or ZIP file");
  } else {
    if (head_len < 4 || head[0] != 'P' || head[1] != 'K') fail_format("Not a valid .dovrell or ZIP file");
    m.view.size = file_size;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(view_callback, &m.view, &error);
  if (source == nullptr) fail_decompress(zip_error_strerror(&error));
  m.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (m.zip == nullptr) {
    zip_source_free(source);
    if (zip_error_code_zip(&error) == ZIP_ER_EXISTS) {
      if (const auto name = first_repeated_name(fd, m.view)) fail_format(unsafe_entry_text(*name));
    }
    const std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail_decompress(cause);
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(m.zip, 0);
  m.names.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(m.zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) fail_decompress(zip_strerror(m.zip));
    const std::string name(raw);
    if (const auto reason = unsafe_name_reason(name)) fail_format(*reason);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m.zip, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
      fail_format(unsafe_entry_text(name));
    if (!m.names.emplace(name, zip_uint64_t(i)).second) fail_format(unsafe_entry_text(name));
  }
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::encrypted() const { return impl_->key != nullptr; }

bool ArchiveReader::has(std::string_view name) const { return impl_->names.count(std::string(name)) > 0; }

std::optional<std::string> ArchiveReader::read(std::string_view name) const {
  const auto it = impl_->names.find(std::string(name));
  if (it == impl_->names.end()) return std::nullopt;
  zip_t* z = impl_->zip;
  zip_stat_t st;
  if (zip_stat_index(z, it->second, 0, &st) != 0) fail_decompress(zip_strerror(z));
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    fail_decompress("encrypted entry " + std::string(name));
  if (!(st.valid & ZIP_STAT_COMP_METHOD) || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
    fail_decompress("unsupported compression method in " + std::string(name));
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrySize)
    fail_decompress("entry too large: " + std::string(name));
  zip_file_t* f = zip_fopen_index(z, it->second, 0);
  if (f == nullptr) fail_decompress(zip_strerror(z));
  struct Close {
    zip_file_t* f;
    ~Close() { zip_fclose(f); }
  } guard{f};
  std::string out(std::size_t(st.size), '\0');
  std::uint64_t got = 0;
  while (got < st.size) {
    const zip_int64_t n = zip_fread(f, out.data() + got, st.size - got);
    if (n < 0) fail_decompress(std::string(zip_file_strerror(f)) + " in " + std::string(name));
    if (n == 0) break;
    got += std::uint64_t(n);
  }
  char extra;
  const zip_int64_t more = got == st.size ? zip_fread(f, &extra, 1) : 0;
  if (more < 0) fail_decompress(std::string(zip_file_strerror(f)) + " in " + std::string(name));
  if (got != st.size || more > 0) fail_decompress("size mismatch in " + std::string(name));
  if ((st.valid & ZIP_STAT_CRC) && crc32_of(out) != st.crc) fail_decompress("CRC error in " + std::string(name));
  return out;
}

ArchiveReader::Contents ArchiveReader::contents() const {
  Contents c;
  const auto manifest = read("dovrell.json");
  if (!manifest) fail_format("Missing dovrell.json manifest");
  check_manifest(nlohmann::json::parse(*manifest));
  c.manifest = OrderedJson::parse(*manifest);
  c.folders = OrderedJson::array();
  if (const auto folders = read("folders.json")) {
    const auto parsed = OrderedJson::parse(*folders);
    if (parsed.is_object() && parsed.contains("folders") && parsed["folders"].is_array()) c.folders = parsed["folders"];
  }
  c.messages = OrderedJson::array();
  if (const auto index = read("index/messages.json")) {
    auto parsed = OrderedJson::parse(*index);
    if (parsed.is_array()) c.messages = std::move(parsed);
  }
  if (const auto list = read("checksums.sha256")) {
    c.checksums = parse_digest_list(*list);
    c.has_checksum_list = true;
  }
  return c;
}

Verification ArchiveReader::verify() const {
  const Contents c = contents();
  Verification v;
  std::set<std::string> missing;
  for (const auto& [path, digest] : c.checksums) {
    std::optional<std::string> bytes;
    try {
      bytes = read(path);
    } catch (const ArchiveError&) {
      v.corrupted.push_back(path);  // unreadable: counts as damaged
      ++v.checked;
      continue;
    }
    if (!bytes) {
      missing.insert(path);
      continue;
    }
    ++v.checked;
    std::string lower = digest;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (sha256_hex(*bytes) != lower) v.corrupted.push_back(path);
  }
  // What must be listed: the manifest, the index and what the index names.
  std::vector<std::string> required = {"dovrell.json", "index/messages.json"};
  for (const auto& m : c.messages) {
    if (!m.is_object()) continue;
    if (m.contains("emlPath") && m["emlPath"].is_string()) required.push_back(m["emlPath"]);
    if (m.contains("attachments") && m["attachments"].is_array()) {
      for (const auto& a : m["attachments"]) {
        if (a.is_object() && a.contains("archivePath") && a["archivePath"].is_string())
          required.push_back(a["archivePath"]);
      }
    }
  }
  for (const auto& p : required) {
    if (!c.checksums.count(p)) missing.insert(p);
  }
  v.missing.assign(missing.begin(), missing.end());
  v.valid = v.corrupted.empty() && v.missing.empty();
  return v;
}

}  // namespace orvalix::archive
