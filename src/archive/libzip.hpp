#pragma once
// libzip, loaded the first time the reader needs it. Most archives are read
// without it (the reader walks their directory itself), and it brings
// libcrypto, libbz2 and their relocations with it: a process that only
// reads such archives never pays for loading them. Typed with zip.h's own
// declarations, so a change of signature fails to build.
#include <zip.h>

namespace orvalix::archive {

#define ORVALIX_LIBZIP_FUNCTIONS(X)                                                                    \
  X(zip_discard) X(zip_error_code_zip) X(zip_error_fini) X(zip_error_init) X(zip_error_set)           \
  X(zip_error_strerror) X(zip_error_to_data) X(zip_fclose) X(zip_file_get_external_attributes)         \
  X(zip_file_strerror) X(zip_fopen_index) X(zip_fread) X(zip_get_name) X(zip_get_num_entries)          \
  X(zip_name_locate) X(zip_open_from_source) X(zip_source_free) X(zip_source_function_create)          \
  X(zip_source_make_command_bitmap) X(zip_source_seek_compute_offset) X(zip_stat_index) X(zip_stat_init) \
  X(zip_strerror)

struct LibZip {
#define ORVALIX_LIBZIP_MEMBER(name) decltype(&::name) name = nullptr;
  ORVALIX_LIBZIP_FUNCTIONS(ORVALIX_LIBZIP_MEMBER)
#undef ORVALIX_LIBZIP_MEMBER
};

// Loaded once for the process and never unloaded; fails with
// "Failed to decompress archive: libzip is not available ({cause})".
const LibZip& libzip();

}  // namespace orvalix::archive
