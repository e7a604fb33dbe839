#include "archive/libzip.hpp"

#include <dlfcn.h>

#include <string>

#include "archive/formats.hpp"

namespace orvalix::archive {

namespace {

#ifndef ORVALIX_LIBZIP_SONAME
#define ORVALIX_LIBZIP_SONAME "libzip.so.4"
#endif

// nullptr members when the library or one of its functions is missing;
// `cause` says which.
struct Loaded {
  LibZip api;
  std::string cause;
};

Loaded load() {
  Loaded out;
  void* handle = ::dlopen(ORVALIX_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    out.cause = why != nullptr ? why : ORVALIX_LIBZIP_SONAME;
    return out;
  }
  LibZip api;
  bool complete = true;
#define ORVALIX_LIBZIP_LOOKUP(name)                                                   \
  api.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));            \
  if (api.name == nullptr && complete) {                                              \
    complete = false;                                                                 \
    out.cause = std::string(ORVALIX_LIBZIP_SONAME) + " has no " #name;                \
  }
  ORVALIX_LIBZIP_FUNCTIONS(ORVALIX_LIBZIP_LOOKUP)
#undef ORVALIX_LIBZIP_LOOKUP
  if (complete) out.api = api;
  return out;
}

}  // namespace

const LibZip& libzip() {
  // Filled once, then only read: the library stays loaded for the process.
  static const Loaded loaded = load();
  if (!loaded.cause.empty()) fail_decompress("libzip is not available (" + loaded.cause + ")");
  return loaded.api;
}

}  // namespace orvalix::archive
