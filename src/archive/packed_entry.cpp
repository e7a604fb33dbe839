/*
 * Fetches one entry's stored bytes and tests them against the declared size and CRC-32 before
 * handing them over. read_packed tries the archive's own table first and turns to libzip when
 * there is no table or the local header does not fit; both routes apply the same refusals and fill
 * the same fields. check_packed then runs the content through a scratch buffer and keeps only its
 * SHA-256. The packed bytes are held whole in memory, so their size is bounded before the buffer
 * is allocated.
 */
#include "archive/packed_entry.hpp"

#include <zlib.h>

#include <algorithm>

#include "archive/formats.hpp"

namespace orvalix::archive {

namespace {

// Inflates (or takes) the packed bytes a piece at a time, checking the
// declared size and CRC-32 as a whole read does, and takes the content's
// digest on the way.
void check_packed(ArchiveReader::Packed& p, std::string_view name) {
  Sha256Stream digest;
  std::uint32_t crc = 0;
  std::uint64_t got = 0;
  const auto take = [&](std::string_view piece) {
    crc = crc32_of(piece, crc);
    digest.update(piece);
    got += piece.size();
    // Tested after each piece, so data that inflates to more than it declares is stopped within
    // one output buffer of the limit.
    if (got > p.size) fail_decompress("size mismatch in " + std::string(name));
  };
  if (!p.deflated) {
    take(p.data);
  } else {
    z_stream z{};
    // Negative window bits mean raw deflate, as ZIP stores it, without the zlib header and
    // trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail_decompress("inflate failed in " + std::string(name));
    // The failures below throw, and this guard frees the inflate state on those paths too.
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } guard{&z};
    std::string out(256 * 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(p.data.data());
    std::size_t left = p.data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        if (left == 0) fail_decompress("truncated deflate data in " + std::string(name));
        // avail_in is an unsigned int, so the input goes in pieces; inflate moves next_in on by
        // itself. The largest packed size let in, 1 GiB + 16 MiB, takes two.
        z.avail_in = uInt(std::min<std::size_t>(left, 1u << 30));
        left -= z.avail_in;
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0))
        fail_decompress("invalid deflate data in " + std::string(name));
      take(std::string_view(out.data(), out.size() - z.avail_out));
    }
  }
  // Catches content that ends short; too much was already refused in `take`.
  if (got != p.size) fail_decompress("size mismatch in " + std::string(name));
  if (crc != p.crc) fail_decompress("CRC error in " + std::string(name));
  p.sha256 = digest.hex_final();
}

}  // namespace

std::optional<ArchiveReader::Packed> read_packed(ZipAccess& m, std::string_view name) {
  using Packed = ArchiveReader::Packed;
  // Bit 0 of a ZIP entry's flags marks encryption; the libzip route passes 1 or 0 in its place.
  const auto refuse = [&](std::uint16_t flags, std::uint16_t method, std::uint64_t size) {
    if (flags & 1) fail_decompress("encrypted entry " + std::string(name));
    if (method != ZIP_CM_STORE && method != ZIP_CM_DEFLATE)
      fail_decompress("unsupported compression method in " + std::string(name));
    if (size > kMaxEntrySize) fail_decompress("entry too large: " + std::string(name));
  };
  Packed p;
  bool taken = false;
  if (m.table) {
    const auto r = m.find(name);
    if (!r) return std::nullopt;
    refuse(r->flags, r->method, r->size);
    // Deflate can make incompressible content slightly larger, so the packed size may pass the
    // limit by a 64th, 16 MiB. This bounds the allocation below.
    if (r->packed > kMaxEntrySize + (kMaxEntrySize >> 6)) fail_decompress("entry too large: " + std::string(name));
    char local[30];
    // The first test keeps the subtraction from wrapping, where adding 30 to a huge local_at
    // could. The constant is the ZIP local header signature.
    if (r->local_at <= m.view.size && m.view.size - r->local_at >= 30 && m.view.direct(local, 30, r->local_at) &&
        u32(std::string_view(local, 30), 0) == 0x04034b50) {
      const std::string_view lh(local, 30);
      // The name and extra field lengths come from the local header, since its extra field may
      // differ from the directory's. A header at 100 with a 10-byte name and 4 extra bytes puts
      // the data at 144.
      const std::uint64_t data_at = r->local_at + 30 + u16(lh, 26) + u16(lh, 28);
      if (data_at <= m.view.size && r->packed <= m.view.size - data_at) {
        p.data.assign(std::size_t(r->packed), '\0');
        if (r->packed == 0 || m.view.direct(p.data.data(), p.data.size(), data_at)) {
          p.deflated = r->method == ZIP_CM_DEFLATE;
          p.crc = r->crc;
          p.size = r->size;
          taken = true;
        }
      }
    }
  } else if (!m.names.count(std::string(name))) {
    return std::nullopt;
  }
  if (!taken) {
    // The layout is off where our walk reads it: libzip's own compressed read.
    const zip_uint64_t index = m.zip_index(name);
    zip_stat_t st;
    if (libzip().zip_stat_index(m.zip, index, 0, &st) != 0) fail_decompress(libzip().zip_strerror(m.zip));
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    // libzip marks the fields it knows in `valid`; all four are used below, so none may be absent.
    if (!(st.valid & ZIP_STAT_COMP_METHOD) || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE) ||
        !(st.valid & ZIP_STAT_CRC))
      fail_decompress("unsupported compression method in " + std::string(name));
    refuse(encrypted ? 1 : 0, st.comp_method, st.size);
    if (st.comp_size > kMaxEntrySize + (kMaxEntrySize >> 6)) fail_decompress("entry too large: " + std::string(name));
    zip_file_t* f = libzip().zip_fopen_index(m.zip, index, ZIP_FL_COMPRESSED);
    if (f == nullptr) fail_decompress(libzip().zip_strerror(m.zip));
    struct Close {
      zip_file_t* f;
      ~Close() { libzip().zip_fclose(f); }
    } guard{f};
    p.data.assign(std::size_t(st.comp_size), '\0');
    std::uint64_t got = 0;
    // zip_fread may return fewer bytes than asked, so it is repeated; an early end breaks out and
    // fails the size test after the loop.
    while (got < st.comp_size) {
      const zip_int64_t n = libzip().zip_fread(f, p.data.data() + got, st.comp_size - got);
      if (n < 0) fail_decompress(std::string(libzip().zip_file_strerror(f)) + " in " + std::string(name));
      if (n == 0) break;
      got += std::uint64_t(n);
    }
    if (got != st.comp_size) fail_decompress("size mismatch in " + std::string(name));
    p.deflated = st.comp_method == ZIP_CM_DEFLATE;
    p.crc = st.crc;
    p.size = st.size;
  }
  check_packed(p, name);
  return p;
}

}  // namespace orvalix::archive
