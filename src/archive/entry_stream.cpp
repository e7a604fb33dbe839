/*
 * Reads one archive entry in pieces, by one of two routes. With a table record it takes the bytes
 * straight from the view and inflates them itself; otherwise, or when that route meets something
 * it cannot handle, libzip does the reading. read keeps the running CRC and the count of delivered
 * bytes across both routes, so a switch midway is invisible to the caller. The read that yields
 * nothing runs the closing size and CRC checks.
 */
#include "archive/entry_stream.hpp"

#include <algorithm>

#include "archive/formats.hpp"
#include "archive/reader.hpp"

namespace orvalix::archive {

// An unknown name gives nullptr; an entry that exists but cannot be read ends in fail_decompress
// instead.
std::unique_ptr<EntryStream> EntryStream::open(ZipAccess& m, std::string name) {
  std::optional<EntryRecord> r;
  if (m.table) {
    r = m.find(name);
    if (!r) return nullptr;
  } else if (!m.names.count(name)) {
    return nullptr;
  }
  auto s = std::make_unique<EntryStream>(m, std::move(name));
  if (r) {
    s->record_ = *r;
    s->start_direct();
  } else {
    s->start_zip();
  }
  return s;
}

// `n` must be above 0, because a result of 0 is taken as the end of the entry and triggers finish.
// Short reads are normal.
std::size_t EntryStream::read(char* out, std::size_t n) {
  if (done_) return 0;
  std::size_t got = direct_ ? read_direct(out, n) : read_zip(out, n);
  // kRestart is a signal, not a length. The failed attempt has not touched delivered_ or crc_, so
  // libzip can resume exactly after the last bytes handed out.
  if (got == kRestart) {
    start_zip();
    got = read_zip(out, n);
  }
  if (got == 0) finish();
  delivered_ += got;
  crc_ = std::uint32_t(::crc32(crc_, reinterpret_cast<const Bytef*>(out), uInt(got)));
  return got;
}

// Properties that rule the entry out altogether fail at once; a local header that cannot be read
// or does not fit the view falls back to libzip.
void EntryStream::start_direct() {
  const EntryRecord& r = record_;
  if (r.flags & 1) fail_decompress("encrypted entry " + name_);
  if (r.method != ZIP_CM_STORE && r.method != ZIP_CM_DEFLATE)
    fail_decompress("unsupported compression method in " + name_);
  if (r.size > kMaxEntrySize) fail_decompress("entry too large: " + name_);
  size_ = r.size;
  stored_ = r.packed;
  char local[30];
  const View& v = m_.view;
  if (r.local_at > v.size || v.size - r.local_at < 30 || !v.direct(local, 30, r.local_at)) return start_zip();
  const std::string_view lh(local, 30);
  if (u32(lh, 0) != 0x04034b50) return start_zip();
  // The name and extra lengths come from the local header, whose extra field may differ from the
  // central directory's. With local_at 100, a name of 8 and an extra field of 4, the data starts
  // at 142.
  data_at_ = r.local_at + 30 + u16(lh, 26) + u16(lh, 28);
  // Subtracting from the view size avoids the overflow that adding a huge packed size could cause.
  if (data_at_ > v.size || r.packed > v.size - data_at_) return start_zip();
  if (r.method == ZIP_CM_STORE && r.packed != r.size) fail_decompress("size mismatch in " + name_);
  if (r.method == ZIP_CM_DEFLATE) {
    // Negative window bits select raw deflate, the form ZIP stores, without a zlib header.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return start_zip();
    inflating_ = true;
    in_.resize(std::size_t(std::min<std::uint64_t>(r.packed, 64 * 1024)));
  }
  direct_ = true;
}

std::size_t EntryStream::read_direct(char* out, std::size_t n) {
  const EntryRecord& r = record_;
  if (r.method == ZIP_CM_STORE) {
    const std::size_t take = std::size_t(std::min<std::uint64_t>(n, r.size - produced_));
    if (take > 0 && !m_.view.direct(out, take, data_at_ + produced_)) return kRestart;
    produced_ += take;
    return take;
  }
  if (stream_end_) return 0;
  char spill;  // catches output beyond the declared size
  while (true) {
    if (z_.avail_in == 0) {
      if (fed_ == r.packed) return kRestart;  // the stream does not end
      const std::size_t k = std::size_t(std::min<std::uint64_t>(in_.size(), r.packed - fed_));
      if (!m_.view.direct(in_.data(), k, data_at_ + fed_)) return kRestart;
      fed_ += k;
      z_.next_in = reinterpret_cast<Bytef*>(in_.data());
      z_.avail_in = uInt(k);
    }
    // Once the declared size is reached, inflating goes on into `spill`: the stream must still
    // come to its end, and one byte more is a size mismatch.
    const bool beyond = produced_ >= r.size;
    z_.next_out = reinterpret_cast<Bytef*>(beyond ? &spill : out);
    const std::uint64_t room = std::min<std::uint64_t>({std::uint64_t(n), r.size - produced_, std::uint64_t(1) << 30});
    z_.avail_out = beyond ? 1 : uInt(room);
    const uInt before = z_.avail_out;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return kRestart;
    const uInt made = before - z_.avail_out;
    if (beyond && made > 0) fail_decompress("size mismatch in " + name_);
    // Z_BUF_ERROR with the input used up just means more must be fed; with input left, no progress
    // is possible.
    if (rc == Z_BUF_ERROR && z_.avail_in != 0) return kRestart;
    produced_ += made;
    if (rc == Z_STREAM_END) stream_end_ = true;
    // Returns whatever was made rather than filling `out`; without output the loop goes on, so 0
    // is kept for the end.
    if (made > 0 && !beyond) return made;
    if (stream_end_) return 0;
  }
}

// Serves both as the first start and as the takeover from a direct read. It releases the inflater,
// then takes size and CRC from libzip in place of the table's.
void EntryStream::start_zip() {
  if (inflating_) inflateEnd(&z_);
  inflating_ = false;
  direct_ = false;
  const zip_uint64_t index = m_.zip_index(name_);
  const LibZip& lz = libzip();
  zip_stat_t st;
  if (lz.zip_stat_index(m_.zip, index, 0, &st) != 0) fail_decompress(lz.zip_strerror(m_.zip));
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    fail_decompress("encrypted entry " + name_);
  if (!(st.valid & ZIP_STAT_COMP_METHOD) || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
    fail_decompress("unsupported compression method in " + name_);
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrySize) fail_decompress("entry too large: " + name_);
  size_ = st.size;
  if (st.valid & ZIP_STAT_COMP_SIZE) stored_ = st.comp_size;
  if (st.valid & ZIP_STAT_CRC) record_.crc = st.crc;
  check_crc_ = (st.valid & ZIP_STAT_CRC) != 0;
  file_ = lz.zip_fopen_index(m_.zip, index, 0);
  if (file_ == nullptr) fail_decompress(lz.zip_strerror(m_.zip));
  // What was handed out already, from the direct read, is passed over.
  std::string skip(64 * 1024, '\0');
  // libzip starts at the entry's first byte, so delivered bytes are read again and dropped: 100000
  // of them take reads of at most 65536 and then the rest. crc_ already covers them and is not
  // updated here.
  for (std::uint64_t left = delivered_; left > 0;) {
    const zip_int64_t k = lz.zip_fread(file_, skip.data(), std::min<std::uint64_t>(left, skip.size()));
    if (k < 0) fail_decompress(std::string(lz.zip_file_strerror(file_)) + " in " + name_);
    if (k == 0) fail_decompress("size mismatch in " + name_);
    left -= std::uint64_t(k);
  }
  produced_ = delivered_;
}

std::size_t EntryStream::read_zip(char* out, std::size_t n) {
  const LibZip& lz = libzip();
  const std::size_t want = std::size_t(std::min<std::uint64_t>(n, size_ - produced_));
  // All declared bytes are out, so one more is requested: getting it means the entry is longer
  // than stated, and the read lets libzip report an error at the end.
  if (want == 0) {
    char extra;
    const zip_int64_t more = lz.zip_fread(file_, &extra, 1);
    if (more < 0) fail_decompress(std::string(lz.zip_file_strerror(file_)) + " in " + name_);
    if (more > 0) fail_decompress("size mismatch in " + name_);
    return 0;
  }
  const zip_int64_t k = lz.zip_fread(file_, out, want);
  if (k < 0) fail_decompress(std::string(lz.zip_file_strerror(file_)) + " in " + name_);
  if (k == 0) fail_decompress("size mismatch in " + name_);
  produced_ += std::uint64_t(k);
  return std::size_t(k);
}

// The direct route must match the record's CRC; the libzip route compares only when libzip
// supplied one. done_ is set after both checks, and later reads then return 0.
void EntryStream::finish() {
  if (produced_ != size_) fail_decompress("size mismatch in " + name_);
  if ((direct_ || check_crc_) && crc_ != record_.crc) fail_decompress("CRC error in " + name_);
  done_ = true;
  close_zip();
  if (inflating_) inflateEnd(&z_);
  inflating_ = false;
}

// Can be called repeatedly, since the pointer and the flag are reset once released.
void EntryStream::close_zip() {
  if (file_ != nullptr) libzip().zip_fclose(file_);
  file_ = nullptr;
  if (inflating_) inflateEnd(&z_);
  inflating_ = false;
}

}  // namespace orvalix::archive
