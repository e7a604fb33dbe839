#include "lib/heap.hpp"

#include <malloc.h>

namespace orvalix::host {

void limit_heap_arenas() { mallopt(M_ARENA_MAX, 2); }

void return_free_heap() { malloc_trim(0); }

}  // namespace orvalix::host
