#include <malloc.h>

#include "lib/host.hpp"

int main(int argc, char** argv) {
  // glibc gives every thread that allocates an arena of its own and keeps
  // what is freed there for that thread: after a first sync, the mail
  // fetching and storing threads' arenas held some 50 MB the program never
  // used again. Two arenas are enough for the few threads the host runs.
  mallopt(M_ARENA_MAX, 2);
  orvalix::host::run(argc, argv);
}
