#pragma once
// GMime for the modules that parse MIME (IMAP messages, SMTP envelopes):
// one initialisation for the whole process — an inline function's static is
// shared by every user, so IMAP and SMTP commands starting at the same moment
// on two workers never both initialise the library — and RAII for its objects.
#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace orvalix::mime {

inline void ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

struct GObjectDeleter {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

}  // namespace orvalix::mime
