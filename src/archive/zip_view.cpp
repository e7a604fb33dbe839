/*
 * Lets libzip read an archive through a View, by answering its source commands from the view's
 * size, position and copy(). view_source() wraps the callback around a pointer to the View, which
 * must therefore stay in place as long as the source is in use. view_bytes() goes another way,
 * straight to the descriptor, and leaves the view's position untouched.
 */
#include "archive/zip_view.hpp"

#include <algorithm>

namespace orvalix::archive {

namespace {

zip_int64_t view_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* v = static_cast<View*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      v->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Cut to what is left: at 90 of 100 a request for 64 reads 10, and at or past the end n is
      // 0, which libzip takes as end of file.
      const std::uint64_t n = std::min<std::uint64_t>(len, v->size - std::min(v->pos, v->size));
      if (n > 0) {
        if (!v->copy(static_cast<char*>(data), std::size_t(n), v->pos)) {
          libzip().zip_error_set(&v->error, ZIP_ER_READ, errno == 0 ? EIO : errno);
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
      libzip().zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = v->size;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return libzip().zip_error_to_data(&v->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = libzip().zip_source_seek_compute_offset(v->pos, v->size, data, len, &v->error);
      if (to < 0) return -1;
      v->pos = std::uint64_t(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return zip_int64_t(v->pos);
    case ZIP_SOURCE_SUPPORTS:
      return libzip().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      libzip().zip_error_set(&v->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* view_source(View& v, zip_error_t& error) {
  return libzip().zip_source_function_create(view_callback, &v, &error);
}

std::string view_bytes(int fd, const View& v, std::uint64_t at, std::size_t n) {
  // An empty result stands for a failure as well as for n = 0.
  if (at > v.size || n > v.size - at) return {};
  std::string out(n, '\0');
  if (!pread_all(fd, out.data(), n, v.base + at)) return {};
  // The key stream position is the offset in the view, without the base that the file offset
  // includes.
  if (v.key != nullptr) ctr_transform(*v.key, v.iv, at, out.data(), n);
  return out;
}

}  // namespace orvalix::archive
