/*
 * Finds entries by name and reads them whole, along one of two paths. open() tries
 * scan_directory() first; if that takes the directory on, lookups go through the table and reads
 * through read_direct(), and libzip is opened only when read_direct() gives nullopt or zip_index()
 * is called. Otherwise open_zip() fills names, and reads go through read_zip(). Whether the table
 * is set picks the path in has(), read() and zip_index(), so open() must come before them.
 */
#include "archive/zip_access.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

#include "archive/entry_names.hpp"
#include "archive/formats.hpp"
#include "archive/reader.hpp"

namespace orvalix::archive {

ZipAccess::~ZipAccess() {
  // The libzip handle goes first, as its source holds a pointer to view and calls back into it.
  if (zip != nullptr) libzip().zip_discard(zip);
  if (key) key->wipe();
  if (fd >= 0) ::close(fd);
}

void ZipAccess::open() {
  if (auto scanned = scan_directory(view)) {
    directory = scanned->first;
    table = std::move(scanned->second);
  } else {
    open_zip();
  }
}

void ZipAccess::open_zip() {
  zip_error_t error;
  libzip().zip_error_init(&error);
  zip_source_t* source = view_source(view, error);
  if (source == nullptr) fail_decompress(libzip().zip_error_strerror(&error));
  zip = libzip().zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    libzip().zip_source_free(source);
    if (libzip().zip_error_code_zip(&error) == ZIP_ER_EXISTS) {
      if (const auto name = first_repeated_name(fd, view)) fail_format(unsafe_entry_text(*name));
    }
    // Copied, since the text belongs to the error object and zip_error_fini() frees it.
    const std::string cause = libzip().zip_error_strerror(&error);
    libzip().zip_error_fini(&error);
    fail_decompress(cause);
  }
  libzip().zip_error_fini(&error);
  if (table) return;  // names already checked by our scan
  const zip_int64_t count = libzip().zip_get_num_entries(zip, 0);
  names.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = libzip().zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) fail_decompress(libzip().zip_strerror(zip));
    const std::string name(raw);
    if (const auto reason = unsafe_name_reason(name)) fail_format(*reason);
    // The high 16 bits of the attributes hold the Unix mode: 0xA1FF0000 gives 0xA1FF, whose type
    // bits are 0xA000, a symbolic link. An entry whose attributes cannot be read is not refused
    // here.
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (libzip().zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
      fail_format(unsafe_entry_text(name));
    if (!names.emplace(name, zip_uint64_t(i)).second) fail_format(unsafe_entry_text(name));
  }
}

std::optional<EntryRecord> ZipAccess::find(std::string_view name) {
  // Small reads per candidate: lookups come in any order, and a window
  // refilled for each would read far more than the records.
  std::string record;
  const bool found = table->find(name_key(name), [&](std::uint32_t record_at) {
    const std::uint64_t at = directory.at + record_at;
    record.assign(46 + name.size(), '\0');
    if (!view.direct(record.data(), record.size(), at)) fail_decompress("Read error");
    // The length is compared too: a record for a.txt.bak also begins with a.txt.
    if (u16(record, 28) != name.size() || std::string_view(record).substr(46) != name) return false;
    const std::size_t extra = u16(record, 30);
    // The extra field is fetched only once the name matches, because parse_record() looks there
    // for the ZIP64 values.
    record.resize(46 + name.size() + extra);
    if (extra > 0 && !view.direct(record.data() + 46 + name.size(), extra, at + 46 + name.size()))
      fail_decompress("Read error");
    return true;
  });
  if (!found) return std::nullopt;
  return parse_record(record);  // took on when scanned
}

// Reads an entry through its local header, as libzip would, refusing with
// the same texts. nullopt when something in the layout is off (a local
// header out of place, a deflate stream that does not decode): libzip then
// reads it and says what.
std::optional<std::string> ZipAccess::read_direct(const EntryRecord& r, std::string_view name,
                                                  std::uint64_t max_size) {
  if (r.flags & 1) fail_decompress("encrypted entry " + std::string(name));
  if (r.method != ZIP_CM_STORE && r.method != ZIP_CM_DEFLATE)
    fail_decompress("unsupported compression method in " + std::string(name));
  // Checked before out is allocated, since the size is only what the directory declares.
  if (r.size > std::min(max_size, kMaxEntrySize)) fail_decompress("entry too large: " + std::string(name));
  char local[30];
  if (r.local_at > view.size || view.size - r.local_at < 30 || !view.direct(local, 30, r.local_at))
    return std::nullopt;
  const std::string_view lh(local, 30);
  if (u32(lh, 0) != 0x04034b50) return std::nullopt;
  // The lengths come from the local header, whose extra field may differ from the directory's: an
  // entry at 100 with an 8-byte name and 28 bytes of extra has its data at 100 + 30 + 8 + 28 =
  // 166.
  const std::uint64_t data_at = r.local_at + 30 + u16(lh, 26) + u16(lh, 28);
  if (data_at > view.size || r.packed > view.size - data_at) return std::nullopt;
  std::string out(std::size_t(r.size), '\0');
  std::uint64_t got = 0;
  if (r.method == ZIP_CM_STORE) {
    if (r.packed != r.size) fail_decompress("size mismatch in " + std::string(name));
    if (r.size > 0 && !view.direct(out.data(), std::size_t(r.size), data_at)) return std::nullopt;
    got = r.size;
  } else {
    z_stream z{};
    // Negative window bits select raw deflate, as ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } guard{&z};
    std::string in(std::size_t(std::min<std::uint64_t>(r.packed, 256 * 1024)), '\0');
    char spill;  // catches output beyond the declared size
    std::uint64_t fed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        if (fed == r.packed) return std::nullopt;  // the stream does not end
        const std::size_t n = std::size_t(std::min<std::uint64_t>(in.size(), r.packed - fed));
        if (!view.direct(in.data(), n, data_at + fed)) return std::nullopt;
        fed += n;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = uInt(n);
      }
      // With the declared size reached, inflate() still has to run on to the end of the stream,
      // and it gets one spare byte to write to. For a declared size of 5, a stream that ends there
      // makes nothing more, while a sixth byte lands in spill and is refused as a mismatch. An
      // entry of size 0 starts on the spare byte.
      if (got < r.size) {
        z.next_out = reinterpret_cast<Bytef*>(out.data() + got);
        z.avail_out = uInt(std::min<std::uint64_t>(r.size - got, 1u << 30));
      } else {
        z.next_out = reinterpret_cast<Bytef*>(&spill);
        z.avail_out = 1;
      }
      const uInt before = z.avail_out;
      rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible. With the input used up the loop feeds
      // more; with input left another round could stall the same way, so the check below gives up.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
      const uInt made = before - z.avail_out;
      if (got >= r.size && made > 0) fail_decompress("size mismatch in " + std::string(name));
      got += made;
      if (rc == Z_BUF_ERROR && z.avail_in != 0) return std::nullopt;
    }
  }
  // Catches a stream that ended early. Unlike the nullopt cases, this and a wrong CRC are final,
  // and libzip is not tried.
  if (got != r.size) fail_decompress("size mismatch in " + std::string(name));
  if (crc32_of(out) != r.crc) fail_decompress("CRC error in " + std::string(name));
  return out;
}

std::string ZipAccess::read_zip(zip_uint64_t index, std::string_view name, std::uint64_t max_size) {
  zip_t* z = zip;
  zip_stat_t st;
  if (libzip().zip_stat_index(z, index, 0, &st) != 0) fail_decompress(libzip().zip_strerror(z));
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    fail_decompress("encrypted entry " + std::string(name));
  if (!(st.valid & ZIP_STAT_COMP_METHOD) || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
    fail_decompress("unsupported compression method in " + std::string(name));
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > std::min(max_size, kMaxEntrySize))
    fail_decompress("entry too large: " + std::string(name));
  zip_file_t* f = libzip().zip_fopen_index(z, index, 0);
  if (f == nullptr) fail_decompress(libzip().zip_strerror(z));
  struct Close {
    zip_file_t* f;
    ~Close() { libzip().zip_fclose(f); }
  } guard{f};
  std::string out(std::size_t(st.size), '\0');
  std::uint64_t got = 0;
  while (got < st.size) {
    const zip_int64_t n = libzip().zip_fread(f, out.data() + got, st.size - got);
    if (n < 0) fail_decompress(std::string(libzip().zip_file_strerror(f)) + " in " + std::string(name));
    if (n == 0) break;
    got += std::uint64_t(n);
  }
  char extra;
  // Asks for one byte past the declared size: getting one means the entry is longer than it says,
  // and an error that shows only at the end of the data is raised too.
  const zip_int64_t more = got == st.size ? libzip().zip_fread(f, &extra, 1) : 0;
  if (more < 0) fail_decompress(std::string(libzip().zip_file_strerror(f)) + " in " + std::string(name));
  if (got != st.size || more > 0) fail_decompress("size mismatch in " + std::string(name));
  if ((st.valid & ZIP_STAT_CRC) && crc32_of(out) != st.crc) fail_decompress("CRC error in " + std::string(name));
  return out;
}

zip_uint64_t ZipAccess::zip_index(std::string_view name) {
  if (zip == nullptr) open_zip();
  // Without a table, names is filled once the archive is open; at() throws std::out_of_range for a
  // name it lacks, so the name must be known to exist.
  if (!table) return names.at(std::string(name));
  const zip_int64_t index = libzip().zip_name_locate(zip, std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) fail_decompress(libzip().zip_strerror(zip));
  return zip_uint64_t(index);
}

bool ZipAccess::has(std::string_view name) {
  if (table) return find(name).has_value();
  return names.count(std::string(name)) > 0;
}

std::optional<std::string> ZipAccess::read(std::string_view name, std::uint64_t max_size) {
  if (!table) {
    const auto it = names.find(std::string(name));
    if (it == names.end()) return std::nullopt;
    return read_zip(it->second, name, max_size);
  }
  const auto r = find(name);
  if (!r) return std::nullopt;
  // Only nullopt leads on to libzip, a refusal having been thrown already. The archive then stays
  // open in zip for later reads.
  if (auto out = read_direct(*r, name, max_size)) return out;
  if (zip == nullptr) open_zip();
  const zip_int64_t index = libzip().zip_name_locate(zip, std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) fail_decompress(libzip().zip_strerror(zip));
  return read_zip(zip_uint64_t(index), name, max_size);
}

}  // namespace orvalix::archive
